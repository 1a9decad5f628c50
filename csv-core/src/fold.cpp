#include "csv_core/fold.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <bit>
#include <cstring>

#include "cpu_features.hpp"
#include "csv_core/check.hpp"
#include "csv_core/text_encoding.hpp"
#include "csv_core/utf8.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define TARNIX_FOLD_X86 1
#else
#define TARNIX_FOLD_X86 0
#endif

// Layout of the fold. fold_unit decodes one unit (a valid UTF-8 sequence, or a single byte read as
// Windows-1252) and writes its folded bytes: U+0080-U+017F from a table built at
// compile time, everything above through ICU with a small per-thread cache. The drivers pick the
// widest path the CPU has: with AVX-512 VBMI2, 64-byte blocks of ASCII, Latin letters and combining
// marks fold entirely in registers (table lookups and a compress); otherwise, and for blocks
// holding anything else, ASCII runs are lower-cased a vector at a time and the other units go
// through fold_unit one by one.

namespace csv_core::fold {
namespace {

// Up to three output bytes and their count, packed as b0 | b1 << 8 | b2 << 16 | len << 24.
using Packed = uint32_t;

constexpr Packed pack1(uint8_t a) {
    return Packed{a} | (Packed{1} << 24);
}
constexpr Packed pack2(uint8_t a, uint8_t b) {
    return Packed{a} | (Packed{b} << 8) | (Packed{2} << 24);
}
// A code point below U+0800 as UTF-8.
constexpr Packed pack_utf8(uint32_t cp) {
    return cp < 0x80 ? pack1(static_cast<uint8_t>(cp))
                     : pack2(static_cast<uint8_t>(0xC0 | (cp >> 6)),
                             static_cast<uint8_t>(0x80 | (cp & 0x3F)));
}

struct LetterRange {
    uint32_t first;
    uint32_t last;
    char letter;
};

// Latin Extended-A letters without their marks ('?' entries are the two-letter ligatures).
constexpr std::array<LetterRange, 22> kExtendedA{{
    {0x100, 0x105, 'a'}, {0x106, 0x10D, 'c'}, {0x10E, 0x111, 'd'}, {0x112, 0x11B, 'e'},
    {0x11C, 0x123, 'g'}, {0x124, 0x127, 'h'}, {0x128, 0x131, 'i'}, {0x132, 0x133, '?'},
    {0x134, 0x135, 'j'}, {0x136, 0x138, 'k'}, {0x139, 0x142, 'l'}, {0x143, 0x14B, 'n'},
    {0x14C, 0x151, 'o'}, {0x152, 0x153, '?'}, {0x154, 0x159, 'r'}, {0x15A, 0x161, 's'},
    {0x162, 0x167, 't'}, {0x168, 0x173, 'u'}, {0x174, 0x175, 'w'}, {0x176, 0x178, 'y'},
    {0x179, 0x17E, 'z'}, {0x17F, 0x17F, 's'},
}};

// U+00C0-U+00FF without their marks; '?' entries are handled one by one.
constexpr std::string_view kLatin1Letters =
    "aaaaaa?ceeeeiiiidnooooo?ouuuuy??"
    "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";

constexpr Packed fold_latin(uint32_t cp) {
    if (cp < 0xC0) return pack_utf8(cp);  // no case in U+0080-U+00BF
    switch (cp) {
        case 0xC6:
        case 0xE6:
            return pack2('a', 'e');
        case 0xDF:
            return pack2('s', 's');
        case 0xD7:
        case 0xF7:
        case 0xFE:
            return pack_utf8(cp);
        case 0xDE:
            return pack_utf8(0xFE);
        case 0x132:
        case 0x133:
            return pack2('i', 'j');
        case 0x152:
        case 0x153:
            return pack2('o', 'e');
        default:
            break;
    }
    if (cp < 0x100) return pack1(static_cast<uint8_t>(kLatin1Letters[cp - 0xC0]));
    for (const LetterRange& r : kExtendedA) {
        if (cp >= r.first && cp <= r.last) return pack1(static_cast<uint8_t>(r.letter));
    }
    return 0;
}

// Folded form of U+0080-U+017F, indexed by code point - 0x80.
constexpr std::array<Packed, 0x100> kLatin = [] {
    std::array<Packed, 0x100> t{};
    for (uint32_t cp = 0x80; cp < 0x180; ++cp) t[cp - 0x80] = fold_latin(cp);
    return t;
}();

// Windows-1252 characters above U+017F, written in UTF-8. None of them has a lower-case form
// (ƒ, the modifier letters and the punctuation of 0x80-0x9F), so each folds to itself.
constexpr Packed pack_own_utf8(uint32_t cp) {
    if (cp < 0x800) return pack_utf8(cp);
    return Packed{static_cast<uint8_t>(0xE0 | (cp >> 12))} |
           (Packed{static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F))} << 8) |
           (Packed{static_cast<uint8_t>(0x80 | (cp & 0x3F))} << 16) | (Packed{3} << 24);
}

// Folded form of a lone byte 0x80-0xFF read as Windows-1252, indexed by byte - 0x80: the same
// bytes as the character typed in UTF-8 folds to.
constexpr std::array<Packed, 0x80> kSingle = [] {
    std::array<Packed, 0x80> t{};
    for (uint32_t b = 0x80; b < 0x100; ++b) {
        const uint32_t cp = windows1252_char(static_cast<uint8_t>(b));
        t[b - 0x80] = cp < 0x180 ? kLatin[cp - 0x80] : pack_own_utf8(cp);
    }
    return t;
}();

// ---- ICU lower-casing with a per-thread cache ----

struct IcuEntry {
    uint32_t cp;  // 0: empty (ASCII never gets here)
    uint8_t len;
    uint8_t bytes[11];
};
constexpr size_t kIcuSlots = 512;
thread_local IcuEntry t_icu_cache[kIcuSlots];

// Writes the UTF-8 form of the full lower-case mapping of `cp` to `out` (room for 11 bytes);
// returns its length, or 0 when it does not fit (then the caller keeps `cp` as it is).
size_t icu_lower(uint32_t cp, uint8_t* out) {
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, cp);
    UChar lower[8];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t lower_len = u_strToLower(lower, 8, src, src_len, "", &error);
    if (U_FAILURE(error) || lower_len > 8) return 0;
    int32_t read = 0;
    int32_t written = 0;
    while (read < lower_len) {
        UChar32 c = 0;
        U16_NEXT(lower, read, lower_len, c);
        if (written + U8_LENGTH(c) > 11) return 0;
        U8_APPEND_UNSAFE(out, written, c);
    }
    return static_cast<size_t>(written);
}

const IcuEntry& lower_cached(uint32_t cp) {
    IcuEntry& slot = t_icu_cache[(cp * 2654435761u) >> 23];
    if (slot.cp != cp) {
        size_t len = icu_lower(cp, slot.bytes);
        if (len == 0) {
            int32_t written = 0;
            U8_APPEND_UNSAFE(slot.bytes, written, cp);
            len = static_cast<size_t>(written);
        }
        slot.len = static_cast<uint8_t>(len);
        slot.cp = cp;
    }
    return slot;
}
static_assert(kIcuSlots == size_t{1} << (32 - 23));

// ---- one unit ----

template <bool kDrop>
[[gnu::always_inline]] inline void put(Packed p, uint8_t*& o, uint8_t drop) {
    const uint32_t len = p >> 24;
    if constexpr (!kDrop) {
        std::memcpy(o, &p, 4);  // the caller's slack covers the unused bytes
        o += len;
    } else {
        for (uint32_t k = 0; k < len; ++k) {
            const auto b = static_cast<uint8_t>(p >> (8 * k));
            if (b != drop) *o++ = b;
        }
    }
}

template <bool kDrop>
void put_code_point(uint32_t cp, uint8_t*& o, uint8_t drop) {
    if (cp < 0x180) {
        put<kDrop>(kLatin[cp - 0x80], o, drop);
    } else if (cp - 0x300 < 0x70) {
        // combining mark: dropped
    } else if (cp == 0x1E9E) {
        put<kDrop>(pack2('s', 's'), o, drop);
    } else {
        const IcuEntry& e = lower_cached(cp);
        for (uint32_t k = 0; k < e.len; ++k) {
            if (!kDrop || e.bytes[k] != drop) *o++ = e.bytes[k];
        }
    }
}

// Folds the unit starting at in[i], whose first byte is not ASCII; returns the index after it.
template <bool kDrop>
size_t fold_unit(const uint8_t* in, size_t n, size_t i, uint8_t*& o, uint8_t drop) {
    const utf8::Decoded d = utf8::decode(in + i, n - i);
    if (d.ok) {
        put_code_point<kDrop>(d.code_point, o, drop);
        return i + d.length;
    }
    put<kDrop>(kSingle[in[i] - 0x80], o, drop);
    return i + 1;
}

// ---- drivers ----

// Where a fold stands: next input byte, next output byte.
struct Cursor {
    size_t i;
    uint8_t* o;
};

[[gnu::always_inline]] inline uint8_t ascii_lower(uint8_t b) {
    return static_cast<uint8_t>(static_cast<uint32_t>(b - 'A') < 26u ? b + 0x20 : b);
}

// Folds byte by byte every unit that starts before `stop`.
template <bool kDrop>
[[gnu::noinline]] Cursor fold_units(const uint8_t* in, size_t n, Cursor at, size_t stop,
                                    uint8_t drop) {
    size_t i = at.i;
    uint8_t* o = at.o;
    while (i < stop) {
        const uint8_t b = in[i];
        if (b < 0x80) {
            const uint8_t c = ascii_lower(b);
            if (!kDrop || c != drop) *o++ = c;
            ++i;
        } else {
            i = fold_unit<kDrop>(in, n, i, o, drop);
        }
    }
    return {i, o};
}

template <bool kDrop>
size_t fold_scalar(const uint8_t* in, size_t n, uint8_t* out, uint8_t drop) {
    return static_cast<size_t>(fold_units<kDrop>(in, n, {0, out}, n, drop).o - out);
}

#if TARNIX_FOLD_X86

// The unit at in[i] when it is a Latin-1 / Latin Extended-A letter (lead C3-C5), the common case
// of European text; false leaves it to fold_units.
template <bool kDrop>
[[gnu::always_inline]] inline bool fold_latin_pair(const uint8_t* in, size_t n, size_t& i,
                                                   uint8_t*& o, uint8_t drop) {
    const uint32_t lead = in[i];
    if (lead - 0xC3 > 2 || n - i < 2 || !utf8::is_continuation(in[i + 1])) return false;
    put<kDrop>(kLatin[((lead - 0xC2) << 6) | (in[i + 1] & 0x3Fu)], o, drop);
    i += 2;
    return true;
}

// Past the byte at `i` that stopped a vector step: a dropped ASCII byte, or one non-ASCII
// character, folded by the Latin pair table or else the general path.
template <bool kDrop>
[[gnu::always_inline]] inline void fold_stopped(const uint8_t* in, size_t n, size_t& i, uint8_t*& o,
                                                uint8_t drop) {
    if (in[i] < 0x80) {
        ++i;  // a dropped ASCII byte
    } else if (!fold_latin_pair<kDrop>(in, n, i, o, drop)) {
        const Cursor c = fold_units<kDrop>(in, n, {i, o}, i + 1, drop);
        i = c.i;
        o = c.o;
    }
}

template <bool kDrop>
[[gnu::target("avx2,bmi")]] size_t fold_avx2(const uint8_t* in, size_t n, uint8_t* out,
                                             uint8_t drop) {
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(0x80 + 25));
    const __m256i to_lower = _mm256_set1_epi8(0x20);
    const __m256i dropped = _mm256_set1_epi8(static_cast<char>(drop));
    uint8_t* o = out;
    size_t i = 0;
    while (n - i >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        // After the bias 'A'..'Z' are the 26 smallest signed values: all others compare greater.
        const __m256i not_upper = _mm256_cmpgt_epi8(_mm256_add_epi8(v, bias), limit);
        const __m256i lowered = _mm256_add_epi8(v, _mm256_andnot_si256(not_upper, to_lower));
        auto stop = static_cast<uint32_t>(_mm256_movemask_epi8(v));
        if constexpr (kDrop) {
            stop |=
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lowered, dropped)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), lowered);
        if (stop == 0) {
            i += 32;
            o += 32;
            continue;
        }
        const auto k = static_cast<size_t>(std::countr_zero(stop));
        i += k;
        o += k;
        fold_stopped<kDrop>(in, n, i, o, drop);
    }
    return static_cast<size_t>(fold_units<kDrop>(in, n, {i, o}, n, drop).o - out);
}

template <bool kDrop>
[[gnu::target("avx512f,avx512bw,bmi,bmi2")]] size_t fold_avx512(const uint8_t* in, size_t n,
                                                                uint8_t* out, uint8_t drop) {
    const __m512i a = _mm512_set1_epi8('A');
    const __m512i span = _mm512_set1_epi8(25);
    const __m512i to_lower = _mm512_set1_epi8(0x20);
    const __m512i dropped = _mm512_set1_epi8(static_cast<char>(drop));
    uint8_t* o = out;
    size_t i = 0;
    while (i < n) {
        const size_t left = n - i;
        const __mmask64 valid = left >= 64 ? ~__mmask64{0} : _bzhi_u64(~uint64_t{0}, left);
        const __m512i v = _mm512_maskz_loadu_epi8(valid, in + i);
        const __mmask64 upper = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, a), span);
        const __m512i lowered = _mm512_mask_add_epi8(v, upper, v, to_lower);
        __mmask64 stop = _mm512_movepi8_mask(v);
        if constexpr (kDrop) stop |= _mm512_cmpeq_epi8_mask(lowered, dropped) & valid;
        _mm512_storeu_si512(o, lowered);
        if (stop == 0) {
            const size_t step = left >= 64 ? 64 : left;
            i += step;
            o += step;
            continue;
        }
        const auto k = static_cast<size_t>(_tzcnt_u64(stop));
        i += k;
        o += k;
        fold_stopped<kDrop>(in, n, i, o, drop);
    }
    return static_cast<size_t>(o - out);
}

// First and second folded byte of U+0080-U+017F (second 0 when there is one byte), indexed by
// code point - 0x80, which for lead bytes C2-C5 is ((lead - 0xC2) << 6) | (continuation & 0x3F).
alignas(64) constexpr std::array<uint8_t, 0x100> kLatinFirst = [] {
    std::array<uint8_t, 0x100> t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = static_cast<uint8_t>(kLatin[k]);
    return t;
}();
alignas(64) constexpr std::array<uint8_t, 0x100> kLatinSecond = [] {
    std::array<uint8_t, 0x100> t{};
    for (size_t k = 0; k < t.size(); ++k) {
        t[k] = (kLatin[k] >> 24) == 2 ? static_cast<uint8_t>(kLatin[k] >> 8) : 0;
    }
    return t;
}();
// The block fold relies on every entry having one or two bytes, the second never 0.
static_assert([] {
    for (Packed p : kLatin) {
        const uint32_t len = p >> 24;
        if (len < 1 || len > 2 || (len == 2 && ((p >> 8) & 0xFF) == 0)) return false;
    }
    return true;
}());

// Byte shuffles: byte k takes byte k - 1 (byte 0 takes byte 0), or byte k + 1 (byte 63 takes
// byte 0).
alignas(64) constexpr std::array<uint8_t, 64> kPrevIndex = [] {
    std::array<uint8_t, 64> t{};
    for (size_t k = 1; k < 64; ++k) t[k] = static_cast<uint8_t>(k - 1);
    return t;
}();
alignas(64) constexpr std::array<uint8_t, 64> kNextIndex = [] {
    std::array<uint8_t, 64> t{};
    for (size_t k = 0; k < 63; ++k) t[k] = static_cast<uint8_t>(k + 1);
    return t;
}();

#define TARNIX_VBMI2_TARGET "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"

// Byte k of the result is table[idx[k]] for a 256-byte table held in four registers.
[[gnu::target(TARNIX_VBMI2_TARGET), gnu::always_inline]] inline __m512i lookup256(
    const __m512i t[4], __m512i idx) {
    const __m512i low = _mm512_permutex2var_epi8(t[0], idx, t[1]);
    const __m512i high = _mm512_permutex2var_epi8(t[2], idx, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(idx), low, high);
}

// Folds whole 64-byte blocks of ASCII, Latin-1 / Latin Extended-A letters (lead bytes C2-C5) and
// combining marks (CC 80 - CD AF) in registers: every byte gets its output byte in place, a
// compress closes the gaps. Stops at the end or before a block holding anything else.
template <bool kDrop>
[[gnu::target(TARNIX_VBMI2_TARGET), gnu::noinline]] Cursor fold_blocks_vbmi2(const uint8_t* in,
                                                                             size_t n, Cursor at,
                                                                             uint8_t drop) {
    __m512i first[4];
    __m512i second[4];
    for (size_t k = 0; k < 4; ++k) {
        first[k] = _mm512_load_si512(kLatinFirst.data() + 64 * k);
        second[k] = _mm512_load_si512(kLatinSecond.data() + 64 * k);
    }
    __m512i prev_index = _mm512_load_si512(kPrevIndex.data());
    __m512i next_index = _mm512_load_si512(kNextIndex.data());
    __m512i upper_a = _mm512_set1_epi8('A');
    __m512i letters = _mm512_set1_epi8(25);
    __m512i to_lower = _mm512_set1_epi8(0x20);
    __m512i c2 = _mm512_set1_epi8(static_cast<char>(0xC2));
    __m512i cc = _mm512_set1_epi8(static_cast<char>(0xCC));
    __m512i x80 = _mm512_set1_epi8(static_cast<char>(0x80));
    __m512i low6 = _mm512_set1_epi8(0x3F);
    __m512i ones = _mm512_set1_epi8(1);
    __m512i three = _mm512_set1_epi8(3);
    __m512i top2 = _mm512_set1_epi8(static_cast<char>(0xC0));
    __m512i dropped = _mm512_set1_epi8(static_cast<char>(drop));
    // Opaque to the compiler, so it keeps the constants in registers rather than rebuilding them
    // with broadcasts inside the loop.
    asm(""
        : "+v"(prev_index), "+v"(next_index), "+v"(upper_a), "+v"(letters), "+v"(to_lower),
          "+v"(c2), "+v"(cc), "+v"(x80), "+v"(low6), "+v"(ones), "+v"(three), "+v"(top2),
          "+v"(dropped));
    constexpr __mmask64 kAll = ~__mmask64{0};
    size_t i = at.i;
    uint8_t* o = at.o;
    while (i < n) {
        const size_t left = n - i;
        // A sequence cut by the block's end goes to the next block whole. Found with a plain
        // load, so the next block's address does not wait for this block's vector work.
        const size_t len = left > 64 ? 64 - size_t{in[i + 63] >= 0xC0} : left;
        const __mmask64 valid = _bzhi_u64(kAll, static_cast<unsigned>(len));
        const __m512i v = _mm512_maskz_loadu_epi8(valid, in + i);
        const __m512i lowered = _mm512_mask_add_epi8(
            v, _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, upper_a), letters), v, to_lower);
        const __mmask64 high = _mm512_movepi8_mask(v);
        const __mmask64 tails = _mm512_mask_cmple_epu8_mask(valid, _mm512_sub_epi8(v, x80), low6);
        const __mmask64 latin_lead =
            _mm512_mask_cmple_epu8_mask(valid, _mm512_sub_epi8(v, c2), three);
        const __mmask64 mark_lead =
            _mm512_mask_cmple_epu8_mask(valid, _mm512_sub_epi8(v, cc), ones);
        const __mmask64 lead = latin_lead | mark_lead;
        // Every lead followed by a continuation, every continuation after a lead, no other
        // non-ASCII byte; a lead in the last position of a short block has no continuation.
        if ((lead << 1) != tails || (lead >> 63) != 0 || (high & ~tails & ~lead) != 0) break;
        // Combining marks end at CD AF (U+036F).
        if (mark_lead != 0) {
            const __mmask64 cd_lead = _mm512_mask_cmpeq_epi8_mask(
                mark_lead, v, _mm512_set1_epi8(static_cast<char>(0xCD)));
            if (_mm512_mask_cmpgt_epu8_mask(cd_lead << 1, v,
                                            _mm512_set1_epi8(static_cast<char>(0xAF))) != 0) {
                break;
            }
        }
        // Each continuation finds its code point - 0x80 from the byte before it.
        const __m512i prev = _mm512_maskz_permutexvar_epi8(kAll, prev_index, v);
        const __m512i row = _mm512_and_si512(_mm512_sub_epi8(prev, c2), three);
        const __m512i idx = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(row, 6), top2),
                                            _mm512_and_si512(v, low6));
        const __m512i one = lookup256(first, idx);
        const __m512i two = lookup256(second, idx);
        const __mmask64 latin_tail = latin_lead << 1;
        const __mmask64 pair = _mm512_mask_test_epi8_mask(latin_tail, two, two);
        // One-byte results sit on the continuation; two-byte results put their first byte on the
        // lead and their second on the continuation. Combining marks keep neither byte.
        __m512i folded = _mm512_mask_mov_epi8(lowered, latin_tail, one);
        folded = _mm512_mask_mov_epi8(folded, pair, two);
        folded = _mm512_mask_mov_epi8(folded, pair >> 1,
                                      _mm512_maskz_permutexvar_epi8(kAll, next_index, one));
        __mmask64 keep = (valid & ~high) | latin_tail | (pair >> 1);
        if constexpr (kDrop) keep &= ~_mm512_cmpeq_epi8_mask(folded, dropped);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, folded));
        i += len;
        o += _mm_popcnt_u64(keep);
    }
    return {i, o};
}

template <bool kDrop>
size_t fold_vbmi2(const uint8_t* in, size_t n, uint8_t* out, uint8_t drop) {
    Cursor at{0, out};
    while (true) {
        at = fold_blocks_vbmi2<kDrop>(in, n, at, drop);
        if (at.i >= n) break;
        at = fold_units<kDrop>(in, n, at, std::min(at.i + 64, n), drop);
    }
    return static_cast<size_t>(at.o - out);
}

#endif

// ---- substring search ----

// How common each byte is in folded text, roughly (higher is more common): the search tests two
// needle bytes at once, the two rarest, so few places get a full comparison.
constexpr std::array<uint8_t, 256> kCommon = [] {
    std::array<uint8_t, 256> t{};
    for (auto& c : t) c = 40;
    for (int b = 0x80; b < 0xC0; ++b) t[b] = 150;  // continuation bytes
    t[0xC3] = 220;
    t[0xC5] = 120;
    for (int b = '0'; b <= '9'; ++b) t[b] = 200;
    const std::string_view ranked = "etaoinsrludcmpvgfbhqyxjkwz";  // most common first
    for (size_t k = 0; k < ranked.size(); ++k) {
        t[static_cast<uint8_t>(ranked[k])] = static_cast<uint8_t>(250 - 6 * k);
    }
    t[' '] = 255;
    t[','] = 230;
    t['\n'] = 180;
    t['.'] = 180;
    t['-'] = 170;
    t['"'] = 120;
    return t;
}();

// Two distinct positions of a needle (m >= 2) holding its rarest bytes.
struct Anchors {
    size_t a;
    size_t b;
};

Anchors pick_anchors(const uint8_t* nd, size_t m) {
    size_t a = 0;
    for (size_t k = 1; k < m; ++k) {
        if (kCommon[nd[k]] < kCommon[nd[a]]) a = k;
    }
    size_t b = a == 0 ? 1 : 0;
    for (size_t k = 0; k < m; ++k) {
        if (k != a && kCommon[nd[k]] < kCommon[nd[b]]) b = k;
    }
    return {a, b};
}

constexpr size_t kNone = std::string_view::npos;

#if TARNIX_FOLD_X86

// First start in [from, n - m] of the needle (m >= 2, from <= n - m), or kNone.
[[gnu::target("avx2,bmi")]] size_t find_avx2(const uint8_t* h, size_t n, const uint8_t* nd,
                                             size_t m, size_t from, Anchors at) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(nd[at.a]));
    const __m256i second = _mm256_set1_epi8(static_cast<char>(nd[at.b]));
    const size_t last = n - m;
    size_t i = from;
    for (; i <= last && last - i >= 31; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + at.a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + at.b));
        auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(x, first), _mm256_cmpeq_epi8(y, second))));
        while (bits != 0) {
            const size_t pos = i + static_cast<size_t>(std::countr_zero(bits));
            if (std::memcmp(h + pos, nd, m) == 0) return pos;
            bits &= bits - 1;
        }
    }
    for (; i <= last; ++i) {
        if (h[i + at.a] == nd[at.a] && h[i + at.b] == nd[at.b] && std::memcmp(h + i, nd, m) == 0) {
            return i;
        }
    }
    return kNone;
}

[[gnu::noinline]] bool same_bytes(const uint8_t* a, const uint8_t* b, size_t m) {
    return std::memcmp(a, b, m) == 0;
}

// kShort: the needle has at most 64 bytes and is compared in one register, so the loop makes no
// calls and keeps everything in registers.
// kShort: the needle has at most 64 bytes and is compared in one register, so the loop makes no
// calls and keeps everything in registers.
template <bool kShort>
[[gnu::target("avx512f,avx512bw,bmi,bmi2")]] size_t find_avx512_with(const uint8_t* h, size_t n,
                                                                     const uint8_t* nd, size_t m,
                                                                     size_t from, Anchors at) {
    const __m512i first = _mm512_set1_epi8(static_cast<char>(nd[at.a]));
    const __m512i second = _mm512_set1_epi8(static_cast<char>(nd[at.b]));
    const __mmask64 whole = m >= 64 ? ~__mmask64{0} : _bzhi_u64(~uint64_t{0}, m);
    const __m512i pattern = _mm512_maskz_loadu_epi8(whole, nd);
    const uint8_t* ha = h + at.a;
    const uint8_t* hb = h + at.b;
    const size_t last = n - m;
    for (size_t i = from; i <= last; i += 64) {
        const size_t left = last - i + 1;
        const __mmask64 valid = left >= 64 ? ~__mmask64{0} : _bzhi_u64(~uint64_t{0}, left);
        const __m512i x = _mm512_maskz_loadu_epi8(valid, ha + i);
        const __m512i y = _mm512_maskz_loadu_epi8(valid, hb + i);
        uint64_t bits =
            _mm512_mask_cmpeq_epi8_mask(_mm512_mask_cmpeq_epi8_mask(valid, x, first), y, second);
        while (bits != 0) {
            const size_t pos = i + _tzcnt_u64(bits);
            bool equal = false;
            if constexpr (kShort) {
                equal = _mm512_mask_cmpneq_epi8_mask(whole, _mm512_maskz_loadu_epi8(whole, h + pos),
                                                     pattern) == 0;
            } else {
                equal = same_bytes(h + pos, nd, m);
            }
            if (equal) return pos;
            bits &= bits - 1;
        }
    }
    return kNone;
}

[[gnu::target("avx512f,avx512bw,bmi,bmi2")]] size_t find_avx512(const uint8_t* h, size_t n,
                                                                const uint8_t* nd, size_t m,
                                                                size_t from, Anchors at) {
    return m <= 64 ? find_avx512_with<true>(h, n, nd, m, from, at)
                   : find_avx512_with<false>(h, n, nd, m, from, at);
}

#endif

using detail::Level;

Level detect_level() {
#if TARNIX_FOLD_X86
    const csv_core::detail::CpuFeatures& cpu = csv_core::detail::cpu_features();
    const bool avx2 = cpu.avx2 && cpu.bmi;
    if (avx2 && cpu.avx512f && cpu.avx512bw && cpu.bmi2) {
        if (cpu.avx512vbmi && cpu.avx512vbmi2 && cpu.popcnt) return Level::Vbmi2;
        return Level::Avx512;
    }
    if (avx2) return Level::Avx2;
#endif
    return Level::Scalar;
}

Level level() {
    static const Level detected = detect_level();
    return detected;
}

template <bool kDrop>
size_t fold_dispatch(Level at, const uint8_t* in, size_t n, uint8_t* out, uint8_t drop) {
#if TARNIX_FOLD_X86
    switch (at) {
        case Level::Vbmi2:
            return fold_vbmi2<kDrop>(in, n, out, drop);
        case Level::Avx512:
            return fold_avx512<kDrop>(in, n, out, drop);
        case Level::Avx2:
            return fold_avx2<kDrop>(in, n, out, drop);
        case Level::Scalar:
            break;
    }
#endif
    return fold_scalar<kDrop>(in, n, out, drop);
}

template <bool kDrop>
size_t fold_at(Level at, const uint8_t* in, size_t n, uint8_t* out, uint8_t drop) {
    const size_t length = fold_dispatch<kDrop>(at, in, n, out, drop);
    // Searches skip a cell whose longest folded form is shorter than the needle: a longer one
    // would hide matches (and overrun the buffer its caller sized).
    TARNIX_ASSERT(length <= max_folded_length(n));
    return length;
}

}  // namespace

size_t fold_to(const uint8_t* in, size_t n, uint8_t* out) {
    return fold_at<false>(level(), in, n, out, 0);
}

size_t fold_to_without(const uint8_t* in, size_t n, uint8_t* out, uint8_t drop) {
    return fold_at<true>(level(), in, n, out, drop);
}

void fold_into(std::string_view bytes, std::string& out) {
    const size_t old = out.size();
    out.resize(old + folded_capacity(bytes.size()));
    const size_t len = fold_to(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               reinterpret_cast<uint8_t*>(out.data()) + old);
    out.resize(old + len);
}

std::string fold(std::string_view bytes) {
    std::string out;
    fold_into(bytes, out);
    return out;
}

namespace {

// find() with the anchors of the needle already chosen (needles of two bytes or more).
size_t find_with(Level use, std::string_view haystack, std::string_view needle, size_t from,
                 Anchors at) {
    const size_t n = haystack.size();
    const size_t m = needle.size();
    if (from > n || m > n - from) return kNone;
    if (m == 0) return from;
    const auto* h = reinterpret_cast<const uint8_t*>(haystack.data());
    const auto* nd = reinterpret_cast<const uint8_t*>(needle.data());
    if (m == 1) {
        const void* hit = std::memchr(h + from, nd[0], n - from);
        return hit == nullptr ? kNone : static_cast<size_t>(static_cast<const uint8_t*>(hit) - h);
    }
#if TARNIX_FOLD_X86
    switch (use) {
        case Level::Vbmi2:
        case Level::Avx512:
            return find_avx512(h, n, nd, m, from, at);
        case Level::Avx2:
            return find_avx2(h, n, nd, m, from, at);
        case Level::Scalar:
            break;
    }
#endif
    const void* hit = ::memmem(h + from, n - from, nd, m);
    return hit == nullptr ? kNone : static_cast<size_t>(static_cast<const uint8_t*>(hit) - h);
}

Anchors anchors_of(std::string_view needle) {
    return needle.size() < 2
               ? Anchors{0, 0}
               : pick_anchors(reinterpret_cast<const uint8_t*>(needle.data()), needle.size());
}

}  // namespace

size_t find(std::string_view haystack, std::string_view needle, size_t from) {
    return find_with(level(), haystack, needle, from, anchors_of(needle));
}

bool contains(std::string_view haystack, std::string_view needle) {
    return find(haystack, needle, 0) != kNone;
}

Finder::Finder(std::string needle) : needle_(std::move(needle)) {
    const Anchors at = anchors_of(needle_);
    first_ = at.a;
    second_ = at.b;
}

size_t Finder::find(std::string_view haystack, size_t from) const {
    return find_with(level(), haystack, needle_, from, {first_, second_});
}

namespace detail {

Level best_level() {
    return level();
}

size_t fold_to_at(Level at, const uint8_t* in, size_t n, uint8_t* out, int drop) {
    return drop < 0 ? fold_at<false>(at, in, n, out, 0)
                    : fold_at<true>(at, in, n, out, static_cast<uint8_t>(drop));
}

size_t find_at(Level at, std::string_view haystack, std::string_view needle, size_t from) {
    return find_with(at, haystack, needle, from, anchors_of(needle));
}

}  // namespace detail

}  // namespace csv_core::fold
