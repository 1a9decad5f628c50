// locale_bench PLAIN TWIN [--runs N]: the jobs on French numbers and dates against the same jobs
// on the same values written the engine's own way. PLAIN is the test table (amounts with a point,
// dates yyyy-mm-dd); TWIN is its French twin (french_twin: ';', decimal commas, dd/mm/yyyy).
// Figures, medians of N runs (default 5), each job from its start to its result:
// - the sort of `amount`: the twin read "fr" against the plain table read the engine's way;
// - the statistics of `amount`, likewise;
// - the sort of `date`: the twin's French dates read "fr" against the plain table's ISO dates
//   sorted as text (what the engine's own reading does with them);
// - the detection of the reading on the twin, once the index is complete.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/sort.hpp"
#include "csv_core/stats.hpp"

namespace {

using namespace bench;

std::shared_ptr<csv_core::LockedSource> open_indexed(const std::string& path,
                                                     csv_core::CellReading reading) {
    warm_page_cache(path);
    auto opened = csv_core::CsvDocument::open(path, true);
    if (!opened.ok()) fail(path + ": " + opened.error().message);
    opened.value()->set_cell_reading(reading);
    return std::make_shared<csv_core::LockedSource>(std::move(opened).value());
}

double sort_seconds(const csv_core::SharedSource& source, size_t column) {
    const auto start = Clock::now();
    const auto job = csv_core::sort::SortJob::start(source, column, true);
    if (job->wait() != csv_core::JobStatus::Done) fail("the sort was cancelled");
    return seconds_since(start);
}

double stats_seconds(const csv_core::SharedSource& source, size_t column) {
    const auto start = Clock::now();
    const auto job = csv_core::stats::StatsJob::start(source, column);
    if (job->wait() != csv_core::JobStatus::Done) fail("the statistics were cancelled");
    return seconds_since(start);
}

template <class Job>
double median_of(int runs, Job&& job) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) times.push_back(job());
    return median(times);
}

void print_pair(const char* what, double twin, double plain, const char* plain_name) {
    std::printf("%-28s %8.3f s   %s %8.3f s   ratio %.2f\n", what, twin, plain_name, plain,
                twin / plain);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fail("usage: locale_bench PLAIN TWIN [--runs N]");
    int runs = 5;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[i + 1]);
    }
    const auto plain = open_indexed(argv[1], csv_core::CellReading::kC);
    const auto twin = open_indexed(argv[2], csv_core::CellReading::kFr);
    const size_t amount = column_named(*plain->source, "amount");
    const size_t date = column_named(*plain->source, "date");
    const auto kinds = [](const csv_core::SharedSource& s, size_t c) {
        return csv_core::kind_name(s->source->columns()[c].kind);
    };
    std::printf("kinds: plain amount %s, date %s; twin amount %s, date %s\n", kinds(plain, amount),
                kinds(plain, date), kinds(twin, amount), kinds(twin, date));

    const double sort_twin = median_of(runs, [&] { return sort_seconds(twin, amount); });
    const double sort_plain = median_of(runs, [&] { return sort_seconds(plain, amount); });
    print_pair("sort amount (fr)", sort_twin, sort_plain, "point");
    const double stats_twin = median_of(runs, [&] { return stats_seconds(twin, amount); });
    const double stats_plain = median_of(runs, [&] { return stats_seconds(plain, amount); });
    print_pair("statistics amount (fr)", stats_twin, stats_plain, "point");
    const double dates_twin = median_of(runs, [&] { return sort_seconds(twin, date); });
    const double dates_plain = median_of(runs, [&] { return sort_seconds(plain, date); });
    print_pair("sort date (fr)", dates_twin, dates_plain, "ISO as text");

    // The detection rides on the type inference's sample: on a fresh document, the first call
    // pays for the inference the column information needs anyway; asked after it, nothing.
    std::vector<double> first, after, inference;
    for (int r = 0; r < runs; ++r) {
        for (const bool types_first : {false, true}) {
            auto opened = csv_core::CsvDocument::open(argv[2], true);
            if (!opened.ok()) fail(opened.error().message);
            const auto infer_start = Clock::now();
            if (types_first) {
                opened.value()->column_info();
                inference.push_back(seconds_since(infer_start));
            }
            const auto start = Clock::now();
            const csv_core::CellReading found = opened.value()->detected_reading();
            (types_first ? after : first).push_back(seconds_since(start));
            if (found != csv_core::CellReading::kFr) fail("the twin was not detected as French");
        }
    }
    std::printf("%-28s %8.3f ms   column types alone %8.3f ms   after them %8.4f ms\n",
                "detection (twin), first", median(first) * 1000, median(inference) * 1000,
                median(after) * 1000);
    return 0;
}
