// The shown view: display positions, source rows and rows in display order.

#include <limits>
#include <string>
#include <utility>

#include "csv_core/json.hpp"
#include "ffi_support.hpp"

namespace tarnix_tables {
namespace {

// The C interface's number for a shown kind.
int32_t shown_kind_code(ShownKind kind) {
    // Filtered and Ordered have their own codes; FileOrder falls through to TARNIX_SHOWN_ALL.
    switch (kind) {
        case ShownKind::Filtered:
            return TARNIX_SHOWN_FILTERED;
        case ShownKind::Ordered:
            return TARNIX_SHOWN_ORDERED;
        case ShownKind::FileOrder:
            break;
    }
    return TARNIX_SHOWN_ALL;
}

// Display positions [start, start + count) as unsigned bounds.
std::pair<uint64_t, uint64_t> position_range(int64_t start, int64_t count) {
    // A negative start clamps to 0. The end saturates instead of wrapping: first = UINT64_MAX − 2
    // with count 5 gives end = UINT64_MAX.
    const uint64_t first = start < 0 ? 0 : static_cast<uint64_t>(start);
    const uint64_t end = first > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(count)
                             ? std::numeric_limits<uint64_t>::max()
                             : first + static_cast<uint64_t>(count);
    return {first, end};
}

// Rows at display positions [start, start + count) as JSON.
std::string display_rows_json(Table& table, int64_t start, int64_t count) {
    // The view is taken once, so its kind and the positions it maps come from the same state.
    const Shown view = table.shown();
    const csv_core::TextEncoding encoding = table.encoding;
    // In file order, display positions are source rows, and rows_json handles start and count
    // itself.
    if (view.kind == ShownKind::FileOrder)
        return csv_core::rows_json(*table.read(), start, count, encoding);
    // A count below 1 returns early, so position_range only ever sees a positive count.
    if (count < 1) return "[]";
    const auto [first, end] = position_range(start, count);
    // The display positions are first mapped to source rows, then those rows are fetched in that
    // order.
    const std::vector<uint64_t> rows = view.rows_at(first, end);
    // The thread_local batch is reused across calls on the same thread; the part version below
    // builds a fresh batch each call.
    thread_local csv_core::Batch batch;
    table.read()->rows_at(rows, batch);
    return csv_core::rows_json(batch, encoding);
}

// The part `part` of the rows at display positions [start, start + count) as JSON, cells cut to
// `max_cell_bytes`.
std::string display_rows_part_json(Table& table, int64_t start, int64_t count,
                                   const csv_core::RowPart& part, uint64_t max_cell_bytes) {
    const Shown view = table.shown();
    const csv_core::TextEncoding encoding = table.encoding;
    if (view.kind == ShownKind::FileOrder) {
        return csv_core::rows_json(*table.read(), start, count, part.first_column,
                                   part.column_count, max_cell_bytes, encoding);
    }
    if (count < 1) return "[]";
    const auto [first, end] = position_range(start, count);
    const std::vector<uint64_t> rows = view.rows_at(first, end);
    csv_core::Batch batch;
    table.read()->rows_at_part(rows, part, batch);
    return csv_core::rows_json(batch, max_cell_bytes, encoding);
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

int32_t tarnix_table_shown_kind(TarnixTable* table) {
    if (table == nullptr) return 0;
    // A null table gives 0.
    return guarded<int32_t>(0, [&] { return shown_kind_code(table->shown().kind); });
}

int64_t tarnix_table_shown_count(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&] { return static_cast<int64_t>(table->shown().length()); });
}

// Returns -1 for a null table, a negative position or a position outside the view.
int64_t tarnix_table_sort_row(TarnixTable* table, int64_t position) {
    if (table == nullptr || position < 0) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const auto row = table->shown().row_at(static_cast<uint64_t>(position));
        return row ? static_cast<int64_t>(*row) : -1;
    });
}

// This is the inverse of tarnix_table_sort_row: it returns -1 when the source row is not in the
// view.
int64_t tarnix_table_sort_position(TarnixTable* table, int64_t row) {
    if (table == nullptr || row < 0) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const auto position = table->shown().position_of(static_cast<uint64_t>(row));
        return position ? static_cast<int64_t>(*position) : -1;
    });
}

char* tarnix_table_sort_rows(TarnixTable* table, int64_t start, int64_t count) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr,
                          [&] { return to_c_string(display_rows_json(*table, start, count)); });
}

char* tarnix_table_sort_rows_part(TarnixTable* table, int64_t start, int64_t count,
                                  int64_t first_column, int64_t column_count,
                                  int64_t max_cell_bytes) {
    if (table == nullptr) return nullptr;
    return guarded<char*>(nullptr, [&] {
        // A negative first column or a count below 1 gives an empty array before the view is read.
        if (first_column < 0 || column_count < 1) return to_c_string("[]");
        const uint64_t cut = cell_cut(max_cell_bytes);
        // The source keeps a few bytes more than the cut may use, so no character is split.
        const csv_core::RowPart part{static_cast<uint64_t>(first_column),
                                     static_cast<uint64_t>(column_count),
                                     cut > UINT64_MAX - 4 ? cut : cut + 4};
        return to_c_string(display_rows_part_json(*table, start, count, part, cut));
    });
}

}  // extern "C"
