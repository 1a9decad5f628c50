// parquet_source_bench PARQUET CSV [--runs N] [--reads N] [--column NAME] [--workers N]: the
// Parquet table source as the grid and the jobs use it, next to the CSV document holding the same
// table, measured in the same run:
//   - open: ParquetSource::open (footer, page indexes, first window formatted) against the CSV
//     document's progressive open, page cache warm, then with the Parquet file dropped from the
//     page cache;
//   - scrolling: rows(r, r + 64) at N seeded random rows (default 150, whose windows fit the
//     256 MiB cache), each in a window not read before (cold), then the same rows again (cached),
//     against the same reads on the indexed CSV document; then every window of six row groups in
//     order, as when scrolling down;
//     When the file's pages are large enough for its windows to be copied (see WindowCopy), the
//     same new windows again on a fresh source once the copy is done, and how long the copy took;
//   - sort: the sort job by a numeric column (default amount) on both sources.
// Every figure is a median (scrolling also gives p99 and max, in wall time and in CPU time of the
// whole process, which says how much of a wall time is other load). The Parquet file is the CSV
// benchmark table written by DuckDB (see parquet_bench.cpp).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"
#include "csv_core/job.hpp"
#include "csv_core/sort.hpp"
#include "tarnix_parquet/parquet_source.hpp"

namespace {

using namespace bench;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "parquet_source_bench: %s\n", message.c_str());
    std::exit(1);
}

struct Options {
    std::string parquet;
    std::string csv;
    int runs = 5;
    int reads = 150;
    std::string column = "amount";
    size_t workers = 0;
};

Options parse_args(int argc, char** argv) {
    if (argc < 3)
        die("usage: parquet_source_bench PARQUET CSV [--runs N] [--reads N] [--column NAME] "
            "[--workers N]");
    Options o;
    o.parquet = argv[1];
    o.csv = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--runs")
            o.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--reads")
            o.reads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--column")
            o.column = argv[i + 1];
        else if (a == "--workers")
            o.workers = static_cast<size_t>(std::atoi(argv[i + 1]));
        else
            die("unknown argument " + a);
    }
    return o;
}

// Asks the kernel to drop the file's pages from the page cache.
void drop_page_cache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::unique_ptr<tarnix_parquet::ParquetSource> open_parquet(const std::string& path) {
    auto opened = tarnix_parquet::ParquetSource::open(path);
    if (!opened) die(path + ": " + opened.error().message);
    return std::move(opened).value();
}

// An unlinked file in /tmp for the window copy.
class TempScratch final : public tarnix_parquet::ScratchFile {
  public:
    TempScratch() {
        char name[] = "/tmp/parquet_source_bench-XXXXXX";
        fd_ = ::mkstemp(name);
        if (fd_ < 0) die("cannot make a scratch file in /tmp");
        ::unlink(name);
    }
    ~TempScratch() override { ::close(fd_); }
    int fd() const override { return fd_; }

  private:
    int fd_ = -1;
};

// Wall and CPU time (of the whole process: a read may use a helper thread) of each read.
struct Times {
    std::vector<double> wall;
    std::vector<double> cpu;
};

void print_latencies(const char* label, const Times& t, double baseline) {
    std::printf(
        "%-28s p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms  (ratio to CSV p50 %.2f); CPU p50 %8.3f "
        "ms  p99 %8.3f ms\n",
        label, median(t.wall) * 1e3, percentile(t.wall, 0.99) * 1e3, percentile(t.wall, 1.0) * 1e3,
        median(t.wall) / baseline, median(t.cpu) * 1e3, percentile(t.cpu, 0.99) * 1e3);
}

double sort_seconds(const csv_core::SharedSource& source, size_t column, size_t workers) {
    csv_core::sort::SortConfig config;
    config.workers = workers;
    const auto start = Clock::now();
    const auto job = csv_core::sort::SortJob::start_with(
        source, column, true, csv_core::sort::KeyKind::Auto, nullptr, config);
    if (job->wait() != csv_core::JobStatus::Done) die("the sort was cancelled");
    return seconds_since(start);
}

// Times rows(r, r + 64) at each row, in order.
Times read_times(const csv_core::TableSource& source, const std::vector<uint64_t>& rows) {
    Times out;
    csv_core::Batch batch;
    for (const uint64_t r : rows) {
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        source.rows(r, r + 64, batch);
        out.wall.push_back(seconds_since(start));
        out.cpu.push_back(cpu_seconds() - cpu_start);
        if (batch.row_count() == 0) die("no rows read at " + std::to_string(r));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_args(argc, argv);
    warm_page_cache(o.parquet);
    warm_page_cache(o.csv);

    // Opening.
    std::vector<double> parquet_open, parquet_open_dropped, csv_open;
    for (int r = 0; r < o.runs; ++r) {
        auto start = Clock::now();
        open_parquet(o.parquet);
        parquet_open.push_back(seconds_since(start));
        start = Clock::now();
        auto doc = csv_core::CsvDocument::open_progressive(o.csv, true);
        if (!doc) die(o.csv + ": " + doc.error().message);
        csv_open.push_back(seconds_since(start));
    }
    for (int r = 0; r < o.runs; ++r) {
        drop_page_cache(o.parquet);
        const auto start = Clock::now();
        open_parquet(o.parquet);
        parquet_open_dropped.push_back(seconds_since(start));
    }
    warm_page_cache(o.parquet);
    std::printf("open: Parquet %.2f ms (page cache dropped: %.2f ms), CSV %.2f ms; ratio %.2f\n",
                median(parquet_open) * 1e3, median(parquet_open_dropped) * 1e3,
                median(csv_open) * 1e3, median(parquet_open) / median(csv_open));

    // Scrolling: one read per window, in windows no read has touched (window 0 of the first
    // group is cached by the open and skipped).
    auto parquet = open_parquet(o.parquet);
    auto csv_doc = csv_core::CsvDocument::open(o.csv, true);
    if (!csv_doc) die(o.csv + ": " + csv_doc.error().message);
    const uint64_t total = parquet->row_count().count;
    std::printf("%s: %llu rows in %zu row groups\n", o.parquet.c_str(),
                static_cast<unsigned long long>(total), parquet->row_starts().size() - 1);
    std::mt19937_64 rng(7);
    std::vector<uint64_t> rows;
    std::vector<uint64_t> windows_seen;
    const uint64_t window_rows = 8192;
    while (rows.size() < static_cast<size_t>(o.reads)) {
        const uint64_t r = 8192 + rng() % (total - 8192 - 64);
        const auto& starts = parquet->row_starts();
        const auto g = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), r) -
                                           starts.begin() - 1);
        const uint64_t offset = r - starts[g];
        // Both windows the 64 rows may touch must be new.
        const uint64_t first = (starts[g] << 20) + offset / window_rows;
        const uint64_t last = (starts[g] << 20) + (offset + 63) / window_rows;
        if (std::find(windows_seen.begin(), windows_seen.end(), first) != windows_seen.end() ||
            std::find(windows_seen.begin(), windows_seen.end(), last) != windows_seen.end())
            continue;
        windows_seen.push_back(first);
        windows_seen.push_back(last);
        rows.push_back(r);
    }
    const Times cold = read_times(*parquet, rows);
    const Times cached = read_times(*parquet, rows);
    const Times csv_reads = read_times(*csv_doc.value(), rows);
    const double csv_p50 = median(csv_reads.wall);
    std::printf("scrolling, %d reads of 64 rows (CSV p50 %.3f ms):\n", o.reads, csv_p50 * 1e3);
    print_latencies("  Parquet, new window", cold, csv_p50);
    print_latencies("  Parquet, cached window", cached, csv_p50);
    if (parquet->windows_slow()) {
        auto copied = open_parquet(o.parquet);
        const auto start = Clock::now();
        copied->copy_windows(std::make_unique<TempScratch>());
        const auto* copy = copied->window_copy();
        while (!copy->finished()) ::usleep(20000);
        std::printf("  window copy: %.2f s, %.1f MB for %.1f MB decompressed in the file\n",
                    seconds_since(start), static_cast<double>(copy->bytes()) / 1e6,
                    static_cast<double>(copied->uncompressed_bytes()) / 1e6);
        print_latencies("  Parquet, new window, copied", read_times(*copied, rows), csv_p50);
    } else {
        std::printf("  (pages small enough: no window copy)\n");
    }
    // Scrolling down: every window of a few row groups in order, a new window each time.
    std::vector<uint64_t> down;
    const auto& starts = parquet->row_starts();
    for (size_t g = 1; g + 1 < starts.size() && g <= 6; ++g)
        for (uint64_t r = starts[g]; r + 64 <= starts[g + 1]; r += window_rows) down.push_back(r);
    print_latencies("  Parquet, next window down", read_times(*parquet, down),
                    median(read_times(*csv_doc.value(), down).wall));

    // Sorting by a numeric column.
    const size_t pc = column_named(*parquet, o.column);
    const size_t cc = column_named(*csv_doc.value(), o.column);
    const auto parquet_shared = std::make_shared<csv_core::LockedSource>(std::move(parquet));
    const auto csv_shared = std::make_shared<csv_core::LockedSource>(std::move(csv_doc).value());
    std::vector<double> parquet_sort, csv_sort;
    for (int r = 0; r < o.runs; ++r) {
        parquet_sort.push_back(sort_seconds(parquet_shared, pc, o.workers));
        csv_sort.push_back(sort_seconds(csv_shared, cc, o.workers));
    }
    std::printf("sort by %s, %zu workers: Parquet %.3f s, CSV %.3f s; ratio %.2f\n",
                o.column.c_str(), csv_core::default_workers(o.workers), median(parquet_sort),
                median(csv_sort), median(parquet_sort) / median(csv_sort));
    return 0;
}
