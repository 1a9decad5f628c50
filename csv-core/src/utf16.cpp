#include "csv_core/utf16.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "cpu_features.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define TARNIX_UTF16_X86 1
#else
#define TARNIX_UTF16_X86 0
#endif

// Layout. A portable loop reads one code unit at a time. On x86-64 with AVX2, blocks of sixteen
// units take one of two vector steps when they can: all ASCII (one byte each, a pack), or all
// below U+0800 (one or two bytes each, written as pairs and closed up by a byte shuffle chosen
// from a table by which units need two bytes). Any other block (a surrogate or a unit of three
// UTF-8 bytes in it) goes through the portable loop.

namespace csv_core::utf16 {
namespace {

constexpr uint32_t kReplacementChar = 0xFFFD;

uint32_t unit_at(const uint8_t* p, ByteOrder order) {
    return order == ByteOrder::Little ? (uint32_t{p[1]} << 8) | p[0] : (uint32_t{p[0]} << 8) | p[1];
}

uint8_t* put(uint32_t cp, uint8_t* o) {
    if (cp < 0x80) {
        *o++ = static_cast<uint8_t>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<uint8_t>(0xC0 | (cp >> 6));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<uint8_t>(0xE0 | (cp >> 12));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
    return o;
}

bool is_high(uint32_t u) {
    return u - 0xD800 < 0x400;
}
bool is_low(uint32_t u) {
    return u - 0xDC00 < 0x400;
}

// Where a transcoding stands: next input byte, next output byte.
struct Cursor {
    size_t i;
    uint8_t* o;
};

// Reads units from `at` until the input reaches `stop` (or the end); returns where it stopped,
// which may be past `stop` by one unit of a pair, or before it when the input ends in a high
// surrogate or lone byte that a later call will complete.
Cursor scalar_units(const uint8_t* in, size_t n, ByteOrder order, bool last, Cursor at,
                    size_t stop) {
    size_t i = at.i;
    uint8_t* o = at.o;
    while (i < stop && n - i >= 2) {
        const uint32_t u = unit_at(in + i, order);
        if (!is_high(u)) {
            o = put(is_low(u) ? kReplacementChar : u, o);
            i += 2;
            continue;
        }
        if (n - i < 4) {
            if (!last) return {i, o};
            o = put(kReplacementChar, o);
            i += 2;
            continue;
        }
        const uint32_t next = unit_at(in + i + 2, order);
        if (is_low(next)) {
            o = put(0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00), o);
            i += 4;
        } else {
            o = put(kReplacementChar, o);
            i += 2;
        }
    }
    if (i < stop && n - i == 1 && last) {
        o = put(kReplacementChar, o);
        i += 1;
    }
    return {i, o};
}

#if TARNIX_UTF16_X86

// For each set of units needing two bytes (bit k: unit k of eight), the shuffle that closes up
// the pairs [first byte, continuation] of eight units into their UTF-8 bytes, and its length.
struct Compaction {
    std::array<uint8_t, 16> shuffle;
    uint8_t length;
};

constexpr std::array<Compaction, 256> kCompactions = [] {
    std::array<Compaction, 256> t{};
    for (uint32_t mask = 0; mask < 256; ++mask) {
        Compaction c{};
        uint8_t k = 0;
        for (uint8_t unit = 0; unit < 8; ++unit) {
            c.shuffle[k++] = static_cast<uint8_t>(2 * unit);
            if ((mask >> unit) & 1) c.shuffle[k++] = static_cast<uint8_t>(2 * unit + 1);
        }
        c.length = k;
        for (; k < 16; ++k) c.shuffle[k] = 0x80;
        t[mask] = c;
    }
    return t;
}();

// Eight units all below U+0800 written as UTF-8 at `o`; returns the bytes written (16 stored).
[[gnu::target("avx2"), gnu::always_inline]] inline size_t eight_below_800(__m128i u, uint8_t* o) {
    const __m128i two = _mm_cmpgt_epi16(u, _mm_set1_epi16(0x7F));
    // Each unit's pair: the lead byte (or the ASCII byte) low, the continuation high.
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
    const __m128i cont = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i first = _mm_blendv_epi8(u, lead, two);
    const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(cont, 8));
    const auto mask =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128())));
    const Compaction& c = kCompactions[mask];
    const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.shuffle.data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(pairs, shuffle));
    return c.length;
}

[[gnu::target("avx2")]] Step to_utf8_avx2(const uint8_t* in, size_t n, ByteOrder order, bool last,
                                          uint8_t* out) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i not_ascii = _mm256_set1_epi16(static_cast<int16_t>(0xFF80));
    const __m256i not_two = _mm256_set1_epi16(static_cast<int16_t>(0xF800));
    const bool big = order == ByteOrder::Big;
    size_t i = 0;
    uint8_t* o = out;
    while (n - i >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (big) v = _mm256_shuffle_epi8(v, swap);
        if (_mm256_testz_si256(v, not_ascii)) {
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
            i += 32;
            o += 16;
        } else if (_mm256_testz_si256(v, not_two)) {
            o += eight_below_800(_mm256_castsi256_si128(v), o);
            o += eight_below_800(_mm256_extracti128_si256(v, 1), o);
            i += 32;
        } else {
            const Cursor c = scalar_units(in, n, order, last, {i, o}, i + 32);
            if (c.i == i) return {i, static_cast<size_t>(o - out)};
            i = c.i;
            o = c.o;
        }
    }
    const Cursor c = scalar_units(in, n, order, last, {i, o}, n);
    return {c.i, static_cast<size_t>(c.o - out)};
}

#endif

}  // namespace

std::optional<ByteOrder> byte_order_mark(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return ByteOrder::Little;
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return ByteOrder::Big;
    return std::nullopt;
}

Step to_utf8(std::span<const uint8_t> in, ByteOrder order, bool last, uint8_t* out) {
#if TARNIX_UTF16_X86
    static const bool avx2 = csv_core::detail::cpu_features().avx2;
    if (avx2) return to_utf8_avx2(in.data(), in.size(), order, last, out);
#endif
    return detail::to_utf8_scalar(in, order, last, out);
}

namespace detail {

Step to_utf8_scalar(std::span<const uint8_t> in, ByteOrder order, bool last, uint8_t* out) {
    const Cursor c = scalar_units(in.data(), in.size(), order, last, {0, out}, in.size());
    return {c.i, static_cast<size_t>(c.o - out)};
}

}  // namespace detail
}  // namespace csv_core::utf16
