// utf16_bench [SOURCE.csv] [--runs N]: writing the UTF-8 copy of a 1 GiB UTF-16 file as the engine
// does when it opens one (read, transcode, write to the cache directory), against a plain copy of
// the same bytes to the same directory measured in the same run, and the transcoding alone in
// memory. The UTF-16 file is made once from SOURCE (default /tmp/tarnix-data/large.csv), or from
// seeded generated rows when SOURCE is missing, and kept as
// /tmp/tarnix-bench-utf16/large-utf16.txt.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "csv_core/cache_file.hpp"
#include "csv_core/utf16.hpp"
#include "csv_core/utf16_source.hpp"
#include "csv_core/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;

constexpr uint64_t kTarget = uint64_t{1} << 30;
const fs::path kDir = "/tmp/tarnix-bench-utf16";

// Seeded French-looking rows, when no source file is at hand.
std::string generated_rows(size_t bytes) {
    static const char* kWords[] = {"Hélène",   "Orléans", "œuvre",  "problème", "crédit", "reçu",
                                   "entrepôt", "lundi",   "client", "12 €",     "l’été",  "Paris"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    std::string out = "id\tnom\tville\tnote\r\n";
    for (uint64_t row = 1; out.size() < bytes; ++row) {
        out += std::to_string(row);
        for (int c = 0; c < 3; ++c)
            out += std::string("\t") + kWords[pick(rng)] + " " + kWords[pick(rng)];
        out += "\r\n";
    }
    return out;
}

// Appends the UTF-16 LE form of well-formed UTF-8 `text`.
void append_utf16le(std::string_view text, std::string& out) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto put = [&](uint32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        if (p[i] < 0x80) {
            put(p[i++]);
            continue;
        }
        const csv_core::utf8::Decoded d = csv_core::utf8::decode(p + i, text.size() - i);
        i += d.length;
        const uint32_t cp = d.ok ? d.code_point : 0xFFFD;
        if (cp < 0x10000) {
            put(cp);
        } else {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
}

// The 1 GiB UTF-16 file, made once: whole lines of the source until the target size.
std::string utf16_file(const std::string& source) {
    fs::create_directories(kDir);
    const fs::path path = kDir / "large-utf16.txt";
    if (fs::exists(path) && fs::file_size(path) >= kTarget - (uint64_t{1} << 20)) return path;
    std::string text;
    if (fs::exists(source)) {
        std::ifstream in(source, std::ios::binary);
        text.resize(kTarget * 3 / 5);  // accents take two bytes in both forms
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
    } else {
        text = generated_rows(kTarget * 3 / 5);
    }
    std::string out = "\xFF\xFE";
    out.reserve(kTarget + 8);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        const size_t before = out.size();
        append_utf16le(std::string_view(text).substr(at, end + 1 - at), out);
        if (out.size() > kTarget) {
            out.resize(before);
            break;
        }
        at = end + 1;
    }
    std::ofstream(path, std::ios::binary)
        .write(out.data(), static_cast<std::streamsize>(out.size()));
    return path;
}

// The engine's copy: from open until the copy is written and its document opened.
double engine_copy_seconds(const std::string& path, const std::string& cache) {
    const auto start = Clock::now();
    auto directory = csv_core::CacheDirectory::open(cache);
    if (!directory.ok()) bench::fail(directory.error().message);
    auto source = csv_core::Utf16Source::open(path, true, directory.value(), "bench-utf16-");
    if (!source.ok()) bench::fail(source.error().message);
    while (source.value()->index_progress() < csv_core::Utf16Source::kTranscodeShare) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return seconds_since(start);
}

// The same reads and writes without transcoding: every byte copied as it is.
double plain_copy_seconds(const std::string& path, const std::string& cache) {
    const auto start = Clock::now();
    auto directory = csv_core::CacheDirectory::open(cache);
    if (!directory.ok()) bench::fail(directory.error().message);
    auto copy = csv_core::CacheFile::create(directory.value(), "bench-plain-", ".bin");
    if (!copy.ok()) bench::fail(copy.error().message);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> block(size_t{4} << 20);
    uint64_t offset = 0;
    while (true) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
        if (n <= 0) break;
        offset += static_cast<uint64_t>(n);
        if (!copy.value().append(block.data(), static_cast<uint64_t>(n)).ok()) bench::fail("write");
    }
    ::close(fd);
    return seconds_since(start);
}

// The transcoding alone, from the mapped file to a buffer in memory.
double in_memory_seconds(const std::string& path, uint64_t& written) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t size = fs::file_size(path);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) bench::fail("mmap");
    const auto* bytes = static_cast<const uint8_t*>(map) + 2;
    constexpr size_t kBlock = size_t{4} << 20;
    std::vector<uint8_t> out(csv_core::utf16::utf8_capacity(kBlock));
    const auto start = Clock::now();
    written = 0;
    for (uint64_t at = 0; at < size - 2;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size - 2 - at));
        const auto step = csv_core::utf16::to_utf8(
            {bytes + at, n}, csv_core::utf16::ByteOrder::Little, at + n == size - 2, out.data());
        written += step.written;
        at += step.read;
    }
    const double seconds = seconds_since(start);
    ::munmap(map, size);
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
    const std::string path = utf16_file(source);
    const std::string cache = (kDir / "cache").string();
    const double size = static_cast<double>(fs::file_size(path));
    bench::warm_page_cache(path);

    std::vector<double> engine, plain, memory;
    uint64_t written = 0;
    for (int run = 0; run < runs; ++run) {
        plain.push_back(plain_copy_seconds(path, cache));
        engine.push_back(engine_copy_seconds(path, cache));
        memory.push_back(in_memory_seconds(path, written));
    }
    const double e = bench::median(engine);
    const double p = bench::median(plain);
    const double m = bench::median(memory);
    std::printf("UTF-16 LE file: %.0f MiB of input, %.0f MiB of UTF-8 (%s)\n", size / 1048576.0,
                static_cast<double>(written) / 1048576.0, path.c_str());
    std::printf("engine copy (read, transcode, write): %.3f s  %.2f GB/s of input\n", e,
                size / e / 1e9);
    std::printf("plain copy of the bytes (baseline):   %.3f s  %.2f GB/s\n", p, size / p / 1e9);
    std::printf("transcoding alone, in memory:         %.3f s  %.2f GB/s of input\n", m,
                size / m / 1e9);
    std::printf("engine copy / plain copy: %.2fx  (medians of %d runs)\n", e / p, runs);
    return 0;
}
