#include "csv_core/text_encoding.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "cpu_features.hpp"
#include "csv_core/utf8.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace csv_core {
namespace {

bool defined(uint8_t byte) {
    return byte < 0x80 || byte > 0x9F || detail::kWindows1252High[byte - 0x80] != 0;
}

// Flags the bytes of `w` equal to `byte`: the lowest flag is exact, a borrow only runs up from a
// true match.
constexpr uint64_t bytes_equal(uint64_t w, uint8_t byte) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHighs = 0x8080808080808080;
    const uint64_t x = w ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

// The first byte from `i` on that the recognition must look at closely (or a position within
// eight bytes of the end): a NUL or a byte Windows-1252 leaves undefined (either settles the
// answer), or a byte that may start a UTF-8 sequence (bits 11xxxxxx) followed by a continuation
// byte (10xxxxxx). Every other byte above 0x7F passed over cannot be part of well-formed UTF-8,
// and sets `ill_formed`. Eight bytes at a time: in a Western European text most bytes are ASCII
// and most others are lone accented letters and punctuation.
size_t skip_words(const uint8_t* p, size_t n, size_t i, bool& ill_formed) {
    constexpr uint64_t kHighs = 0x8080808080808080;
    // Byte k of a word loaded little-endian is its k-th lowest byte; shifting the word left moves
    // each byte's lower bits up to its top bit, and what crosses into the next byte never reaches
    // that byte's top bit.
    while (std::endian::native == std::endian::little && n - i >= 9) {
        uint64_t w;
        uint64_t next;
        std::memcpy(&w, p + i, 8);
        std::memcpy(&next, p + i + 1, 8);
        const uint64_t lead = w & (w << 1) & kHighs;
        const uint64_t continued = next & ~(next << 1) & kHighs;
        uint64_t stop = lead & continued;
        // Only words holding a byte of 0x80-0x9F can hold an undefined one.
        if ((w & ~(w << 1) & ~(w << 2) & kHighs) != 0) {
            stop |= bytes_equal(w, 0x81) | bytes_equal(w, 0x8D) | bytes_equal(w, 0x8F) |
                    bytes_equal(w, 0x90) | bytes_equal(w, 0x9D);
        }
        stop |= bytes_equal(w, 0);
        if (stop == 0) {
            ill_formed |= (w & kHighs) != 0;
            i += 8;
            continue;
        }
        const uint64_t before = (stop & (~stop + 1)) - 1;
        ill_formed |= (w & kHighs & before) != 0;
        return i + static_cast<size_t>(std::countr_zero(stop) / 8);
    }
    return i;
}

#if defined(__x86_64__)
// skip_words, thirty-two bytes at a time.
[[gnu::target("avx2,bmi")]] size_t skip_avx2(const uint8_t* p, size_t n, size_t i,
                                             bool& ill_formed) {
    const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i x80 = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i u81 = _mm256_set1_epi8(static_cast<char>(0x81));
    const __m256i u8d = _mm256_set1_epi8(static_cast<char>(0x8D));
    const __m256i u8f = _mm256_set1_epi8(static_cast<char>(0x8F));
    const __m256i u90 = _mm256_set1_epi8(static_cast<char>(0x90));
    const __m256i u9d = _mm256_set1_epi8(static_cast<char>(0x9D));
    while (n - i >= 33) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        const __m256i lead = _mm256_cmpeq_epi8(_mm256_and_si256(w, c0), c0);
        const __m256i continued = _mm256_cmpeq_epi8(_mm256_and_si256(next, c0), x80);
        __m256i stop =
            _mm256_or_si256(_mm256_and_si256(lead, continued), _mm256_cmpeq_epi8(w, zero));
        stop = _mm256_or_si256(
            stop, _mm256_or_si256(_mm256_cmpeq_epi8(w, u81), _mm256_cmpeq_epi8(w, u8d)));
        stop = _mm256_or_si256(
            stop, _mm256_or_si256(_mm256_cmpeq_epi8(w, u8f), _mm256_cmpeq_epi8(w, u90)));
        stop = _mm256_or_si256(stop, _mm256_cmpeq_epi8(w, u9d));
        const auto highs = static_cast<uint32_t>(_mm256_movemask_epi8(w));
        const auto stops = static_cast<uint32_t>(_mm256_movemask_epi8(stop));
        if (stops == 0) {
            ill_formed |= highs != 0;
            i += 32;
            continue;
        }
        ill_formed |= (highs & _blsmsk_u32(stops) & ~stops) != 0;
        return i + static_cast<size_t>(std::countr_zero(stops));
    }
    return i;
}
#endif

size_t skip_to_notable(const uint8_t* p, size_t n, size_t i, bool& ill_formed) {
#if defined(__x86_64__)
    static const bool avx2 = detail::cpu_features().avx2 && detail::cpu_features().bmi;
    // The vector loop stops at a notable byte or near the end; the words carry on from there.
    if (avx2) i = skip_avx2(p, n, i, ill_formed);
#endif
    return skip_words(p, n, i, ill_formed);
}

// The UTF-8 form of one byte from 0x80 up: up to three bytes and their count.
struct Utf8Form {
    std::array<char, 3> bytes{};
    uint8_t length = 0;
};

constexpr Utf8Form utf8_form(uint32_t cp) {
    Utf8Form f;
    if (cp < 0x800) {
        f.bytes = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0};
        f.length = 2;
    } else {
        f.bytes = {static_cast<char>(0xE0 | (cp >> 12)),
                   static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (cp & 0x3F))};
        f.length = 3;
    }
    return f;
}

constexpr std::array<Utf8Form, 128> kForms = [] {
    std::array<Utf8Form, 128> t{};
    for (uint32_t b = 0x80; b < 0x100; ++b)
        t[b - 0x80] = utf8_form(windows1252_char(static_cast<uint8_t>(b)));
    return t;
}();

}  // namespace

std::string_view encoding_name(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1252:
            return "windows-1252";
        case TextEncoding::Utf16Le:
            return "utf-16le";
        case TextEncoding::Utf16Be:
            return "utf-16be";
        case TextEncoding::Utf8:
            break;
    }
    return "utf-8";
}

std::optional<TextEncoding> encoding_from_name(std::string_view name) {
    if (name == "utf-8") return TextEncoding::Utf8;
    if (name == "windows-1252") return TextEncoding::Windows1252;
    return std::nullopt;
}

TextEncoding detect_text_encoding(std::span<const uint8_t> sample) {
    const uint8_t* p = sample.data();
    const size_t n = sample.size();
    bool ill_formed = false;
    bool plausible = true;
    size_t i = 0;
    while (i < n) {
        i = skip_to_notable(p, n, i, ill_formed);
        if (i == n) break;
        const uint8_t b = p[i];
        if (b < 0x80) {
            plausible &= b != 0;
            ++i;
            continue;
        }
        plausible &= defined(b);
        const utf8::Decoded d = utf8::decode(p + i, n - i);
        if (d.ok) return TextEncoding::Utf8;  // genuine UTF-8 somewhere: stray bytes are noise
        // A sequence that only the end of the sample cut short proves nothing either way.
        const bool cut = i + d.length == n && d.length < 4 && b >= 0xC2 && b <= 0xF4 &&
                         (d.length > 1 || n - i == 1);
        if (!cut) ill_formed = true;
        i += d.length;
    }
    return ill_formed && plausible ? TextEncoding::Windows1252 : TextEncoding::Utf8;
}

void append_windows1252_as_utf8(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t run = 0;  // [run, i) is ASCII still to be copied
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < 0x80) continue;
        out.append(bytes.data() + run, i - run);
        const Utf8Form& f = kForms[s[i] - 0x80];
        out.append(f.bytes.data(), f.length);
        run = i + 1;
    }
    out.append(bytes.data() + run, n - run);
}

uint64_t windows1252_utf8_length(std::string_view bytes) {
    uint64_t length = 0;
    size_t i = 0;
    // Runs of ASCII, most of any text, go eight bytes at a time.
    while (i < bytes.size()) {
        if (bytes.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                length += 8;
                i += 8;
                continue;
            }
        }
        const auto b = static_cast<uint8_t>(bytes[i++]);
        length += b < 0x80 ? 1 : kForms[b - 0x80].length;
    }
    return length;
}

std::optional<std::string> utf8_to_windows1252(std::string_view utf8) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t n = utf8.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            out.push_back(static_cast<char>(s[i++]));
            continue;
        }
        const utf8::Decoded d = utf8::decode(s + i, n - i);
        if (!d.ok) return std::nullopt;
        i += d.length;
        std::optional<uint8_t> byte;
        if (d.code_point >= 0xA0 && d.code_point <= 0xFF) {
            byte = static_cast<uint8_t>(d.code_point);
        } else {
            for (uint32_t b = 0x80; b < 0xA0 && !byte; ++b) {
                if (windows1252_char(static_cast<uint8_t>(b)) == d.code_point)
                    byte = static_cast<uint8_t>(b);
            }
        }
        if (!byte) return std::nullopt;
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

}  // namespace csv_core
