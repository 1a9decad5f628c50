#pragma once
// Small helpers shared by the benchmark executables: clocks, medians, a warm page cache, columns
// by name and a plain column scan.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "csv_core/source.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of the whole process: steadier than wall time on a busy machine.
inline double cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank percentile (p in [0, 1]) of the values.
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

[[noreturn]] inline void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

// Reads the whole file once so that timed runs find it in the page cache; exits on an error.
// Returns the seconds the pass took.
inline double warm_page_cache(const std::string& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path + ": " + std::strerror(errno));
    std::vector<char> buffer(8u << 20);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(path + ": " + std::strerror(errno));
        if (n == 0) break;
    }
    ::close(fd);
    return seconds_since(start);
}

// The index of the column called `name`; exits when there is none.
inline size_t column_named(const csv_core::TableSource& source, const std::string& name) {
    const auto columns = source.columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].name == name) return c;
    }
    fail("no column " + name);
}

// One scan of the column on `workers` threads, touching every cell: the floor under any job that
// reads the column.
inline double scan_seconds(const csv_core::TableSource& source, size_t column, uint64_t rows,
                           size_t workers) {
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    std::vector<uint64_t> bytes(workers);
    for (size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            const uint64_t a = rows * w / workers;
            const uint64_t b = rows * (w + 1) / workers;
            source.scan(a, b, column, nullptr, [&](const csv_core::Batch& batch) {
                for (size_t i = 0; i < batch.row_count(); ++i) bytes[w] += batch.cell(i, 0).size();
                return false;
            });
        });
    }
    for (auto& t : threads) t.join();
    return seconds_since(start);
}

}  // namespace bench
