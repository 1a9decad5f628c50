// shown_bench FILE SORT_COLUMN FILTER_COLUMN FILTER_TEXT WORD... [--runs N]: what the calling
// thread pays for the position questions of a sorted view, then of the same sort narrowed by a
// filter (FILTER_COLUMN contains FILTER_TEXT), through the C interface. Columns are header names.
//
// Every figure is CPU time of the calling thread (the machine may be shared). Per view: the longest
// single status poll while the sort or filter finished and was adopted (and for the sort, the
// time its job spends on the places of the rows);
// tarnix_table_sort_position for 101 rows spread over the table (median of one call) next to a
// linear search of the order, as it was done before; and for each WORD, after a find over every
// column, the first tarnix_table_find_rank_sorted and find_count_sorted after the view changed
// (the kept find view dropped before each run; median of N, default 5) next to a walk of the whole
// order, as it was done before, and next to looking each match up. The reference answers are
// checked equal to the engine's.

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "ffi_support.hpp"

namespace {

using namespace bench;
using tarnix_tables::FindJob;
using tarnix_tables::Shown;

double ms(double seconds) {
    return seconds * 1e3;
}

// CPU time of the calling thread: what a call costs the thread that makes it, steadier than wall
// time on a machine shared with other work.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double thread_seconds_since(double start) {
    return thread_seconds() - start;
}

// The status function polled every millisecond until it reads `done` or beyond; returns the
// longest single call in seconds.
template <class Poll>
double longest_poll(Poll poll, int32_t done) {
    double longest = 0;
    for (;;) {
        const double start = thread_seconds();
        const int32_t status = poll();
        longest = std::max(longest, thread_seconds_since(start));
        if (status >= done) {
            if (status != done) fail("job did not finish");
            return longest;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The position of `row` by a linear search of the order.
int64_t scanned_position(const std::vector<uint64_t>& order, uint64_t row) {
    const auto it = std::find(order.begin(), order.end(), row);
    return it == order.end() ? -1 : it - order.begin();
}

// Match positions by marking the matches and walking the whole order.
std::vector<int64_t> walked_positions(const FindJob& job, const std::vector<uint64_t>& order,
                                      uint64_t rows) {
    std::vector<uint64_t> marks((rows + 63) / 64, 0);
    job.mark(marks);
    std::vector<int64_t> positions;
    for (size_t i = 0; i < order.size(); ++i) {
        const uint64_t row = order[i];
        if ((row >> 6) < marks.size() && ((marks[row >> 6] >> (row & 63)) & 1) != 0) {
            positions.push_back(static_cast<int64_t>(i));
        }
    }
    return positions;
}

// Match positions by looking each match up in the view and marking them in a bitset of the
// view's length, read back in order.
std::vector<int64_t> looked_up_positions(const FindJob& job, const Shown& view) {
    std::vector<uint64_t> marks((view.length() + 63) / 64, 0);
    for (const uint64_t row : job.matches()) {
        if (const auto p = view.position_of(row)) marks[*p >> 6] |= uint64_t{1} << (*p & 63);
    }
    std::vector<int64_t> positions;
    for (size_t w = 0; w < marks.size(); ++w) {
        for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
            positions.push_back(static_cast<int64_t>(w * 64 + std::countr_zero(bits)));
        }
    }
    return positions;
}

template <class F>
double median_seconds(int runs, F&& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = thread_seconds();
        body();
        times.push_back(thread_seconds_since(start));
    }
    return median(times);
}

void position_figures(TarnixTable* table) {
    const Shown view = table->shown();
    const uint64_t rows = table->read()->row_count().count;
    std::vector<double> engine, scanned;
    for (uint64_t i = 0; i <= 100; ++i) {
        const uint64_t row = (rows - 1) * i / 100;
        double start = thread_seconds();
        const int64_t got = tarnix_table_sort_position(table, static_cast<int64_t>(row));
        engine.push_back(thread_seconds_since(start));
        start = thread_seconds();
        const int64_t expected = scanned_position(*view.order, row);
        scanned.push_back(thread_seconds_since(start));
        if (got != expected) fail("sort_position differs from the linear search");
    }
    std::printf("  sort_position: %.4f ms (linear search %.2f ms)\n", ms(median(engine)),
                ms(median(scanned)));
}

void find_figures(TarnixTable* table, const std::string& word, int runs) {
    if (tarnix_table_find_start(table, word.c_str(), -1, 0) != 0) fail("find refused");
    longest_poll([&] { return tarnix_table_find_status(table); }, 2);
    const Shown view = table->shown();
    const uint64_t rows = table->read()->row_count().count;
    const std::shared_ptr<FindJob> job = table->find.running();
    const double rank = median_seconds(runs, [&] {
        table->forget_find_view();
        (void)tarnix_table_find_rank_sorted(table, static_cast<int64_t>(view.length() / 2));
    });
    const double count = median_seconds(runs, [&] {
        table->forget_find_view();
        (void)tarnix_table_find_count_sorted(table);
    });
    std::vector<int64_t> walked, looked_up;
    const double walk =
        median_seconds(runs, [&] { walked = walked_positions(*job, *view.order, rows); });
    const double lookup =
        median_seconds(runs, [&] { looked_up = looked_up_positions(*job, view); });
    const auto engine = table->current_find_view();
    if (!engine || engine->positions != walked || looked_up != walked) {
        fail("find view differs from the reference");
    }
    std::printf(
        "  find %s: %llu matches, %zu shown; first rank_sorted %.2f ms, first count_sorted %.2f ms "
        "(walk of the order %.2f ms, lookup of each match %.2f ms)\n",
        word.c_str(), static_cast<unsigned long long>(job->count()), walked.size(), ms(rank),
        ms(count), ms(walk), ms(lookup));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int runs = 5;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--runs") {
            runs = std::max(1, std::atoi(args[i + 1].c_str()));
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    }
    if (args.size() < 5) {
        fail("usage: shown_bench FILE SORT_COLUMN FILTER_COLUMN FILTER_TEXT WORD... [--runs N]");
    }
    const std::vector<std::string> words(args.begin() + 4, args.end());
    warm_page_cache(args[0]);
    TarnixTable* table = tarnix_table_open(args[0].c_str());
    if (table == nullptr) fail("cannot open " + args[0]);
    const size_t sort_column = column_named(*table->read(), args[1]);
    const size_t filter_column = column_named(*table->read(), args[2]);

    auto start = Clock::now();
    tarnix_table_sort_start(table, static_cast<int64_t>(sort_column), 1);
    double poll = longest_poll([&] { return tarnix_table_sort_status(table); }, 3);
    std::printf("sorted by %s: %llu rows, %.2f s; longest status poll %.3f ms\n", args[1].c_str(),
                static_cast<unsigned long long>(table->read()->row_count().count),
                seconds_since(start), ms(poll));
    const double places = median_seconds(runs, [&] {
        (void)csv_core::sort::places_of(*table->sort.applied()->order(),
                                        table->read()->row_count().count,
                                        csv_core::default_workers(0));
    });
    std::printf("  places of the rows, built by the sort job before it reads done: %.2f ms\n",
                ms(places));
    position_figures(table);
    for (const std::string& word : words) find_figures(table, word, runs);

    const std::string spec = std::to_string(filter_column) + '\x1f' + "contains" + '\x1f' + args[3];
    start = Clock::now();
    tarnix_table_filter_start(table, spec.c_str());
    poll = longest_poll([&] { return tarnix_table_filter_status(table); }, 3);
    const Shown narrowed = table->shown();
    std::printf(
        "then filtered by %s contains %s: %llu rows shown, %.2f s; longest status poll "
        "%.3f ms\n",
        args[2].c_str(), args[3].c_str(), static_cast<unsigned long long>(narrowed.length()),
        seconds_since(start), ms(poll));
    const double narrowing = median_seconds(runs, [&] {
        tarnix_tables::ComposedOrderCache cache;
        (void)cache.filtered(table->sort.applied()->order(), table->shown_mask());
    });
    std::printf("  narrowing the order on the calling thread, as it was done before: %.2f ms\n",
                ms(narrowing));
    position_figures(table);
    for (const std::string& word : words) find_figures(table, word, runs);
    tarnix_csv_free(table);
    return 0;
}
