// Fuzz target for the row-boundary scanners. Every scan level, fed in random call sizes, has to
// end in exactly the state and checkpoints of one byte-at-a-time pass; and a walk of the rows with
// parse_row has to find the same rows, field counts and checkpoints, with skip_row agreeing on
// where each row ends.
//
// Input: byte 0 picks the delimiter (bits 0-1) and whether the text is mapped onto the bytes the
// scanner cares about (bit 2), so mutations hit quotes and terminators often; bytes 1-2 seed the
// call sizes; the rest is the text.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The scanner's internal interface lives next to its sources.
#include "bulk_scan.hpp"
#include "csv_core/parse.hpp"

namespace {

using csv_core::RowScanner;
using csv_core::detail::ScanLevel;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// splitmix64: small, seedable and the same everywhere.
struct Rng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// Sizes around the 64-byte block and tiny calls, where state crosses call boundaries most.
size_t next_call_size(Rng& rng, size_t left) {
    static constexpr std::array<size_t, 8> kSizes = {1, 2, 3, 63, 64, 65, 127, 192};
    const uint64_t r = rng.next();
    size_t size = 0;
    switch (r % 4) {
        case 0:
            size = kSizes[(r >> 8) % kSizes.size()];
            break;
        case 1:
            size = 1 + (r >> 8) % 16;
            break;
        case 2:
            size = 1 + (r >> 8) % 400;
            break;
        default:
            size = left;
            break;
    }
    return std::min(size, left);
}

struct ScanResult {
    RowScanner scanner;
    std::vector<uint64_t> checkpoints;
    bool operator==(const ScanResult&) const = default;
};

ScanResult scan_in_calls(std::span<const uint8_t> text, uint8_t delimiter, ScanLevel level,
                         uint64_t seed) {
    ScanResult r;
    Rng rng{seed};
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t n = next_call_size(rng, text.size() - pos);
        csv_core::detail::step_bulk(r.scanner, text.subspan(pos, n), pos, delimiter, r.checkpoints,
                                    level);
        pos += n;
    }
    return r;
}

// Walks the rows with parse_row and checks them against the one-pass scan `want`.
void check_row_walk(std::span<const uint8_t> text, uint8_t delimiter, const ScanResult& want) {
    const uint8_t* data = text.data();
    const uint64_t end = text.size();
    csv_core::RowBuf buf;
    uint64_t rows = 0;
    uint64_t max_fields = 0;
    std::vector<uint64_t> checkpoints;
    for (uint64_t start = 0; start < end; start = buf.next_start) {
        csv_core::parse_row(data, end, start, delimiter, buf);
        check(buf.next_start > start && buf.next_start <= end);
        check(csv_core::skip_row(data, end, start, delimiter) == buf.next_start);
        if (rows % csv_core::kCheckpointRows == 0) checkpoints.push_back(start);
        ++rows;
        max_fields = std::max<uint64_t>(max_fields, buf.field_count());
    }
    check(rows == want.scanner.rows_started);
    check(max_fields == want.scanner.max_fields());
    check(checkpoints == want.checkpoints);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr std::array<uint8_t, 4> kDelimiters = {',', ';', '\t', ','};
    static constexpr std::array<uint8_t, 8> kAlphabet = {'a', 'b', ',', ';', '\t', '"', '\n', '\r'};
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint64_t seed = size > 2 ? (uint64_t{data[1]} | uint64_t{data[2]} << 8) : 0;
    const size_t header = std::min<size_t>(size, 3);
    const uint8_t delimiter = kDelimiters[flags & 3];

    std::vector<uint8_t> text(data + header, data + size);
    if ((flags & 4) != 0) {
        for (uint8_t& b : text) b = kAlphabet[b % kAlphabet.size()];
    }

    ScanResult want;
    want.scanner.step_scalar(text, 0, delimiter, want.checkpoints);

    for (ScanLevel level :
         {ScanLevel::Scalar, ScanLevel::Sse2, ScanLevel::Avx2, ScanLevel::Avx512}) {
        check(scan_in_calls(text, delimiter, level, seed) == want);
    }
    ScanResult one_call;
    one_call.scanner.step(text, 0, delimiter, one_call.checkpoints);
    check(one_call == want);

    check_row_walk(text, delimiter, want);
    return 0;
}
