// parquet_jobs_bench PARQUET CSV [--runs N] [--find WORD] [--filter COLUMN=WORD]
//                    [--stats COLUMN] [--sort COLUMN]: the whole-table jobs on the Parquet table
// source next to the same jobs on the CSV document holding the same table, in the same run: a
// find over every column (default "dupont"), a contains filter (default city=lyon), the
// statistics of a text column (default city) and a sort by a numeric column (default amount).
// Each figure is the median of N runs (default 3) of the job from start to finish, in wall time
// and in CPU time of the whole process (the jobs run several threads; on a shared machine the CPU
// time says how much of a wall-time difference is other load). The DuckDB peer figure of the
// find comes from bench/find_duckdb.mjs, run with node in the same session.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/filter.hpp"
#include "csv_core/find.hpp"
#include "csv_core/job.hpp"
#include "csv_core/sort.hpp"
#include "csv_core/stats.hpp"
#include "tarnix_parquet/parquet_source.hpp"

namespace {

using namespace bench;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "parquet_jobs_bench: %s\n", message.c_str());
    std::exit(1);
}

struct Options {
    std::string parquet;
    std::string csv;
    int runs = 3;
    std::string find = "dupont";
    std::string filter_column = "city";
    std::string filter_word = "lyon";
    std::string stats = "city";
    std::string sort = "amount";
};

Options parse_args(int argc, char** argv) {
    if (argc < 3)
        die("usage: parquet_jobs_bench PARQUET CSV [--runs N] [--find WORD] "
            "[--filter COLUMN=WORD] [--stats COLUMN] [--sort COLUMN]");
    Options o;
    o.parquet = argv[1];
    o.csv = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
        if (a == "--runs") {
            o.runs = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--find") {
            o.find = v;
        } else if (a == "--filter") {
            const size_t eq = v.find('=');
            if (eq == std::string::npos) die("--filter wants COLUMN=WORD");
            o.filter_column = v.substr(0, eq);
            o.filter_word = v.substr(eq + 1);
        } else if (a == "--stats") {
            o.stats = v;
        } else if (a == "--sort") {
            o.sort = v;
        } else {
            die("unknown argument " + a);
        }
    }
    return o;
}

struct Figure {
    double wall = 0;
    double cpu = 0;
    uint64_t result = 0;  // what the job found, to compare both sources
};

// Median wall and CPU time of `runs` runs of `job`, which returns its result.
Figure measure(int runs, const std::function<uint64_t()>& job) {
    std::vector<double> wall, cpu;
    Figure f;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        f.result = job();
        wall.push_back(seconds_since(start));
        cpu.push_back(cpu_seconds() - cpu_start);
    }
    f.wall = median(wall);
    f.cpu = median(cpu);
    return f;
}

uint64_t run_find(const csv_core::SharedSource& source, const std::string& word) {
    const auto job = csv_core::find::FindJob::start(source, word, std::nullopt, 0);
    if (job->wait() != csv_core::find::FindStatus::Done) die("the find was cancelled");
    return job->count();
}

uint64_t run_filter(const csv_core::SharedSource& source, size_t column, const std::string& word) {
    const auto started = csv_core::filter::FilterJob::start(
        source, {csv_core::filter::Predicate::contains(column, word)});
    if (!started) die("filter refused");
    if (started.job()->wait() != csv_core::JobStatus::Done) die("the filter was cancelled");
    return started.job()->result()->count;
}

uint64_t run_stats(const csv_core::SharedSource& source, size_t column) {
    const auto job = csv_core::stats::StatsJob::start(source, column);
    if (job->wait() != csv_core::JobStatus::Done) die("the statistics were cancelled");
    const auto result = job->result();
    return result ? result->distinct : 0;
}

uint64_t run_sort(const csv_core::SharedSource& source, size_t column) {
    const auto job = csv_core::sort::SortJob::start_with(
        source, column, true, csv_core::sort::KeyKind::Auto, nullptr, {});
    if (job->wait() != csv_core::JobStatus::Done) die("the sort was cancelled");
    return 1;
}

void print(const char* what, const Figure& p, const Figure& c) {
    std::printf("%-28s %9.3f %9.3f %9.3f %9.3f %7.2f %12llu %12llu\n", what, p.wall, p.cpu, c.wall,
                c.cpu, p.wall / c.wall, static_cast<unsigned long long>(p.result),
                static_cast<unsigned long long>(c.result));
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_args(argc, argv);
    warm_page_cache(o.parquet);
    warm_page_cache(o.csv);
    auto opened = tarnix_parquet::ParquetSource::open(o.parquet);
    if (!opened) die(o.parquet + ": " + opened.error().message);
    auto doc = csv_core::CsvDocument::open(o.csv, true);
    if (!doc) die(o.csv + ": " + doc.error().message);
    const auto parquet = std::make_shared<csv_core::LockedSource>(std::move(opened).value());
    const auto csv = std::make_shared<csv_core::LockedSource>(std::move(doc).value());
    std::printf(
        "%s: %llu rows in %zu row groups; median of %d runs\n", o.parquet.c_str(),
        static_cast<unsigned long long>(parquet->source->row_count().count),
        static_cast<tarnix_parquet::ParquetSource&>(*parquet->source).row_starts().size() - 1,
        o.runs);
    std::printf("%-28s %9s %9s %9s %9s %7s %12s %12s\n", "job", "pq s", "pq cpu", "csv s",
                "csv cpu", "ratio", "pq result", "csv result");
    const std::string find_label = "find \"" + o.find + "\"";
    print(find_label.c_str(), measure(o.runs, [&] { return run_find(parquet, o.find); }),
          measure(o.runs, [&] { return run_find(csv, o.find); }));
    const std::string filter_label = "filter " + o.filter_column + " ~ " + o.filter_word;
    print(filter_label.c_str(),
          measure(o.runs,
                  [&] {
                      return run_filter(parquet, column_named(*parquet->source, o.filter_column),
                                        o.filter_word);
                  }),
          measure(o.runs, [&] {
              return run_filter(csv, column_named(*csv->source, o.filter_column), o.filter_word);
          }));
    const std::string stats_label = "statistics of " + o.stats;
    print(stats_label.c_str(),
          measure(o.runs,
                  [&] { return run_stats(parquet, column_named(*parquet->source, o.stats)); }),
          measure(o.runs, [&] { return run_stats(csv, column_named(*csv->source, o.stats)); }));
    const std::string sort_label = "sort by " + o.sort;
    print(
        sort_label.c_str(),
        measure(o.runs, [&] { return run_sort(parquet, column_named(*parquet->source, o.sort)); }),
        measure(o.runs, [&] { return run_sort(csv, column_named(*csv->source, o.sort)); }));
    return 0;
}
