/*
 * Batches hold a run of rows as one byte buffer of cell texts plus a cumulative end offset per
 * cell, with `columns` cells per row in row order. Rows enter by copying from another batch,
 * either whole or as a byte-truncated run of columns, or from a decoded row with optional
 * per-column edits. TableSource builds its id lookups and partial reads on rows(): it reads a
 * range or id list into a whole batch, then cuts the requested columns into the caller's batch.
 */
#include "csv_core/source.hpp"

#include <algorithm>

#include "csv_core/check.hpp"
#include "csv_core/parse.hpp"

namespace csv_core {

// clear() keeps the vectors' capacity, so a reused batch refills without reallocating.
void Batch::reset(size_t column_count) {
    row_ids.clear();
    text.clear();
    ends.clear();
    columns = column_count;
}

void Batch::push_cell(std::string_view bytes) {
    text.insert(text.end(), bytes.begin(), bytes.end());
    // Each end is the cumulative text size after its cell, so cell k spans ends[k-1] to ends[k].
    ends.push_back(text.size());
}

void Batch::push_row_from(const Batch& other, size_t index) {
    begin_row(other.row_id(index));
    for (size_t c = 0; c < columns; ++c) push_cell(other.cell(index, c));
}

// Copies this batch's `columns` cells starting at other's column `first`, each cut to at most
// keep_bytes bytes; keep_bytes 0 gives empty cells.
void Batch::push_part_from(const Batch& other, size_t index, size_t first, uint64_t keep_bytes) {
    TARNIX_ASSERT(first + columns <= other.columns);
    begin_row(other.row_id(index));
    for (size_t c = 0; c < columns; ++c) {
        const std::string_view cell = other.cell(index, first + c);
        push_cell(cell.substr(0, std::min<uint64_t>(cell.size(), keep_bytes)));
    }
}

std::string_view Batch::cell(size_t row, size_t column) const {
    TARNIX_ASSERT(row < row_count() && column < columns);
    const size_t k = row * columns + column;
    TARNIX_ASSERT(k < ends.size());
    // The first cell starts at offset 0, since ends has no entry before it.
    const uint64_t begin = k == 0 ? 0 : ends[k - 1];
    return {reinterpret_cast<const char*>(text.data()) + begin, ends[k] - begin};
}

void RowView::push_to(const RowBuf& row, const CellEdits* edits, Batch& batch, uint64_t id,
                      size_t columns) {
    batch.begin_row(id);
    // With edits, each column takes the value of the first edit for that column, found by a linear
    // search, and otherwise the row's field.
    if (edits != nullptr) {
        for (size_t c = 0; c < columns; ++c) {
            const auto edit = std::find_if(edits->begin(), edits->end(),
                                           [c](const auto& e) { return e.column == c; });
            batch.push_cell(edit != edits->end() ? std::string_view(edit->value) : row.field(c));
        }
        return;
    }
    // The decoded fields lie back to back in row.text: copy the kept ones at once. Field c is
    // column c: no field was walked over.
    TARNIX_ASSERT(row.first_index == 0);
    // Fields beyond `columns` are dropped, and missing ones become empty cells below.
    const size_t kept = std::min(row.fields.size(), columns);
    const uint64_t base = batch.text.size();
    if (kept > 0) {
        const FieldSpan& last = row.fields[kept - 1];
        const uint64_t len = last.text_start + last.text_len;
        TARNIX_ASSERT(row.fields[0].text_start == 0 && len <= row.text.size());
        // One bulk copy of the kept fields' bytes. The asserts require them back to back from
        // offset 0, so each field's offset carries over by adding base.
        batch.text.insert(batch.text.end(), row.text.begin(),
                          row.text.begin() + static_cast<std::ptrdiff_t>(len));
        for (size_t c = 0; c < kept; ++c) {
            const FieldSpan& f = row.fields[c];
            TARNIX_ASSERT(c == 0 || f.text_start ==
                                        row.fields[c - 1].text_start + row.fields[c - 1].text_len);
            batch.ends.push_back(base + f.text_start + f.text_len);
        }
    }
    // Pads short rows with empty cells that end at the current text size. Example: 5 columns and 3
    // fields push two more ends equal to batch.text.size().
    batch.ends.insert(batch.ends.end(), columns - kept, batch.text.size());
    // Every row of a batch has exactly its `columns` cells.
    TARNIX_ASSERT(columns == batch.columns && batch.ends.size() == batch.row_count() * columns);
}

void TableSource::visit_column_names(FunctionRef<void(std::string_view)> visit) const {
    for (const Column& column : columns()) visit(column.name);
}

void TableSource::visit_columns(FunctionRef<void(const Column&)> visit) const {
    for (const Column& column : columns()) visit(column);
}

// Each id is read with its own rows() call, and the first read fixes the output's column count.
void TableSource::rows_at(std::span<const uint64_t> row_ids, Batch& batch) const {
    if (row_ids.empty()) {
        batch.reset(column_count());
        return;
    }
    Batch scratch;
    bool first = true;
    // Width starts at 0 and is set from the first read.
    batch.reset(0);
    for (const uint64_t id : row_ids) {
        rows(id, id + 1, scratch);
        if (first) {
            batch.columns = scratch.columns;
            first = false;
        }
        // Ids that yield no row or a different column count are skipped, so the output may hold
        // fewer rows than row_ids.
        if (scratch.row_count() == 1 && scratch.columns == batch.columns) {
            batch.push_row_from(scratch, 0);
        }
    }
}

namespace {

// `part` of every row of `whole`, into `batch`.
void cut_to_part(const Batch& whole, const RowPart& part, Batch& batch) {
    // The part's first column and column count are resolved against the width of the rows actually
    // read.
    const uint64_t first = part.first_in(whole.columns);
    batch.reset(static_cast<size_t>(part.count_in(whole.columns)));
    for (size_t r = 0; r < whole.row_count(); ++r)
        batch.push_part_from(whole, r, static_cast<size_t>(first), part.keep_bytes);
}

}  // namespace

// All columns of the range are read into whole before the cut, so whole holds the full rows at
// once.
void TableSource::rows_part(uint64_t start, uint64_t end, const RowPart& part, Batch& batch) const {
    Batch whole;
    rows(start, end, whole);
    cut_to_part(whole, part, batch);
}

void TableSource::rows_at_part(std::span<const uint64_t> row_ids, const RowPart& part,
                               Batch& batch) const {
    Batch whole;
    rows_at(row_ids, whole);
    cut_to_part(whole, part, batch);
}

}  // namespace csv_core
