// tarnix-demo-data OUT [BYTES] [--seed N]: writes the demo table to OUT for scripts and tests.
// BYTES is a byte count, optionally followed by K, M or G (powers of 1024); default the bundled
// size.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "demo_data.hpp"

namespace {

bool parse_size(std::string_view text, uint64_t& out) {
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (i == 0) return false;
    unsigned shift = 0;
    if (i + 1 == text.size()) {
        switch (text[i]) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                return false;
        }
    } else if (i != text.size()) {
        return false;
    }
    if (shift > 0 && value > (UINT64_MAX >> shift)) return false;
    out = value << shift;
    return true;
}

int usage() {
    std::fputs("usage: tarnix-demo-data OUT [BYTES[K|M|G]] [--seed N]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    uint64_t bytes = tarnix_tools::kDemoBytes;
    uint64_t seed = tarnix_tools::kDemoSeed;
    bool have_bytes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seed") {
            if (i + 1 == argc || !parse_size(argv[++i], seed)) return usage();
        } else if (out.empty()) {
            out = arg;
        } else if (!have_bytes) {
            if (!parse_size(arg, bytes)) return usage();
            have_bytes = true;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!tarnix_tools::write_demo_csv(out, bytes, seed, &error)) {
        std::fprintf(stderr, "tarnix-demo-data: %s\n", error.c_str());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "tarnix-demo-data: wrote %s in %.3f s\n", out.c_str(), took.count());
    return 0;
}
