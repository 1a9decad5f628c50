#pragma once
// Compact JSON written by hand into a growing byte buffer, and the payloads built from it that the
// C interface hands out: headers, column information and rows.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "csv_core/text_encoding.hpp"

namespace csv_core {

struct Batch;
struct Column;
class TableSource;

// Appends `bytes` as one JSON string. Read as UTF-8, invalid UTF-8 is replaced by U+FFFD, one per
// maximal invalid subpart; read as Windows-1252, every byte is one character.
void write_string(std::string_view bytes, std::string& out,
                  TextEncoding encoding = TextEncoding::Utf8);

// Appends `bytes` with each maximal invalid UTF-8 subpart replaced by U+FFFD, nothing escaped.
void append_lossy_utf8(std::string_view bytes, std::string& out);

// Appends `batch` as an array of arrays of strings; row identifiers are not written.
void write_rows(const Batch& batch, std::string& out, TextEncoding encoding = TextEncoding::Utf8);

// The rows payload of `batch` (write_rows into a new string).
std::string rows_json(const Batch& batch, TextEncoding encoding = TextEncoding::Utf8);

// The first `max_bytes` bytes of `bytes`, less the start of a character the cut would split
// (in `encoding`); `bytes` itself when it is no longer.
std::string_view cut_text(std::string_view bytes, uint64_t max_bytes, TextEncoding encoding);

// The rows payload of `batch` with every cell cut by cut_text to `max_cell_bytes`.
std::string rows_json(const Batch& batch, uint64_t max_cell_bytes, TextEncoding encoding);

// The rows payload of `part` of `source`'s rows [start, start + count), cells cut to
// `max_cell_bytes` (rows_json's rules for start and count).
std::string rows_json(const TableSource& source, int64_t start, int64_t count,
                      uint64_t first_column, uint64_t column_count, uint64_t max_cell_bytes,
                      TextEncoding encoding);

// The rows payload of `source`'s rows [start, start + count): [] for count < 1, a negative start
// counts as 0, rows past the end are left out. Like any read of a shared source, call it under
// the source's read lock.
std::string rows_json(const TableSource& source, int64_t start, int64_t count,
                      TextEncoding encoding = TextEncoding::Utf8);

// The column names as an array of strings.
std::string headers_json(const std::vector<Column>& columns,
                         TextEncoding encoding = TextEncoding::Utf8);
// The names of `source`'s columns as an array of strings, without building its column list.
std::string headers_json(const TableSource& source, TextEncoding encoding = TextEncoding::Utf8);

// One object per column: {"type":kind name,"maxLen":n}, with "note" for a column that has one.
// maxLen is the UTF-8 length of the longest value as read in `encoding`.
std::string column_info_json(const std::vector<Column>& columns,
                             TextEncoding encoding = TextEncoding::Utf8);
// column_info_json of `source`'s columns, one at a time rather than from a list of them all.
std::string column_info_json(const TableSource& source, TextEncoding encoding = TextEncoding::Utf8);

}  // namespace csv_core
