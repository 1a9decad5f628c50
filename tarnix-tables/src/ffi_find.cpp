// The find job: start, status, and navigation among matches by source row or display position.

#include <algorithm>
#include <cstring>

#include "csv_core/utf8.hpp"
#include "ffi_support.hpp"

namespace tarnix_tables {
namespace {

// -1 is the C interface's value for "no row".
int64_t as_row(std::optional<uint64_t> row) {
    return row ? static_cast<int64_t>(*row) : -1;
}

// The smallest match greater than `row` (-1 and below: the first match).
int64_t next_match(const FindJob& job, int64_t row) {
    // next_after is strictly greater, so row 0 itself is checked first. With matches {0, 5}:
    // next_match(-1) is 0, next_match(0) is 5, and next_match(5) is -1.
    if (row < 0) return job.contains(0) ? 0 : as_row(job.next_after(0));
    return as_row(job.next_after(static_cast<uint64_t>(row)));
}

int64_t prev_match(const FindJob& job, int64_t row) {
    // No row lies before 0, so 0 and negative rows give -1 without asking the job.
    if (row <= 0) return -1;
    return as_row(job.prev_before(static_cast<uint64_t>(row)));
}

int64_t next_position(const std::vector<int64_t>& positions, int64_t position) {
    // positions must be sorted ascending. upper_bound gives the first entry strictly greater: with
    // {2, 7, 9}, position 7 gives 9 and position 9 gives -1.
    const auto it = std::upper_bound(positions.begin(), positions.end(), position);
    return it == positions.end() ? -1 : *it;
}

int64_t prev_position(const std::vector<int64_t>& positions, int64_t position) {
    // lower_bound finds the first entry not below position, so the entry before it is strictly
    // smaller. With {2, 7, 9}, position 7 gives 2 and position 2 gives -1.
    const auto it = std::lower_bound(positions.begin(), positions.end(), position);
    return it == positions.begin() ? -1 : *(it - 1);
}

int64_t rank_position(const std::vector<int64_t>& positions, int64_t position) {
    // Counts the entries strictly below position: with {2, 7, 9}, position 7 gives 1 and position
    // 8 gives 2.
    return std::lower_bound(positions.begin(), positions.end(), position) - positions.begin();
}

}  // namespace
}  // namespace tarnix_tables

using namespace tarnix_tables;

extern "C" {

int32_t tarnix_table_find_start(TarnixTable* table, const char* text, int64_t column,
                                int64_t start_row) {
    if (table == nullptr || text == nullptr) return TARNIX_START_REFUSED;
    return guarded<int32_t>(TARNIX_START_REFUSED, [&]() -> int32_t {
        const std::string_view needle(text, std::strlen(text));
        if (!csv_core::utf8::valid(needle)) return TARNIX_START_REFUSED;
        // A negative column searches all columns.
        const std::optional<size_t> restrict_to =
            column < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(column));
        // A negative start row starts the search at row 0.
        const uint64_t start = start_row < 0 ? 0 : static_cast<uint64_t>(start_row);
        table->find.start(FindJob::start(table->source, needle, restrict_to, start));
        return TARNIX_START_OK;
    });
}

void tarnix_table_find_cancel(TarnixTable* table) {
    if (table == nullptr) return;
    guarded<int>(0, [&] {
        table->find.cancel_all();
        // The find view is dropped along with the jobs, so the sorted calls fall back to source
        // rows afterwards.
        table->forget_find_view();
        return 0;
    });
}

int32_t tarnix_table_find_status(TarnixTable* table) {
    if (table == nullptr) return TARNIX_FIND_NONE;
    return guarded<int32_t>(TARNIX_FIND_NONE, [&]() -> int32_t {
        const auto job = table->find.running();
        return job ? find_status_code(job->status()) : TARNIX_FIND_NONE;
    });
}

double tarnix_table_find_progress(TarnixTable* table) {
    if (table == nullptr) return 0.0;
    return guarded<double>(0.0, [&] {
        const auto job = table->find.running();
        return job ? job->progress() : 0.0;
    });
}

int64_t tarnix_table_find_count(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        const auto job = table->find.running();
        // The count is 0 when no find job is running.
        return job ? static_cast<int64_t>(job->count()) : 0;
    });
}

int64_t tarnix_table_find_next(TarnixTable* table, int64_t row) {
    if (table == nullptr) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const auto job = table->find.running();
        return job ? next_match(*job, row) : -1;
    });
}

int64_t tarnix_table_find_prev(TarnixTable* table, int64_t row) {
    if (table == nullptr) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        const auto job = table->find.running();
        return job ? prev_match(*job, row) : -1;
    });
}

int64_t tarnix_table_find_rank(TarnixTable* table, int64_t row) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        const auto job = table->find.running();
        // Negative rows are clamped to 0 before the job is asked for the rank.
        return job ? static_cast<int64_t>(job->rank(row < 0 ? 0 : static_cast<uint64_t>(row))) : 0;
    });
}

int32_t tarnix_table_find_contains(TarnixTable* table, int64_t row) {
    // Negative rows are rejected before the job is looked up.
    if (table == nullptr || row < 0) return 0;
    return guarded<int32_t>(0, [&]() -> int32_t {
        const auto job = table->find.running();
        return job && job->contains(static_cast<uint64_t>(row)) ? 1 : 0;
    });
}

int64_t tarnix_table_find_next_sorted(TarnixTable* table, int64_t position) {
    if (table == nullptr) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        // With a find view the argument is a display position, searched in view->positions.
        // Without one it is taken as a source row and handed to tarnix_table_find_next.
        if (const auto view = table->current_find_view()) {
            return next_position(view->positions, position);
        }
        return tarnix_table_find_next(table, position);
    });
}

int64_t tarnix_table_find_prev_sorted(TarnixTable* table, int64_t position) {
    if (table == nullptr) return -1;
    return guarded<int64_t>(-1, [&]() -> int64_t {
        if (const auto view = table->current_find_view()) {
            return prev_position(view->positions, position);
        }
        return tarnix_table_find_prev(table, position);
    });
}

int64_t tarnix_table_find_rank_sorted(TarnixTable* table, int64_t position) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        // The clamp comes before either branch, so both the view and tarnix_table_find_rank see
        // the same non-negative position.
        if (position < 0) position = 0;
        if (const auto view = table->current_find_view()) {
            return rank_position(view->positions, position);
        }
        return tarnix_table_find_rank(table, position);
    });
}

int64_t tarnix_table_find_count_sorted(TarnixTable* table) {
    if (table == nullptr) return 0;
    return guarded<int64_t>(0, [&]() -> int64_t {
        if (const auto view = table->current_find_view()) {
            return static_cast<int64_t>(view->positions.size());
        }
        // Without a view the count is the running job's match count.
        return tarnix_table_find_count(table);
    });
}

}  // extern "C"
