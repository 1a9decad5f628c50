// Sorting inside one bucket: most-significant-digit radix sorts over the key bits that vary,
// relying on the entries arriving in ascending row order (the deal appends them that way), so a
// stable sort by key alone leaves equal keys in row order.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sort_internals.hpp"

namespace csv_core::sort {
namespace {

// Below this, insertion sort; above the radix limit, an in-place comparison sort so that a huge
// bucket never needs scratch space of its own size.
constexpr size_t kSmallBucket = 48;
constexpr size_t kRadixLimit = size_t{1} << 22;

// Orders as function objects, so that the sorts taking them inline the comparison.
constexpr auto number_less = [](const NumberEntry& a, const NumberEntry& b) {
    return a.key != b.key ? a.key < b.key : a.row < b.row;
};

template <class Entry, class Less>
void insertion_sort(Entry* first, size_t n, Less less) {
    for (size_t i = 1; i < n; ++i) {
        const Entry e = first[i];
        size_t j = i;
        for (; j > 0 && less(e, first[j - 1]); --j) first[j] = first[j - 1];
        first[j] = e;
    }
}

// Scratch space for at least `bytes` bytes; false when refused.
bool reserve(AnonMap& scratch, size_t bytes) {
    if (scratch.size() >= bytes) return true;
    scratch = AnonMap::make(std::max(bytes, scratch.size() * 2));
    return static_cast<bool>(scratch);
}

// Most-significant-digit radix sort of [a, a + n) by key, stable, with tmp as scratch space of n
// entries. Each step splits on the leading bits in which the keys differ, as many as the range
// is large (at most 11), so the narrow key range of a bucket is covered in a step or two and a
// run of one repeated key costs a single pass.
void number_radix(NumberEntry* a, NumberEntry* tmp, size_t n) {
    constexpr unsigned kMaxDigitBits = 11;
    std::array<uint32_t, (size_t{1} << kMaxDigitBits) + 1> starts;
    while (true) {
        if (n <= kSmallBucket) {
            insertion_sort(a, n, number_less);
            return;
        }
        uint64_t differ = 0;
        for (size_t i = 1; i < n; ++i) differ |= a[i].key ^ a[0].key;
        if (differ == 0) return;  // one key: the rows are in order already
        const auto high = static_cast<unsigned>(std::bit_width(differ));
        const unsigned bits =
            std::min({kMaxDigitBits, high, static_cast<unsigned>(std::bit_width(n)) - 1});
        const unsigned shift = high - bits;
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        const size_t radix = size_t{1} << bits;
        std::fill_n(starts.begin(), radix + 1, 0);
        for (size_t i = 0; i < n; ++i) ++starts[((a[i].key >> shift) & mask) + 1];
        for (size_t v = 0; v < radix; ++v) starts[v + 1] += starts[v];
        // starts[v] advances to the end of group v during the scatter; shifting restores it.
        for (size_t i = 0; i < n; ++i) tmp[starts[(a[i].key >> shift) & mask]++] = a[i];
        std::memcpy(a, tmp, n * sizeof(NumberEntry));
        for (size_t v = radix; v > 0; --v) starts[v] = starts[v - 1];
        starts[0] = 0;
        size_t largest = 0;
        for (size_t v = 0; v < radix; ++v) {
            const size_t count = starts[v + 1] - starts[v];
            if (count > starts[largest + 1] - starts[largest]) largest = v;
        }
        for (size_t v = 0; v < radix; ++v) {
            const size_t count = starts[v + 1] - starts[v];
            if (v != largest && count > 1) number_radix(a + starts[v], tmp, count);
        }
        // The largest group continues in this frame, which bounds the recursion depth.
        n = starts[largest + 1] - starts[largest];
        a += starts[largest];
    }
}

}  // namespace

bool sort_number_bucket(std::span<NumberEntry> entries, AnonMap& scratch) {
    const size_t n = entries.size();
    if (n <= kSmallBucket) {
        insertion_sort(entries.data(), n, number_less);
        return true;
    }
    if (n > kRadixLimit) {
        std::sort(entries.begin(), entries.end(), number_less);
        return true;
    }
    if (!reserve(scratch, n * sizeof(NumberEntry))) return false;
    number_radix(entries.data(), static_cast<NumberEntry*>(scratch.data()), n);
    return true;
}

namespace {

constexpr auto text_less = [](const TextEntry& a, const TextEntry& b) {
    if (a.w0 != b.w0) return a.w0 < b.w0;
    if (a.w1 != b.w1) return a.w1 < b.w1;
    return a.w2 < b.w2;
};

// Digits of a text entry's key, most significant first: the 16 key bytes, then the length mark.
constexpr unsigned kTextDigits = 17;

unsigned text_digit(const TextEntry& e, unsigned d) {
    if (d < 8) return static_cast<unsigned>(e.w0 >> (56 - 8 * d)) & 0xFF;
    if (d < 16) return static_cast<unsigned>(e.w1 >> (56 - 8 * (d - 8))) & 0xFF;
    return static_cast<unsigned>(e.w2 >> kMarkShift);
}

// The first digit at or after d on which some entry of [a, a + n) differs from a[0], or
// kTextDigits when they all have one key.
unsigned first_split(const TextEntry* a, size_t n, unsigned d) {
    uint64_t x0 = 0, x1 = 0, x2 = 0;
    for (size_t i = 1; i < n; ++i) {
        x0 |= a[i].w0 ^ a[0].w0;
        x1 |= a[i].w1 ^ a[0].w1;
        x2 |= (a[i].w2 ^ a[0].w2) >> kMarkShift;
    }
    unsigned first = kTextDigits;
    if (x0 != 0) {
        first = static_cast<unsigned>(__builtin_clzll(x0)) / 8;
    } else if (x1 != 0) {
        first = 8 + static_cast<unsigned>(__builtin_clzll(x1)) / 8;
    } else if (x2 != 0) {
        first = 16;
    }
    return std::max(first, d);
}

// Most-significant-digit radix sort of [a, a + n) from digit d on, stable (entries of equal key
// keep their order, which is row order), with tmp as scratch space of n entries. One pass finds
// the first digit that splits the range, so shared leading bytes and runs of one repeated text
// cost a single pass.
void text_radix(TextEntry* a, TextEntry* tmp, size_t n, unsigned d) {
    while (true) {
        if (n <= kSmallBucket) {
            insertion_sort(a, n, text_less);
            return;
        }
        d = first_split(a, n, d);
        if (d == kTextDigits) return;
        std::array<uint32_t, 256> counts{};
        for (size_t i = 0; i < n; ++i) ++counts[text_digit(a[i], d)];
        // Stable scatter into tmp, back into place, then each group from the next digit.
        std::array<uint32_t, 256> starts;
        uint32_t sum = 0;
        for (size_t v = 0; v < 256; ++v) {
            starts[v] = sum;
            sum += counts[v];
        }
        std::array<uint32_t, 256> next = starts;
        for (size_t i = 0; i < n; ++i) tmp[next[text_digit(a[i], d)]++] = a[i];
        std::memcpy(a, tmp, n * sizeof(TextEntry));
        size_t largest = 0;
        for (size_t v = 1; v < 256; ++v) {
            if (counts[v] > counts[largest]) largest = v;
        }
        for (size_t v = 0; v < 256; ++v) {
            if (v != largest && counts[v] > 1) text_radix(a + starts[v], tmp, counts[v], d + 1);
        }
        // The largest group continues in this frame.
        a += starts[largest];
        n = counts[largest];
        if (++d == kTextDigits) return;
    }
}

}  // namespace

bool sort_text_entries(std::span<TextEntry> entries, AnonMap& scratch) {
    const size_t n = entries.size();
    if (n <= kSmallBucket) {
        insertion_sort(entries.data(), n, text_less);
        return true;
    }
    if (n > kRadixLimit) {
        std::sort(entries.begin(), entries.end(), text_less);
        return true;
    }
    if (!reserve(scratch, n * sizeof(TextEntry))) return false;
    text_radix(entries.data(), static_cast<TextEntry*>(scratch.data()), n, 0);
    return true;
}

void find_tie_runs(std::span<const TextEntry> sorted, uint32_t base, uint64_t continues,
                   std::vector<TieRun>& out) {
    const size_t n = sorted.size();
    const auto goes_on = [&](const TextEntry& e) { return (e.w2 >> kMarkShift) == continues; };
    for (size_t i = 0; i < n;) {
        if (!goes_on(sorted[i])) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < n && sorted[j].w0 == sorted[i].w0 && sorted[j].w1 == sorted[i].w1 &&
               goes_on(sorted[j]))
            ++j;
        if (j - i >= 2)
            out.push_back({static_cast<uint32_t>(base + i), static_cast<uint32_t>(j - i)});
        i = j;
    }
}

}  // namespace csv_core::sort
