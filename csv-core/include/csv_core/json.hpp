#pragma once
// Compact JSON written by hand into a growing byte buffer, and the payloads built from it that the
// C interface hands out: headers, column information and rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace csv_core {

struct Batch;
struct Column;
class TableSource;

// Appends `bytes` as one JSON string (invalid UTF-8 replaced by U+FFFD, one per maximal invalid
// subpart).
void write_string(std::string_view bytes, std::string& out);

// Appends `bytes` with each maximal invalid UTF-8 subpart replaced by U+FFFD, nothing escaped.
void append_lossy_utf8(std::string_view bytes, std::string& out);

// Appends `batch` as an array of arrays of strings; row identifiers are not written.
void write_rows(const Batch& batch, std::string& out);

// The rows payload of `batch` (write_rows into a new string).
std::string rows_json(const Batch& batch);

// The rows payload of `source`'s rows [start, start + count): [] for count < 1, a negative start
// counts as 0, rows past the end are left out. Like any read of a shared source, call it under
// the source's read lock.
std::string rows_json(const TableSource& source, int64_t start, int64_t count);

// The column names as an array of strings.
std::string headers_json(const std::vector<Column>& columns);

// One object per column: {"type":kind name,"maxLen":n}, with "note" for a column that has one.
std::string column_info_json(const std::vector<Column>& columns);

}  // namespace csv_core
