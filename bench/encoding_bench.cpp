// encoding_bench [SOURCE.csv] [--runs N]: the cost of reading a Windows-1252 file as written.
// - Rows: windows of rows at seeded places read through the C interface from the Windows-1252 copy
//   of SOURCE with "windows-1252" set, against the same rows read from SOURCE (UTF-8) in the same
//   run, and the copy read as lossy UTF-8.
// - Open: the open of SOURCE and of its copy through the C interface, next to the encoding
//   recognition alone on the sample the open reads.
// SOURCE defaults to /tmp/tarnix-data/large.csv; the copy is made once as
// /tmp/tarnix-bench-encoding/large-cp1252.csv.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/text_encoding.hpp"
#include "tarnix_tables.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;

constexpr size_t kWindows = 2000;
constexpr int64_t kWindowRows = 100;
constexpr size_t kSample = size_t{256} << 10;  // what the open's recognition reads

// SOURCE written in Windows-1252, line by line; a character it cannot represent becomes '?'.
std::string windows1252_copy(const std::string& source) {
    const fs::path dir = "/tmp/tarnix-bench-encoding";
    fs::create_directories(dir);
    const fs::path path = dir / "large-cp1252.csv";
    if (fs::exists(path)) return path;
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(path.string() + ".part", std::ios::binary);
    std::string line;
    uint64_t replaced = 0;
    while (std::getline(in, line)) {
        if (auto encoded = csv_core::utf8_to_windows1252(line)) {
            out << *encoded << '\n';
        } else {
            ++replaced;
            std::string kept;
            for (const char c : line) kept += static_cast<unsigned char>(c) < 0x80 ? c : '?';
            out << kept << '\n';
        }
    }
    out.close();
    fs::rename(path.string() + ".part", path);
    if (replaced > 0)
        std::printf("(%llu lines kept in ASCII only)\n", static_cast<unsigned long long>(replaced));
    return path;
}

TarnixTable* open_indexed(const std::string& path) {
    TarnixTable* t = tarnix_table_open(path.c_str());
    if (t == nullptr) bench::fail("cannot open " + path);
    while (tarnix_csv_index_complete(t) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return t;
}

double read_windows(TarnixTable* t, const std::vector<int64_t>& starts, size_t& bytes) {
    const auto start = Clock::now();
    bytes = 0;
    for (const int64_t row : starts) {
        char* rows = tarnix_csv_rows(t, row, kWindowRows);
        bytes += std::char_traits<char>::length(rows);
        tarnix_csv_str_free(rows);
    }
    return seconds_since(start);
}

double open_seconds(const std::string& path) {
    const auto start = Clock::now();
    TarnixTable* t = tarnix_table_open(path.c_str());
    const double seconds = seconds_since(start);
    if (t == nullptr) bench::fail("cannot open " + path);
    tarnix_csv_free(t);
    return seconds;
}

double recognition_seconds(const std::string& path) {
    std::vector<uint8_t> sample(kSample);
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
    const auto start = Clock::now();
    const csv_core::TextEncoding found = csv_core::detect_text_encoding(sample);
    const double seconds = seconds_since(start);
    if (found == csv_core::TextEncoding::Utf16Le) std::printf("?");  // keeps the call
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source = "/tmp/tarnix-data/large.csv";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            source = arg;
        }
    }
    const std::string copy = windows1252_copy(source);
    bench::warm_page_cache(source);
    bench::warm_page_cache(copy);

    TarnixTable* utf8 = open_indexed(source);
    TarnixTable* cp1252 = open_indexed(copy);
    TarnixTable* lossy = open_indexed(copy);
    if (tarnix_csv_set_encoding(cp1252, "windows-1252") != 0) bench::fail("set_encoding");
    char* found = tarnix_csv_detected_encoding(cp1252);
    std::printf("copy recognised as %s\n", found);
    tarnix_csv_str_free(found);
    const int64_t rows = std::min(tarnix_csv_row_count(utf8), tarnix_csv_row_count(cp1252));
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int64_t> place(0, rows - kWindowRows);
    std::vector<int64_t> starts(kWindows);
    for (int64_t& s : starts) s = place(rng);

    std::vector<double> t_utf8, t_cp1252, t_lossy;
    size_t b_utf8 = 0, b_cp1252 = 0, b_lossy = 0;
    for (int run = 0; run < runs; ++run) {
        t_utf8.push_back(read_windows(utf8, starts, b_utf8));
        t_cp1252.push_back(read_windows(cp1252, starts, b_cp1252));
        t_lossy.push_back(read_windows(lossy, starts, b_lossy));
    }
    const double u = bench::median(t_utf8);
    const double w = bench::median(t_cp1252);
    const double l = bench::median(t_lossy);
    std::printf("rows: %zu windows of %lld rows at seeded places, medians of %d runs\n", kWindows,
                static_cast<long long>(kWindowRows), runs);
    std::printf("  UTF-8 file, read as UTF-8 (baseline):   %.3f s  %.0f MB of JSON\n", u,
                static_cast<double>(b_utf8) / 1e6);
    std::printf("  Windows-1252 copy, read as Windows-1252: %.3f s  %.0f MB  %.2fx baseline\n", w,
                static_cast<double>(b_cp1252) / 1e6, w / u);
    std::printf("  Windows-1252 copy, read as UTF-8 (lossy): %.3f s  %.0f MB  %.2fx baseline\n", l,
                static_cast<double>(b_lossy) / 1e6, l / u);
    tarnix_csv_free(utf8);
    tarnix_csv_free(cp1252);
    tarnix_csv_free(lossy);

    // A UTF-8 file settles at its first multi-byte sequence; a Windows-1252 one is read to the end
    // of the sample, the slowest case.
    for (const std::string& path : {source, copy}) {
        std::vector<double> opens, recognitions;
        for (int run = 0; run < 2 * runs + 1; ++run) opens.push_back(open_seconds(path));
        for (int run = 0; run < 51; ++run) recognitions.push_back(recognition_seconds(path));
        const double o = bench::median(opens);
        const double r = bench::median(recognitions);
        std::printf(
            "open of %s: %.3f ms (median of %d); recognition of its %zu KiB sample alone: "
            "%.1f us, %.1f%% of the open\n",
            path.c_str(), o * 1e3, 2 * runs + 1, kSample >> 10, r * 1e6, 100 * r / o);
    }
    return 0;
}
