// index_bench FILE [--runs N]: how fast a CSV file opens and indexes, against a plain memchr line
// count over the mapped file and against `wc -l`, measured in the same run; then random row reads
// and the memory the index costs. Every figure is the median of N runs (default 5).

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/document.hpp"

extern char** environ;

namespace {

using namespace bench;
using csv_core::CsvDocument;

constexpr uint64_t kReadRows = 512;
constexpr int kReadSamples = 1000;

double gbps(uint64_t bytes, double seconds) {
    return static_cast<double>(bytes) / 1e9 / seconds;
}
double mib(uint64_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

std::string grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "index_bench: %s\n", message.c_str());
    std::exit(1);
}

// ---------------------------------------------------------------------------------------------
// Baselines

// Line feeds in the file, counted with memchr over a read-only map (open and map included, as
// they are in the engine's figure).
uint64_t memchr_count(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) die(path + ": " + std::strerror(errno));
    const auto size = static_cast<size_t>(st.st_size);
    uint64_t lines = 0;
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) die(path + ": mmap: " + std::strerror(errno));
        const auto* p = static_cast<const char*>(map);
        const char* end = p + size;
        while (const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(hit) + 1;
        }
        ::munmap(map, size);
    }
    ::close(fd);
    return lines;
}

// Runs `wc -l FILE` and returns the count it printed.
uint64_t wc_count(const std::string& path) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) die(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::string arg0 = "wc";
    std::string arg1 = "-l";
    std::string arg2 = path;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) die(std::string("cannot run wc: ") + std::strerror(rc));
    std::string out;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("wc -l failed");
    return std::strtoull(out.c_str(), nullptr, 10);
}

// ---------------------------------------------------------------------------------------------
// Memory, from /proc/self/status (kB)

struct MemStatus {
    uint64_t hwm = 0;       // VmHWM: peak resident set, every kind of page
    uint64_t rss = 0;       // VmRSS
    uint64_t rss_anon = 0;  // RssAnon: heap, stacks, anonymous maps
    uint64_t rss_file = 0;  // RssFile: file-backed pages (the mapped CSV, the binary, libraries)
};

MemStatus read_status() {
    MemStatus s;
    FILE* f = std::fopen("/proc/self/status", "re");
    if (f == nullptr) return s;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        const auto field = [&](const char* name, uint64_t& out) {
            const size_t len = std::strlen(name);
            if (std::strncmp(line, name, len) == 0) out = std::strtoull(line + len, nullptr, 10);
        };
        field("VmHWM:", s.hwm);
        field("VmRSS:", s.rss);
        field("RssAnon:", s.rss_anon);
        field("RssFile:", s.rss_file);
    }
    std::fclose(f);
    return s;
}

// Resets VmHWM to the current resident size (Linux 4.0 and later); false when not allowed.
bool reset_peak_rss() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// Samples RssAnon and RssFile every millisecond until destroyed, keeping the peaks.
class PeakSampler {
  public:
    PeakSampler()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const MemStatus s = read_status();
                  peak_anon_.store(std::max(peak_anon_.load(), s.rss_anon));
                  peak_file_.store(std::max(peak_file_.load(), s.rss_file));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    uint64_t peak_anon() const { return peak_anon_.load(); }
    uint64_t peak_file() const { return peak_file_.load(); }
    void stop() {
        thread_.request_stop();
        thread_.join();
    }

  private:
    std::atomic<uint64_t> peak_anon_{0};
    std::atomic<uint64_t> peak_file_{0};
    std::jthread thread_;
};

// ---------------------------------------------------------------------------------------------
// The engine

std::unique_ptr<CsvDocument> open_document(const std::string& path) {
    auto opened = CsvDocument::open_progressive(path, true);
    if (!opened.ok()) die(opened.error().message);
    return std::move(opened).value();
}

struct IndexRun {
    double open_seconds = 0;
    double index_seconds = 0;  // open_progressive call to wait_indexed() return
    uint64_t rows = 0;         // physical rows, header included
};

IndexRun index_once(const std::string& path) {
    IndexRun run;
    const auto start = Clock::now();
    const auto doc = open_document(path);
    run.open_seconds = seconds_since(start);
    doc->wait_indexed();
    run.index_seconds = seconds_since(start);
    run.rows = doc->row_count().count + doc->header_rows();
    return run;
}

struct MemoryRun {
    bool hwm_reset = false;
    MemStatus before;
    MemStatus after;
    uint64_t peak_anon = 0;
    uint64_t peak_file = 0;
    uint64_t checkpoints = 0;
    uint64_t checkpoint_capacity = 0;
    uint64_t rows = 0;
};

// One open and index under the memory sampler. Runs before any baseline maps the whole file, so
// the process peak is this document's.
MemoryRun memory_once(const std::string& path) {
    MemoryRun m;
    m.hwm_reset = reset_peak_rss();
    m.before = read_status();
    PeakSampler sampler;
    const auto doc = open_document(path);
    doc->wait_indexed();
    sampler.stop();
    m.after = read_status();
    m.peak_anon = std::max(sampler.peak_anon(), m.after.rss_anon);
    m.peak_file = std::max(sampler.peak_file(), m.after.rss_file);
    m.rows = doc->row_count().count + doc->header_rows();
    const auto core = doc->core();
    std::shared_lock lock(core->checkpoint_lock);
    m.checkpoints = core->checkpoints.size();
    m.checkpoint_capacity = core->checkpoints.capacity();
    return m;
}

// Latency of rows(r, r + 512) at random r over a fully indexed document, in microseconds, sorted.
std::vector<double> read_latencies(const std::string& path) {
    auto opened = CsvDocument::open(path, true);
    if (!opened.ok()) die(opened.error().message);
    const auto doc = std::move(opened).value();
    const uint64_t rows = doc->row_count().count;
    const uint64_t span = rows > kReadRows ? rows - kReadRows + 1 : 1;
    uint64_t state = 0x6a09e667f3bcc909ULL;
    csv_core::Batch batch;
    std::vector<double> micros;
    micros.reserve(kReadSamples);
    for (int i = 0; i < kReadSamples; ++i) {
        state += 0x9e3779b97f4a7c15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        const uint64_t r = (z ^ (z >> 31)) % span;
        const auto start = Clock::now();
        doc->rows(r, r + kReadRows, batch);
        micros.push_back(seconds_since(start) * 1e6);
        if (batch.row_count() != std::min(kReadRows, rows - r))
            die("rows() returned a short batch");
    }
    std::sort(micros.begin(), micros.end());
    return micros;
}

// ---------------------------------------------------------------------------------------------
// Report

void print_memory(const MemoryRun& m) {
    const uint64_t data_rows = m.rows;
    std::printf("\nmemory (one extra open + index, before any baseline maps the file)\n");
    std::printf(
        "  checkpoint index    %s entries x 8 = %s bytes (rows / 32 x 8 = %s; capacity %s bytes)\n",
        grouped(m.checkpoints).c_str(), grouped(m.checkpoints * 8).c_str(),
        grouped((data_rows + 31) / 32 * 8).c_str(), grouped(m.checkpoint_capacity * 8).c_str());
    std::printf(
        "  anonymous memory    peak RssAnon %.1f MiB, sampled every 1 ms while opening and "
        "indexing;\n"
        "                      %.1f MiB above the %.1f MiB the process held before the open\n",
        mib(m.peak_anon), mib(m.peak_anon - std::min(m.peak_anon, m.before.rss_anon)),
        mib(m.before.rss_anon));
    std::printf(
        "  file-backed pages   peak RssFile %.1f MiB (the binary, libraries and the parts of the\n"
        "                      map the engine touched; the indexer reads with pread, not the "
        "map)\n",
        mib(m.peak_file));
    if (m.hwm_reset) {
        std::printf(
            "  VmHWM - RssFile     %.1f MiB (peak resident set of this open, reset just before "
            "it,\n"
            "                      minus the file-backed pages resident at the end)\n",
            mib(m.after.hwm - std::min(m.after.hwm, m.after.rss_file)));
    } else {
        std::printf(
            "  VmHWM - RssFile     %.1f MiB (peak resident set of the whole process so far; it\n"
            "                      could not be reset, so it includes the page-cache warm-up)\n",
            mib(m.after.hwm - std::min(m.after.hwm, m.after.rss_file)));
    }
    std::printf(
        "  The anonymous peak is the figure to read: it is what the document costs beyond the\n"
        "  file's own pages, which the kernel can drop and read again.\n");
}

struct Args {
    std::string path;
    int runs = 5;
};

Args parse_args(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            args.runs = std::atoi(argv[++i]);
        } else if (args.path.empty() && !arg.starts_with("--")) {
            args.path = arg;
        } else {
            args.path.clear();
            break;
        }
    }
    if (args.path.empty() || args.runs < 1) {
        std::fputs("usage: index_bench FILE [--runs N]\n", stderr);
        std::exit(2);
    }
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const Args args = parse_args(argc, argv);
    const std::string& path = args.path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) die(path + ": " + std::strerror(errno));
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size == 0) die(path + ": empty file");

    // Warm the page cache, so every figure below measures CPU work and not the disk.
    std::printf("index_bench  %s  (%s bytes, %d runs, medians)\n", path.c_str(),
                grouped(size).c_str(), args.runs);
    const double warm = warm_page_cache(path);
    std::printf("page cache warmed first: one read() pass over the file, %.3f s\n", warm);
    std::fflush(stdout);

    // Memory use of one open and index, measured before anything else maps the whole file.
    const MemoryRun memory = memory_once(path);

    // Index speed against both baselines, interleaved run by run.
    std::vector<double> open_s, index_s, memchr_s, wc_s;
    IndexRun last;
    uint64_t memchr_lines = 0;
    uint64_t wc_lines = 0;
    for (int run = 0; run < args.runs; ++run) {
        last = index_once(path);
        open_s.push_back(last.open_seconds);
        index_s.push_back(last.index_seconds);

        auto start = Clock::now();
        memchr_lines = memchr_count(path);
        memchr_s.push_back(seconds_since(start));

        start = Clock::now();
        wc_lines = wc_count(path);
        wc_s.push_back(seconds_since(start));
    }
    const double ours = gbps(size, median(index_s));
    const double by_memchr = gbps(size, median(memchr_s));
    const double by_wc = gbps(size, median(wc_s));
    std::printf("\n%-36s %9.3f ms  (first MiB scanned, delimiter sampled)\n",
                "open_progressive returns in", median(open_s) * 1e3);
    std::printf("%-36s %9.3f s   %6.2f GB/s\n", "index, open to wait_indexed()", median(index_s),
                ours);
    std::printf("%-36s %9.3f s   %6.2f GB/s   ours / memchr = %.2f\n",
                "memchr('\\n') over read-only mmap", median(memchr_s), by_memchr, ours / by_memchr);
    std::printf("%-36s %9.3f s   %6.2f GB/s   ours / wc -l  = %.2f\n", "wc -l FILE (subprocess)",
                median(wc_s), by_wc, ours / by_wc);
    std::printf("  rows found: engine %s (header included), memchr %s LF, wc -l %s\n",
                grouped(last.rows).c_str(), grouped(memchr_lines).c_str(),
                grouped(wc_lines).c_str());
    std::fflush(stdout);

    // Random row reads once indexed.
    const std::vector<double> micros = read_latencies(path);
    std::printf(
        "\nrows(r, r + %llu) at %d random r, fully indexed, one reused Batch (first touch of\n"
        "the map's pages included):  p50 %.1f µs   p99 %.1f µs   max %.1f µs\n",
        static_cast<unsigned long long>(kReadRows), kReadSamples, percentile(micros, 0.50),
        percentile(micros, 0.99), micros.back());

    // The memory figures, printed last.
    print_memory(memory);
    return 0;
}
