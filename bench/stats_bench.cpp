// stats_bench FILE [--columns A,B] [--runs N] [--workers N]: how long a statistics job takes per
// column (default: city, about a thousand values, and code, about nine million: past the exact
// capacity, so estimated) on a fully indexed document, start to published result, next to one
// plain scan of the same column measured in the same run. Also the job's peak memory: the peak
// resident size of the process during the job (reset before it through /proc/self/clear_refs)
// minus the resident size before it. Every time is the median of N runs (default 5); workers
// default to the engine's own choice. The DuckDB peer figures come from filter_stats_duckdb.mjs.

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
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/job.hpp"
#include "csv_core/stats.hpp"

namespace {

using namespace bench;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "stats_bench: %s\n", message.c_str());
    std::exit(1);
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM), 0 when absent.
uint64_t status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream rest(line.substr(field.size() + 1));
        uint64_t kib = 0;
        rest >> kib;
        return kib;
    }
    return 0;
}

// Sets the peak resident size back to the current one.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: stats_bench FILE [--columns A,B] [--runs N] [--workers N]");
    const std::string path = argv[1];
    std::vector<std::string> names = {"city", "code"};
    int runs = 5;
    size_t workers = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--columns")
            names = split(argv[i + 1]);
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
    const size_t resolved = csv_core::default_workers(workers);
    std::printf("%s: %llu rows; %zu workers; median of %d runs\n", path.c_str(),
                static_cast<unsigned long long>(rows), resolved, runs);

    csv_core::stats::StatsConfig config;
    config.workers = workers;
    for (const std::string& name : names) {
        const size_t column = column_named(*source->source, name);
        std::vector<double> ours;
        std::vector<double> ours_cpu;
        std::vector<double> scans;
        uint64_t peak_kib = 0;
        std::shared_ptr<const csv_core::stats::StatsResult> result;
        for (int r = 0; r < runs; ++r) {
            const uint64_t before = status_kib("VmRSS");
            reset_peak();
            const auto start = Clock::now();
            const double cpu = cpu_seconds();
            const auto job = csv_core::stats::StatsJob::start_with(source, column, nullptr, config);
            if (job->wait() != csv_core::JobStatus::Done) die("statistics were cancelled");
            ours.push_back(seconds_since(start));
            ours_cpu.push_back(cpu_seconds() - cpu);
            const uint64_t peak = status_kib("VmHWM");
            peak_kib = std::max(peak_kib, peak > before ? peak - before : 0);
            result = job->result();
            scans.push_back(scan_seconds(*source->source, column, rows, resolved));
        }
        const double a = median(ours);
        const double b = median(scans);
        std::printf(
            "%s: stats %.3f s (cpu %.3f s), column scan %.3f s (ratio %.2f), peak memory %.1f MB\n",
            name.c_str(), a, median(ours_cpu), b, a / b, static_cast<double>(peak_kib) / 1024.0);
        std::printf("  runs:");
        for (const double t : ours) std::printf(" %.3f", t);
        std::printf("\n");
        std::printf("  count %llu, empty %llu, distinct %llu (%s), min \"%s\", max \"%s\"\n",
                    static_cast<unsigned long long>(result->count),
                    static_cast<unsigned long long>(result->empty),
                    static_cast<unsigned long long>(result->distinct),
                    result->distinct_exact ? "exact" : "estimated",
                    result->min.value_or("-").c_str(), result->max.value_or("-").c_str());
        std::printf("  top:");
        for (const auto& top : result->top) {
            std::printf(" %s=%llu", top.value.c_str(), static_cast<unsigned long long>(top.count));
        }
        std::printf("\n");
    }
    return 0;
}
