#pragma once
// UTF-8 as every part of the engine reads it: one sequence at a time, whole texts checked, ASCII
// runs measured. Well-formed means no overlong form, no surrogate and nothing past U+10FFFF.
// Everything is inline: folding and sort keys decode inside their hot loops.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace csv_core::utf8 {

// U+FFFD, written in place of each ill-formed part of a text that must come out as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// One sequence as read by decode().
struct Decoded {
    uint32_t code_point;  // meaningful only when `ok`
    // Bytes of the sequence when `ok`; otherwise of its maximal ill-formed subpart (the longest
    // start that could still have begun a well-formed sequence, at least one byte), which is what
    // one U+FFFD replaces.
    uint32_t length;
    bool ok;
};

constexpr bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// Reads the sequence at `p`, whose first byte is 0x80 or above, with `avail` bytes readable
// (at least one). ASCII is left to the callers, which all treat it before calling.
[[gnu::always_inline]] inline Decoded decode(const uint8_t* p, size_t avail) {
    const uint32_t b0 = p[0];
    uint32_t need = 0;
    uint32_t lo = 0x80;  // allowed range of the second byte
    uint32_t hi = 0xBF;
    if (b0 - 0xC2 <= 0xDF - 0xC2) {
        need = 2;
    } else if (b0 - 0xE0 <= 0xEF - 0xE0) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;  // below is an overlong form
        if (b0 == 0xED) hi = 0x9F;  // above are the surrogates
    } else if (b0 - 0xF0 <= 0xF4 - 0xF0) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;  // below is an overlong form
        if (b0 == 0xF4) hi = 0x8F;  // above is past U+10FFFF
    } else {
        return {0, 1, false};  // a continuation byte, C0, C1 or F5-FF
    }
    if (avail < 2 || p[1] < lo || p[1] > hi) return {0, 1, false};
    const uint32_t b1 = p[1] & 0x3Fu;
    if (need == 2) return {((b0 & 0x1F) << 6) | b1, 2, true};
    if (avail < 3 || !is_continuation(p[2])) return {0, 2, false};
    const uint32_t b2 = p[2] & 0x3Fu;
    if (need == 3) return {((b0 & 0x0F) << 12) | (b1 << 6) | b2, 3, true};
    if (avail < 4 || !is_continuation(p[3])) return {0, 3, false};
    return {((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | (p[3] & 0x3Fu), 4, true};
}

// True when none of the `n` bytes at `p` is above 0x7F. No early exit, so the loop vectorises:
// meant for short texts such as cells.
inline bool is_ascii(const uint8_t* p, size_t n) {
    bool ascii = true;
    for (size_t i = 0; i < n; ++i) ascii &= p[i] < 0x80;
    return ascii;
}

// True when the `n` bytes at `p` are well-formed UTF-8.
inline bool valid(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode(p + i, n - i);
        if (!d.ok) return false;
        i += d.length;
    }
    return true;
}

inline bool valid(std::string_view text) {
    return valid(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace csv_core::utf8
