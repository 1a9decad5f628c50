// Text sort keys: the common prefix of the sample, prefix classes, 16-byte entries with their
// length marks, and the splitters.

#include <algorithm>
#include <cstring>

#include "sort_internals.hpp"

namespace csv_core::sort {
namespace {

uint64_t load_big_endian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

size_t common_length(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

TextKeys TextKeys::build(std::vector<std::string> samples, size_t buckets, bool descending) {
    TextKeys keys;
    keys.descending = descending;
    if (samples.size() >= 2) {
        std::string_view prefix = samples[0];
        for (size_t i = 1; i < samples.size() && !prefix.empty(); ++i)
            prefix = prefix.substr(0, common_length(prefix, samples[i]));
        keys.prefix = prefix;
    }
    // Every sampled text starts with the prefix: all candidates are of class 1.
    std::vector<std::array<uint64_t, 3>> candidates;
    candidates.reserve(samples.size());
    for (const std::string& text : samples) {
        const TextEntry e = keys.entry(text, 1, 0, 0);
        candidates.push_back({keys.stored_class(1), e.w0, e.w1});
    }
    std::sort(candidates.begin(), candidates.end());
    keys.splitters = pick_splitters(candidates, buckets);
    std::vector<uint64_t> firsts;
    for (const auto& s : keys.splitters) {
        keys.bounds.push_back(Wide{s[1]} << 64 | s[2]);
        firsts.push_back(s[1]);
    }
    keys.table = SplitterTable(firsts);
    return keys;
}

uint8_t TextKeys::prefix_class(std::string_view folded) const {
    if (folded.starts_with(prefix)) return 1;
    const size_t n = std::min(folded.size(), prefix.size());
    const int c = std::memcmp(folded.data(), prefix.data(), n);
    // Equal over the common length: the text is the shorter one, a proper prefix of the prefix.
    return c > 0 ? 2 : 0;
}

TextEntry TextKeys::entry(std::string_view folded, uint8_t cls, uint64_t depth,
                          uint64_t row) const {
    const uint64_t offset = (cls == 1 ? prefix.size() : 0) + 16 * depth;
    const uint64_t remaining = folded.size() > offset ? folded.size() - offset : 0;
    const auto* at = reinterpret_cast<const uint8_t*>(folded.data()) + offset;
    TextEntry e;
    uint64_t mark;
    if (remaining >= 16) {
        e.w0 = load_big_endian(at);
        e.w1 = load_big_endian(at + 8);
        mark = remaining == 16 ? 16 : 17;
    } else {
        uint8_t padded[16] = {};
        if (remaining > 0) std::memcpy(padded, at, remaining);
        e.w0 = load_big_endian(padded);
        e.w1 = load_big_endian(padded + 8);
        mark = remaining;
    }
    if (descending) {
        e.w0 = ~e.w0;
        e.w1 = ~e.w1;
        mark ^= 31;
    }
    e.w2 = (mark << kMarkShift) | row;
    return e;
}

size_t TextKeys::bucket_of(uint8_t stored, uint64_t w0, uint64_t w1) const {
    // All splitters are of class 1: below them all for class 0, above them all for class 2.
    if (stored != 1) return stored == 0 ? 0 : splitters.size();
    const auto [first, last] = table.range(w0);
    return first + count_at_most(bounds.data() + first, last - first, Wide{w0} << 64 | w1);
}

}  // namespace csv_core::sort
