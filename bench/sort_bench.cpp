// sort_bench FILE COLUMN... [--runs N] [--workers N] [--descending]: how long the sort job takes
// from the file to the finished permutation, per column (a header name or a 0-based index), with
// the key kind the C interface would choose. The file is read once to warm the page cache and
// opened fully indexed before any timing. Every figure is the median of N runs (default 5).
//
// Memory: the peak of anonymous resident memory during one more, untimed sort (sampled every
// millisecond), above what the process held just before it started, per sorted row. The mapped
// file is file-backed and not counted. CPU: user and system time of the whole process during the
// sort, every thread included.
//
// Workers default to the hardware threads (the thread count DuckDB uses in sort_duckdb.mjs);
// `--workers 0` gives the engine's own default.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/sort.hpp"

namespace {

using namespace bench;

using csv_core::CsvDocument;
using csv_core::sort::KeyKind;
using csv_core::sort::SortConfig;
using csv_core::sort::SortJob;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "sort_bench: %s\n", message.c_str());
    std::exit(1);
}

// RssAnon of this process in KiB, from /proc/self/status.
uint64_t anon_kib() {
    FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return 0;
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "RssAnon:", 8) == 0) kib = std::strtoull(line + 8, nullptr, 10);
    }
    std::fclose(f);
    return kib;
}

// Samples RssAnon every millisecond while alive and keeps the peak.
class AnonPeak {
  public:
    AnonPeak()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const uint64_t now = anon_kib();
                  if (now > peak_.load()) peak_.store(now);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    uint64_t peak_kib() const { return std::max(peak_.load(), anon_kib()); }

  private:
    std::atomic<uint64_t> peak_{0};
    std::jthread thread_;
};

struct Options {
    std::string path;
    std::vector<std::string> columns;
    int runs = 5;
    size_t workers = std::max(1u, std::thread::hardware_concurrency());
    bool ascending = true;
};

Options parse_args(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--workers" && i + 1 < argc) {
            o.workers = static_cast<size_t>(std::strtoull(argv[++i], nullptr, 10));
        } else if (a == "--descending") {
            o.ascending = false;
        } else if (o.path.empty()) {
            o.path = a;
        } else {
            o.columns.push_back(a);
        }
    }
    if (o.path.empty() || o.columns.empty())
        die("usage: sort_bench FILE COLUMN... [--runs N] [--workers N] [--descending]");
    return o;
}

uint64_t column_index(const CsvDocument& doc, const std::string& name) {
    for (uint64_t c = 0; c < doc.column_count(); ++c) {
        if (doc.header(c) == name) return c;
    }
    char* end = nullptr;
    const uint64_t index = std::strtoull(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0') die("no column " + name);
    return index;
}

// The order holds every row exactly once.
bool is_permutation(const std::vector<uint64_t>& order, uint64_t rows) {
    if (order.size() != rows) return false;
    std::vector<bool> seen(rows);
    for (const uint64_t r : order) {
        if (r >= rows || seen[r]) return false;
        seen[r] = true;
    }
    return true;
}

struct Timing {
    double seconds = 0;
    double cpu = 0;
};

std::shared_ptr<SortJob> start_sort(const csv_core::SharedSource& source, uint64_t column,
                                    const Options& o) {
    SortConfig config;
    config.workers = o.workers;
    return SortJob::start_with(source, column, o.ascending, KeyKind::Auto, nullptr, config);
}

// One timed sort; the first one also checks that the order is a permutation (after the clock
// stops).
Timing time_sort(const csv_core::SharedSource& source, uint64_t column, uint64_t rows,
                 const Options& o, bool check) {
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    const auto job = start_sort(source, column, o);
    if (job->wait() != csv_core::JobStatus::Done) die("the sort was cancelled");
    const Timing t{seconds_since(start), cpu_seconds() - cpu_before};
    if (check && !is_permutation(*job->order(), rows)) die("the order is not a permutation");
    return t;
}

// Peak anonymous memory of one more sort (untimed: the sampler takes CPU time of its own), in
// bytes per row above what the process held before it.
double bytes_per_row(const csv_core::SharedSource& source, uint64_t column, uint64_t rows,
                     const Options& o) {
    const uint64_t before = anon_kib();
    uint64_t peak_kib = 0;
    {
        AnonPeak peak;
        const auto job = start_sort(source, column, o);
        if (job->wait() != csv_core::JobStatus::Done) die("the sort was cancelled");
        peak_kib = peak.peak_kib();
    }
    const double extra = static_cast<double>(peak_kib > before ? peak_kib - before : 0) * 1024.0;
    return extra / static_cast<double>(std::max<uint64_t>(rows, 1));
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_args(argc, argv);
    warm_page_cache(o.path);
    const auto open_start = Clock::now();
    auto opened = CsvDocument::open(o.path, true);
    if (!opened.ok()) die(o.path + ": cannot open");
    const double open_seconds = seconds_since(open_start);
    std::unique_ptr<CsvDocument> doc = std::move(opened).value();
    const uint64_t rows = doc->row_count().count;
    std::vector<uint64_t> columns;
    for (const std::string& name : o.columns) columns.push_back(column_index(*doc, name));
    const std::vector<csv_core::Column> described = doc->columns();
    const auto source = std::make_shared<csv_core::LockedSource>(std::move(doc));

    std::printf("%s: %llu rows, opened and indexed in %.3f s (not part of the figures)\n",
                o.path.c_str(), static_cast<unsigned long long>(rows), open_seconds);
    std::printf("workers %zu, %s, %d runs\n", csv_core::default_workers(o.workers),
                o.ascending ? "ascending" : "descending", o.runs);
    for (size_t k = 0; k < columns.size(); ++k) {
        const uint64_t c = columns[k];
        const csv_core::ColumnKind kind =
            c < described.size() ? described[c].kind : csv_core::kKindEmpty;
        const bool text = csv_core::sort::resolve_kind(KeyKind::Auto, kind) == KeyKind::Text;
        std::vector<double> times, cpus;
        for (int run = 0; run < o.runs; ++run) {
            const Timing t = time_sort(source, c, rows, o, run == 0);
            times.push_back(t.seconds);
            cpus.push_back(t.cpu);
        }
        const double bytes = bytes_per_row(source, c, rows, o);
        std::string shown;
        for (const double t : times) shown += " " + std::to_string(t).substr(0, 5);
        std::printf(
            "%-10s (%s keys): median %.3f s (cpu %.3f s), %.1f Mrows/s, peak %.1f bytes/row"
            "  (runs%s)\n",
            o.columns[k].c_str(), text ? "folded text" : "numeric", median(times), median(cpus),
            static_cast<double>(rows) / median(times) / 1e6, bytes, shown.c_str());
    }
    return 0;
}
