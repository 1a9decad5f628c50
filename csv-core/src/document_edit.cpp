// Pending cell edits of a CSV document.

#include "csv_core/document.hpp"

namespace csv_core {

bool CsvDocument::set_cell(int64_t row, int64_t column, std::string_view value) {
    if (row < 0 || column < 0) return false;
    const auto r = static_cast<uint64_t>(row);
    const auto c = static_cast<uint64_t>(column);
    if (r >= row_count().count || c >= column_count()) return false;
    CellEdits& cells = edits_[r + header_rows_];
    bool replaced = false;
    for (auto& [edited_column, edited] : cells) {
        if (edited_column == c) {
            edited.assign(value);
            replaced = true;
        }
    }
    if (!replaced) cells.push_back({c, std::string(value)});
    ++edit_generation_;
    dirty_ = true;
    return true;
}

void CsvDocument::discard_edits() {
    edits_.clear();
    ++edit_generation_;
    dirty_ = false;
}

}  // namespace csv_core
