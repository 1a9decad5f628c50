// Row-boundary scanning throughput per scan level, against a plain memchr('\n') pass over the same
// bytes measured in the same run. The file is read into memory first; each figure is the median of
// several runs on one core.
//
//   scan_bench FILE [--runs N] [--call-bytes N] [--level scalar|sse2|avx2|avx512]
//
// --call-bytes feeds the scanner in calls of that size, the way the indexer does; the default is
// one call over the whole file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bulk_scan.hpp"
#include "csv_core/parse.hpp"

namespace {

using csv_core::detail::ScanLevel;

struct Options {
    const char* path = nullptr;
    int runs = 5;
    size_t call_bytes = 0;
    std::string only_level;  // empty: every level the CPU has
};

bool parse_options(int argc, char** argv, Options& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            opt.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--call-bytes" && i + 1 < argc) {
            opt.call_bytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--level" && i + 1 < argc) {
            opt.only_level = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && opt.path == nullptr) {
            opt.path = argv[i];
        } else {
            return false;
        }
    }
    return opt.path != nullptr;
}

bool read_file(const char* path, std::vector<uint8_t>& out) {
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    out.resize(static_cast<size_t>(std::max<off_t>(size, 0)));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return true;
}

template <class Fn>
double seconds_of(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

uint64_t count_lf(const std::vector<uint8_t>& data) {
    uint64_t lines = 0;
    const uint8_t* p = data.data();
    const uint8_t* end = p + data.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (hit == nullptr) break;
        p = static_cast<const uint8_t*>(hit) + 1;
        ++lines;
    }
    return lines;
}

struct ScanOutcome {
    csv_core::RowScanner scanner;
    std::vector<uint64_t> checkpoints;
};

void scan(const std::vector<uint8_t>& data, uint8_t delimiter, ScanLevel level, size_t call_bytes,
          ScanOutcome& out) {
    out.scanner = {};
    out.checkpoints.clear();
    const std::span<const uint8_t> all(data);
    const size_t step = call_bytes == 0 ? std::max<size_t>(all.size(), 1) : call_bytes;
    for (size_t pos = 0; pos < all.size(); pos += step) {
        const size_t n = std::min(step, all.size() - pos);
        csv_core::detail::step_bulk(out.scanner, all.subspan(pos, n), pos, delimiter,
                                    out.checkpoints, level);
    }
}

double gb_per_s(size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / 1e9 / seconds : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse_options(argc, argv, opt)) {
        std::fprintf(stderr, "usage: %s FILE [--runs N] [--call-bytes N] [--level NAME]\n",
                     argv[0]);
        return 2;
    }
    std::vector<uint8_t> data;
    if (!read_file(opt.path, data)) {
        std::fprintf(stderr, "cannot read %s\n", opt.path);
        return 1;
    }
    const uint8_t delimiter = csv_core::detect_delimiter(data);
    std::printf("%s: %zu bytes, delimiter 0x%02x, best level %s, %d runs, %s\n", opt.path,
                data.size(), delimiter,
                csv_core::detail::scan_level_name(csv_core::detail::best_scan_level()), opt.runs,
                opt.call_bytes == 0 ? "one call" : "chunked calls");

    std::vector<ScanLevel> levels;
    for (ScanLevel level :
         {ScanLevel::Scalar, ScanLevel::Sse2, ScanLevel::Avx2, ScanLevel::Avx512}) {
        const char* name = csv_core::detail::scan_level_name(level);
        if (level > csv_core::detail::best_scan_level()) continue;
        if (!opt.only_level.empty() && opt.only_level != name) continue;
        levels.push_back(level);
    }

    // Runs interleave memchr and the levels, so a slow spell on a shared machine hits them alike.
    uint64_t lf_lines = 0;
    std::vector<double> memchr_times;
    std::vector<std::vector<double>> level_times(levels.size());
    std::vector<ScanOutcome> outcomes(levels.size());
    for (int run = 0; run < opt.runs; ++run) {
        memchr_times.push_back(seconds_of([&] { lf_lines = count_lf(data); }));
        for (size_t i = 0; i < levels.size(); ++i) {
            level_times[i].push_back(
                seconds_of([&] { scan(data, delimiter, levels[i], opt.call_bytes, outcomes[i]); }));
        }
    }
    const double memchr_gbs = gb_per_s(data.size(), median(memchr_times));
    std::printf("%-8s %8.2f GB/s  (%llu LF)\n", "memchr", memchr_gbs,
                static_cast<unsigned long long>(lf_lines));

    ScanOutcome reference;
    scan(data, delimiter, ScanLevel::Scalar, 0, reference);
    int status = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        const ScanOutcome& out = outcomes[i];
        const double gbs = gb_per_s(data.size(), median(level_times[i]));
        const bool same =
            out.scanner == reference.scanner && out.checkpoints == reference.checkpoints;
        std::printf("%-8s %8.2f GB/s  %5.2fx memchr  rows %llu  max fields %llu%s\n",
                    csv_core::detail::scan_level_name(levels[i]), gbs,
                    memchr_gbs > 0 ? gbs / memchr_gbs : 0.0,
                    static_cast<unsigned long long>(out.scanner.rows_started),
                    static_cast<unsigned long long>(out.scanner.max_fields()),
                    same ? "" : "  MISMATCH with scalar");
        if (!same) status = 1;
    }
    return status;
}
