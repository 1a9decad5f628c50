// parquet_jobs_bench PARQUET CSV [--runs N] [--find WORD] [--filter COLUMN=WORD]
//                    [--stats COLUMN] [--sort COLUMN] [--jobs LIST]: the whole-table jobs on the
//                    Parquet table
// source next to the same jobs on the CSV document holding the same table, in the same run: a
// find over every column (default "dupont"), a contains filter (default city=lyon), the
// statistics of a text column (default city) and a sort by a numeric column (default amount).
// LIST names the jobs to run, separated by commas (default find,filter,stats,sort). Each figure is
// the median of N runs (default 3) of the job from start to finish, the runs on the two sources
// taking turns so that both see the same load, in wall time and in CPU time of the whole process
// (the jobs run several threads; on a shared machine the CPU time says how much of a wall-time
// difference is other load). The DuckDB peer figure of the find comes from bench/find_duckdb.mjs,
// run with node in the same session.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
    std::string jobs = "find,filter,stats,sort";
    bool runs_job(const std::string& name) const {
        return ("," + jobs + ",").find("," + name + ",") != std::string::npos;
    }
};

Options parse_args(int argc, char** argv) {
    if (argc < 3)
        die("usage: parquet_jobs_bench PARQUET CSV [--runs N] [--find WORD] "
            "[--filter COLUMN=WORD] [--stats COLUMN] [--sort COLUMN] [--jobs LIST]");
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
        } else if (a == "--jobs") {
            o.jobs = v;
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

// Median wall and CPU time of `runs` runs of each job, the two taking turns; each returns its
// result.
std::pair<Figure, Figure> measure(int runs, const std::function<uint64_t()>& parquet_job,
                                  const std::function<uint64_t()>& csv_job) {
    std::vector<double> wall[2], cpu[2];
    Figure f[2];
    for (int r = 0; r < runs; ++r) {
        for (int side = 0; side < 2; ++side) {
            const auto start = Clock::now();
            const double cpu_start = cpu_seconds();
            f[side].result = side == 0 ? parquet_job() : csv_job();
            wall[side].push_back(seconds_since(start));
            cpu[side].push_back(cpu_seconds() - cpu_start);
        }
    }
    for (int side = 0; side < 2; ++side) {
        f[side].wall = median(wall[side]);
        f[side].cpu = median(cpu[side]);
    }
    return {f[0], f[1]};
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

void print(const char* what, const std::pair<Figure, Figure>& figures) {
    const auto& [p, c] = figures;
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
    if (o.runs_job("find")) {
        const std::string label = "find \"" + o.find + "\"";
        print(label.c_str(), measure(
                                 o.runs, [&] { return run_find(parquet, o.find); },
                                 [&] { return run_find(csv, o.find); }));
    }
    if (o.runs_job("filter")) {
        const std::string label = "filter " + o.filter_column + " ~ " + o.filter_word;
        const size_t pc = column_named(*parquet->source, o.filter_column);
        const size_t cc = column_named(*csv->source, o.filter_column);
        print(label.c_str(), measure(
                                 o.runs, [&] { return run_filter(parquet, pc, o.filter_word); },
                                 [&] { return run_filter(csv, cc, o.filter_word); }));
    }
    if (o.runs_job("stats")) {
        const std::string label = "statistics of " + o.stats;
        const size_t pc = column_named(*parquet->source, o.stats);
        const size_t cc = column_named(*csv->source, o.stats);
        print(label.c_str(), measure(
                                 o.runs, [&] { return run_stats(parquet, pc); },
                                 [&] { return run_stats(csv, cc); }));
    }
    if (o.runs_job("sort")) {
        const std::string label = "sort by " + o.sort;
        const size_t pc = column_named(*parquet->source, o.sort);
        const size_t cc = column_named(*csv->source, o.sort);
        print(label.c_str(), measure(
                                 o.runs, [&] { return run_sort(parquet, pc); },
                                 [&] { return run_sort(csv, cc); }));
    }
    return 0;
}
