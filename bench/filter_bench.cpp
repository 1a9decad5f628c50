// filter_bench FILE [--column NAME] [--word WORD] [--runs N] [--workers N]: how long a filter job
// with one contains predicate (default: city contains "lyon") takes on a fully indexed document,
// start to finished mask, next to one plain scan of the same column measured in the same run (the
// cost of reading the column at all). Every figure is the median of N runs (default 5); workers
// default to the engine's own choice. The DuckDB peer figure comes from filter_stats_duckdb.mjs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/filter.hpp"
#include "csv_core/job.hpp"

namespace {

using namespace bench;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "filter_bench: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        die("usage: filter_bench FILE [--column NAME] [--word WORD] [--runs N] [--workers N]");
    const std::string path = argv[1];
    std::string column_name = "city";
    std::string word = "lyon";
    int runs = 5;
    size_t workers = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--column")
            column_name = argv[i + 1];
        else if (arg == "--word")
            word = argv[i + 1];
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--workers")
            workers = static_cast<size_t>(std::atoi(argv[i + 1]));
        else
            die("unknown argument " + arg);
    }

    warm_page_cache(path);
    auto opened = csv_core::CsvDocument::open(path, true);
    if (!opened) die(opened.error().message);
    auto source = std::make_shared<csv_core::LockedSource>(std::move(opened).value());
    const uint64_t rows = source->source->row_count().count;
    const size_t column = column_named(*source->source, column_name);
    const size_t resolved = csv_core::default_workers(workers);
    std::printf("%s: %llu rows; %s contains \"%s\"; %zu workers; median of %d runs\n", path.c_str(),
                static_cast<unsigned long long>(rows), column_name.c_str(), word.c_str(), resolved,
                runs);

    std::vector<double> ours;
    std::vector<double> ours_cpu;
    std::vector<double> scans;
    uint64_t matched = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        const double cpu = cpu_seconds();
        const auto started = csv_core::filter::FilterJob::start_with(
            source, {csv_core::filter::Predicate::contains(column, word)}, csv_core::kSliceRows,
            workers);
        if (!started) die("filter refused");
        if (started.job()->wait() != csv_core::JobStatus::Done) die("filter was cancelled");
        ours.push_back(seconds_since(start));
        ours_cpu.push_back(cpu_seconds() - cpu);
        matched = started.job()->result()->count;
        scans.push_back(scan_seconds(*source->source, column, rows, resolved));
    }
    const double a = median(ours);
    const double b = median(scans);
    std::printf("%-12s %10s %10s %10s %12s %7s\n", "", "rows", "filter s", "cpu s", "col scan s",
                "ratio");
    std::printf("%-12s %10llu %10.3f %10.3f %12.3f %7.2f\n", word.c_str(),
                static_cast<unsigned long long>(matched), a, median(ours_cpu), b, a / b);
    return 0;
}
