// Numeric sort keys: trimming, integer and float keys, and the choice of key kind.

#include <algorithm>
#include <bit>
#include <cmath>

#include "csv_core/infer.hpp"
#include "csv_core/utf8.hpp"
#include "sort_internals.hpp"

namespace csv_core::sort {
namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;

bool is_ascii_space(uint8_t c) {
    return c == 0x09 || c == 0x0B || c == 0x0C || c == 0x20;
}

// Length of the white space character starting at s[0] (n bytes available), or 0.
size_t space_at(const uint8_t* s, size_t n) {
    if (is_ascii_space(s[0])) return 1;
    if (n >= 2 && s[0] == 0xC2 && (s[1] == 0x85 || s[1] == 0xA0)) return 2;
    if (n < 3) return 0;
    const uint8_t a = s[0], b = s[1], c = s[2];
    const bool ogham = a == 0xE1 && b == 0x9A && c == 0x80;  // U+1680
    const bool spaces =
        a == 0xE2 && b == 0x80 &&
        (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF);        // U+2000-200A, 2028, 2029, 202F
    const bool math = a == 0xE2 && b == 0x81 && c == 0x9F;         // U+205F
    const bool ideographic = a == 0xE3 && b == 0x80 && c == 0x80;  // U+3000
    return ogham || spaces || math || ideographic ? 3 : 0;
}

// Length of the white space character ending at s[n - 1], or 0. The text is valid UTF-8, so a
// matching tail is a whole character.
size_t space_before(const uint8_t* s, size_t n) {
    if (is_ascii_space(s[n - 1])) return 1;
    if (n >= 2 && space_at(s + n - 2, 2) == 2) return 2;
    if (n >= 3 && space_at(s + n - 3, 3) == 3) return 3;
    return 0;
}

// The value of a plain decimal ("-123.45": sign, digits, optional fraction) of at most 15
// digits, or nothing for anything else. Mantissa and power of ten are then exact doubles, so
// one division gives the correctly rounded value, the same one the general parse finds. With
// kPoint ',', the decimal separator is a comma that needs digits on both sides, as in French.
template <char kPoint = '.'>
std::optional<double> plain_decimal(std::string_view text) {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    if (n == 0 || n > 17) return std::nullopt;
    const bool negative = p[0] == '-';
    size_t i = negative || p[0] == '+' ? 1 : 0;
    uint64_t mantissa = 0;
    size_t point = n;  // index of the decimal point, n when there is none
    for (; i < n; ++i) {
        const unsigned digit = p[i] - unsigned{'0'};
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
        } else if (p[i] == kPoint && point == n) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    const size_t sign = negative || p[0] == '+' ? 1 : 0;
    const size_t digits = n - sign - (point == n ? 0 : 1);
    if (digits == 0 || digits > 15) return std::nullopt;
    if constexpr (kPoint == ',') {
        if (point != n && (point == sign || point == n - 1)) return std::nullopt;
    }
    const size_t fraction = point == n ? 0 : n - 1 - point;
    const double value = static_cast<double>(mantissa) / kPowers[fraction];
    return negative ? -value : value;
}

uint64_t key_of_double(double value) {
    value += 0.0;  // -0.0 becomes +0.0
    const auto b = std::bit_cast<uint64_t>(value);
    return (b & kTopBit) != 0 ? ~b : b | kTopBit;
}

}  // namespace

std::optional<std::string_view> trimmed(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t begin = 0, end = bytes.size();
    if (utf8::is_ascii(s, end)) {
        while (begin < end && is_ascii_space(s[begin])) ++begin;
        while (end > begin && is_ascii_space(s[end - 1])) --end;
        return bytes.substr(begin, end - begin);
    }
    if (!utf8::valid(s, end)) return std::nullopt;
    while (begin < end) {
        const size_t len = space_at(s + begin, end - begin);
        if (len == 0) break;
        begin += len;
    }
    while (end > begin) {
        const size_t len = space_before(s + begin, end - begin);
        if (len == 0) break;
        end -= len;
    }
    return bytes.substr(begin, end - begin);
}

std::optional<uint64_t> integer_key(std::string_view bytes) {
    const std::optional<std::string_view> text = trimmed(bytes);
    if (!text || text->empty()) return std::nullopt;
    size_t p = 0;
    const bool negative = (*text)[0] == '-';
    if ((*text)[0] == '+' || negative) ++p;
    if (p == text->size()) return std::nullopt;
    const uint64_t limit = negative ? kTopBit : kTopBit - 1;
    uint64_t magnitude = 0;
    for (; p < text->size(); ++p) {
        const auto digit = static_cast<uint64_t>(static_cast<uint8_t>((*text)[p]) - '0');
        if (digit > 9) return std::nullopt;
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Two's complement with the sign bit flipped: kTopBit - |v| for negatives, kTopBit + v else.
    return negative ? kTopBit - magnitude : kTopBit + magnitude;
}

std::optional<uint64_t> float_key(std::string_view bytes) {
    // Most numeric cells are plain decimals without spaces: no trimming or general parse.
    if (const std::optional<double> plain = plain_decimal(bytes)) return key_of_double(*plain);
    const std::optional<std::string_view> text = trimmed(bytes);
    if (!text) return std::nullopt;
    double value = 0;
    if (!parse_decimal_float(*text, value) || std::isnan(value)) return std::nullopt;
    return key_of_double(value);
}

std::optional<uint64_t> float_key_of(double value) {
    if (std::isnan(value)) return std::nullopt;
    return key_of_double(value);
}

double value_of_float_key(uint64_t key) {
    const uint64_t bits = (key & kTopBit) != 0 ? key & ~kTopBit : ~key;
    return std::bit_cast<double>(bits);
}

std::optional<uint64_t> french_float_key(std::string_view bytes) {
    // Most French amounts are plain digits with a decimal comma.
    if (const std::optional<double> plain = plain_decimal<','>(bytes)) return key_of_double(*plain);
    if (const std::optional<uint64_t> key = float_key(bytes)) return key;
    const std::optional<std::string_view> text = trimmed(bytes);
    if (!text) return std::nullopt;
    FrenchNumber number;
    if (read_french_number(*text, number) != FrenchNumberRead::kNumber) return std::nullopt;
    return float_key_of(number.value);
}

std::optional<uint64_t> date_key(std::string_view bytes, CellReading reading) {
    const std::optional<CellDate> date = read_cell_date(bytes, reading);
    if (!date) return std::nullopt;
    return static_cast<uint64_t>(date->seconds) ^ kTopBit;
}

KeyKind resolve_kind(KeyKind kind, ColumnKind inferred) {
    if (kind != KeyKind::Auto) return kind;
    if (inferred == kKindDate) return KeyKind::Date;
    return inferred == kKindInt || inferred == kKindFloat ? KeyKind::Float : KeyKind::Text;
}

NumberKeys number_keys(KeyKind kind, CellReading reading) {
    switch (kind) {
        case KeyKind::Integer:
            return NumberKeys::kInteger;
        case KeyKind::Date:
            return reading == CellReading::kFr ? NumberKeys::kFrenchDate : NumberKeys::kIsoDate;
        default:
            return reading == CellReading::kFr ? NumberKeys::kFrenchFloat : NumberKeys::kFloat;
    }
}

size_t clamp_buckets(uint64_t requested) {
    return static_cast<size_t>(std::clamp<uint64_t>(requested, 1, 4096));
}

}  // namespace csv_core::sort
