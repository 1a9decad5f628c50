// parquet_bench FILE [--runs N] [--columns] [--no-baseline]: how fast one thread decodes a whole
// Parquet file (every row group, every column) to typed arrays, against DuckDB on two threads
// reading every column of the same file (bench/parquet_duckdb.mjs, run with node in the same
// run). Figures are medians of N runs (default 5) after a warm page cache. --columns adds the
// time of each column read on its own.
//
// The benchmark file: the 1 GiB CSV written as Zstd Parquet by DuckDB,
//   COPY (SELECT * FROM read_csv('/tmp/tarnix-data/large.csv'))
//     TO '/tmp/tarnix-data/large.parquet' (FORMAT parquet, COMPRESSION zstd)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

// Times how fast one thread decodes a whole Parquet file and compares that with a peer figure from
// a child process. Each timed pass opens the file, pulls every row group through a reader into one
// reused RecordBatch, and folds every array into Totals so the decoded values are actually
// touched. The medians of wall time and of this thread's CPU time are printed, optionally per
// column, and then node is spawned with the DuckDB script. Its printed medians are parsed from
// stdout for the ratio, and environ is handed to posix_spawnp so the child inherits this process's
// environment.
extern char** environ;

namespace {

using namespace bench;
using namespace tarnix_parquet::reader;

// Every failure, including one bad row group, ends the run with status 1, so no partial figure is
// ever printed.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "parquet_bench: %s\n", message.c_str());
    std::exit(1);
}

// CPU time of the calling thread: steadier than wall time on a busy machine.
double thread_cpu_seconds() {
    // RUSAGE_THREAD is Linux-only and counts just the calling thread, user plus system time.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    // For example, tv_sec 2 and tv_usec 500000 give 2.5 seconds.
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a pass saw, so the work cannot be skipped and two passes can be compared.
struct Totals {
    int64_t rows = 0;
    int64_t nulls = 0;
    int64_t text_bytes = 0;  // string and binary bytes
    uint64_t mix = 0;        // a cheap digest of fixed-width values
};

// Nested lists, maps and structs recurse into their children; their own null counts are still
// added first.
void account(const Array& a, Totals& t) {
    t.nulls += a.null_count;
    switch (a.id()) {
        case TypeId::String:
        case TypeId::Binary:
            // The text size is the offset span, so offsets {0, 3, 7} with length 2 give 7 - 0 = 7
            // bytes; the length check keeps an empty array from adding anything.
            t.text_bytes += a.length > 0 ? a.offset_data()[a.length] - a.offset_data()[0] : 0;
            break;
        case TypeId::List:
        case TypeId::Map:
        case TypeId::Struct:
            for (const Array& c : a.children) account(c, t);
            break;
        default:
            // Only the last 8 bytes of the value buffer, or fewer if it is shorter, are read into
            // v; the multiply-add wraps modulo 2^64.
            if (a.length > 0 && !a.values.empty()) {
                uint64_t v = 0;
                std::memcpy(
                    &v, a.values.data() + a.values.size() - std::min<size_t>(8, a.values.size()),
                    std::min<size_t>(8, a.values.size()));
                t.mix = t.mix * 31 + v;
            }
    }
}

// Decodes every row group; `field` < 0 reads every field.
Totals decode_file(const std::string& path, int field) {
    // The file is reopened on every call, so the open and footer cost is part of each timed pass.
    auto opened = ParquetFile::open(path);
    if (!opened) die(opened.error().message);
    const ParquetFile& f = *opened.value();
    Totals t;
    ReadOptions options;
    // One field index limits the reader to that column; an empty list is left for the whole row.
    if (field >= 0) options.fields = {field};
    RecordBatch batch;
    for (int g = 0; g < f.num_row_groups(); ++g) {
        auto reader = f.read_row_group(g, options);
        if (!reader) die(reader.error().message);
        while (true) {
            // The result is an error, false at the end of the row group, or true with the batch
            // refilled.
            auto more = reader.value()->next(batch);
            if (!more) die(more.error().message);
            if (!more.value()) break;
            t.rows += batch.num_rows;
            for (const Array& a : batch.columns) account(a, t);
        }
    }
    return t;
}

struct Baseline {
    bool ran = false;
    double median = 0;
    double cpu = 0;
    std::string output;
};

// Runs `node bench/parquet_duckdb.mjs FILE RUNS` and reads its median.
Baseline run_duckdb(const std::string& file, int runs) {
    Baseline b;
    // TARNIX_BENCH_DIR must be defined at build time.
    const std::string script = std::string(TARNIX_BENCH_DIR) + "/parquet_duckdb.mjs";
    int fds[2];
    // Both pipe ends close on exec; the dup2 onto STDOUT_FILENO gives the child a copy without
    // that flag, so stdout is the only end the child keeps.
    if (::pipe2(fds, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string a0 = "node", a1 = script, a2 = file, a3 = std::to_string(runs);
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        b.output = std::string("cannot run node: ") + std::strerror(rc);
        return b;
    }
    char buf[4096];
    ssize_t n = 0;
    // Output is read until end of file, and a read interrupted by a signal is retried.
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        b.output.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The offsets 15 and 19 are the lengths of "median_seconds=" and "median_cpu_seconds=", so
    // strtod starts right at the number.
    const auto at = b.output.find("median_seconds=");
    // Unless the child exited with 0 and printed the median, ran stays false and the captured
    // output is kept to explain why.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && at != std::string::npos) {
        b.ran = true;
        b.median = std::strtod(b.output.c_str() + at + 15, nullptr);
        const auto cpu = b.output.find("median_cpu_seconds=");
        if (cpu != std::string::npos) b.cpu = std::strtod(b.output.c_str() + cpu + 19, nullptr);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: parquet_bench FILE [--runs N] [--columns] [--no-baseline]");
    const std::string path = argv[1];
    int runs = 5;
    bool columns = false, baseline = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // A --runs with no value falls through to the unknown-argument error, and values below 1
        // become 1.
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--columns") {
            columns = true;
        } else if (a == "--no-baseline") {
            baseline = false;
        } else {
            die("unknown argument " + a);
        }
    }

    // The cache is warmed once before any timing, so every run reads from memory.
    warm_page_cache(path);
    auto opened = ParquetFile::open(path);
    if (!opened) die(opened.error().message);
    const ParquetFile& f = *opened.value();
    const uint64_t file_bytes = f.file().size();
    // The uncompressed page bytes from the metadata give the second throughput figure.
    int64_t uncompressed = 0;
    for (const RowGroup& g : f.metadata().row_groups) {
        for (const ColumnChunk& c : g.columns) uncompressed += c.meta_data.total_uncompressed_size;
    }
    std::printf(
        "file: %s\n  %.1f MB, %lld rows, %d row groups, %zu columns, %.1f MB of pages "
        "uncompressed\n",
        path.c_str(), static_cast<double>(file_bytes) / 1e6, static_cast<long long>(f.num_rows()),
        f.num_row_groups(), f.schema().fields.size(), static_cast<double>(uncompressed) / 1e6);
    for (const Field& field : f.schema().fields) {
        std::printf("  %-10s %s\n", field.name.c_str(), field.type.describe().c_str());
    }

    Totals totals;
    std::vector<double> times, cpu;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_seconds();
        // Totals are overwritten on every run, so the printed digest is the last run's and should
        // match every other run.
        totals = decode_file(path, -1);
        times.push_back(seconds_since(start));
        cpu.push_back(thread_cpu_seconds() - cpu_start);
        std::printf("  run %d: %.3f s (%.3f s of CPU)\n", r + 1, times.back(), cpu.back());
        std::fflush(stdout);
    }
    const double ours = median(times);
    // For example, a 300 MB file decoded in 1.5 s prints 200 MB/s of file.
    std::printf(
        "tarnix_parquet, 1 thread, every column to typed arrays: median %.3f s  "
        "(%.0f MB/s of file, %.0f MB/s of pages, %.1f M rows/s)\n",
        ours, static_cast<double>(file_bytes) / 1e6 / ours,
        static_cast<double>(uncompressed) / 1e6 / ours,
        static_cast<double>(totals.rows) / 1e6 / ours);
    std::printf("  median CPU time of the decoding thread: %.3f s\n", median(cpu));
    std::printf("  rows=%lld nulls=%lld text_bytes=%lld digest=%llx\n",
                static_cast<long long>(totals.rows), static_cast<long long>(totals.nulls),
                static_cast<long long>(totals.text_bytes),
                static_cast<unsigned long long>(totals.mix));

    if (columns) {
        for (size_t i = 0; i < f.schema().fields.size(); ++i) {
            std::vector<double> t;
            // Each single-column figure is the median of at most three runs.
            for (int r = 0; r < std::min(runs, 3); ++r) {
                const auto start = Clock::now();
                decode_file(path, static_cast<int>(i));
                t.push_back(seconds_since(start));
            }
            std::printf("  column %-10s %.3f s\n", f.schema().fields[i].name.c_str(), median(t));
        }
    }

    if (baseline) {
        const Baseline b = run_duckdb(path, runs);
        // A missing baseline is reported with the child's output and still exits with 0.
        if (!b.ran) {
            std::printf(
                "DuckDB baseline unavailable (needs node and @duckdb/node-api, see "
                "bench/parquet_duckdb.mjs)\n%s\n",
                b.output.c_str());
            return 0;
        }
        std::printf(
            "DuckDB, 2 threads, count(*) and sum(length(CAST(c AS VARCHAR))) of every "
            "column: median %.3f s (%.3f s of CPU)\n",
            b.median, b.cpu);
        // A ratio above 1 means this reader took longer than the peer.
        std::printf("ratio: tarnix_parquet takes %.2fx DuckDB's time (%.2fx its CPU time)\n",
                    ours / b.median, median(cpu) / b.cpu);
    }
    return 0;
}
