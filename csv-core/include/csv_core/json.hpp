#pragma once
// Compact JSON written by hand into a growing byte buffer.

#include <string>
#include <string_view>

namespace csv_core {

struct Batch;

// Appends `bytes` as one JSON string (invalid UTF-8 replaced by U+FFFD, one per maximal invalid
// subpart).
void write_string(std::string_view bytes, std::string& out);

// Appends `bytes` with each maximal invalid UTF-8 subpart replaced by U+FFFD, nothing escaped.
void append_lossy_utf8(std::string_view bytes, std::string& out);

// Appends `batch` as an array of arrays of strings; row identifiers are not written.
void write_rows(const Batch& batch, std::string& out);

}  // namespace csv_core
