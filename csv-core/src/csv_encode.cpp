// CSV quoting of cells and the re-encoding of edited rows.

#include "csv_encode.hpp"

#include <algorithm>

namespace csv_core {

bool needs_quotes(std::string_view value, uint8_t delimiter) {
    for (const char c : value) {
        const auto b = static_cast<uint8_t>(c);
        if (b == delimiter || b == kQuote || b == kLf || b == kCr) return true;
    }
    return false;
}

void append_quoted(std::string_view value, std::string& out) {
    out.push_back('"');
    for (const char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

uint64_t encode_row(const uint8_t* data, const RowBuf& row, const CellEdits& edits,
                    uint8_t delimiter, std::string& out) {
    out.clear();
    uint64_t fields = row.field_count();
    // An edit may name a column past the row's last field; the row then widens to that column, and
    // unedited columns in between come out empty.
    for (const auto& [column, value] : edits) fields = std::max<uint64_t>(fields, column + 1);
    for (uint64_t j = 0; j < fields; ++j) {
        if (j > 0) out.push_back(static_cast<char>(delimiter));
        // Each column scans the whole edit list, so if two edits name the same column, the first
        // one in the list wins.
        const auto edit =
            std::find_if(edits.begin(), edits.end(), [j](const auto& e) { return e.column == j; });
        const bool in_file = j < row.field_count();
        if (edit == edits.end()) {
            if (in_file) {
                const FieldSpan& f = row.fields[j];
                out.append(reinterpret_cast<const char*>(data) + f.raw_start,
                           f.raw_end - f.raw_start);
            }
            continue;
        }
        // A field that began with a quote stays quoted when edited, even if the new value would
        // not need quotes.
        const bool was_quoted =
            in_file && row.fields[j].text_len > 0 && data[row.fields[j].raw_start] == kQuote;
        if (was_quoted || needs_quotes(edit->value, delimiter)) {
            append_quoted(edit->value, out);
        } else {
            out.append(edit->value);
        }
    }
    // The length excludes the terminator, which is copied byte for byte from row_end to next_start
    // so the row keeps its own line ending.
    const uint64_t length = out.size();
    out.append(reinterpret_cast<const char*>(data) + row.row_end, row.next_start - row.row_end);
    return length;
}

}  // namespace csv_core
