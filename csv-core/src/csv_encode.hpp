#pragma once
// Encoding cells and rows as CSV text: quoting when a value needs it, and edited rows rebuilt
// from their parsed fields.

#include <cstdint>
#include <string>
#include <string_view>

#include "csv_core/parse.hpp"
#include "csv_core/source.hpp"

namespace csv_core {

// True when `value` holds the delimiter, a quote, CR or LF.
bool needs_quotes(std::string_view value, uint8_t delimiter);
// Appends `value` between quotes, its quotes doubled.
void append_quoted(std::string_view value, std::string& out);
// Encodes an edited row into `out`: edited cells re-encoded, the others as they stand in the file,
// then the row's own terminator. Returns the length of the fields (terminator excluded).
uint64_t encode_row(const uint8_t* data, const RowBuf& row, const CellEdits& edits,
                    uint8_t delimiter, std::string& out);

}  // namespace csv_core
