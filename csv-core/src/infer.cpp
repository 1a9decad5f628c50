#include "csv_core/infer.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

#include "csv_core/source.hpp"
#include "csv_core/text_encoding.hpp"

namespace csv_core {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Case-insensitive comparison against a lower-case ASCII word.
bool equals_word(std::string_view s, std::string_view lower_word) {
    if (s.size() != lower_word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (folded != lower_word[i]) return false;
    }
    return true;
}

bool has_non_ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

void ColumnStats::push_text(uint64_t length, uint64_t length_windows1252) {
    if (length == 0) return;
    seen = true;
    if (length > max_len) max_len = length;
    if (length_windows1252 > max_len_windows1252) max_len_windows1252 = length_windows1252;
    record(ValueKind::kText, ValueKind::kText, ValueKind::kText);
}

void ColumnStats::push(std::string_view value) {
    if (value.empty()) return;
    seen = true;
    if (value.size() > max_len) max_len = value.size();
    const bool non_ascii = has_non_ascii(value);
    const uint64_t decoded = non_ascii ? windows1252_utf8_length(value) : value.size();
    if (decoded > max_len_windows1252) max_len_windows1252 = decoded;
    if (!maybe_int && !maybe_float && !maybe_date && !french_read) return;
    const ValueKind plain = classify_plain(value, non_ascii);
    // The French grammar is only asked while it can still matter: for the reading, or for the
    // detection while every value so far read the French way.
    const bool ask_french = french_read || reading != CellReading::kC;
    const ValueKind french =
        plain == ValueKind::kText && ask_french ? classify_french(value) : plain;
    record(plain, classify_read(value, plain, french), french);
}

ColumnStats::ValueKind ColumnStats::classify_plain(std::string_view value, bool non_ascii) {
    // Numbers are plain ASCII, so any byte from 0x80 up (invalid UTF-8 as well as valid non-ASCII
    // text) settles the value as text without a full UTF-8 check.
    if (non_ascii) return ValueKind::kText;
    const bool signed_value = value[0] == '+' || value[0] == '-';
    const std::string_view digits = signed_value ? value.substr(1) : value;
    bool all_digits = !digits.empty();
    for (const char c : digits) {
        if (!is_digit(c)) {
            all_digits = false;
            break;
        }
    }
    if (all_digits) {
        // Leading zeros mark codes ("007"), not numbers.
        if (digits.size() >= 2 && digits[0] == '0') return ValueKind::kText;
        // from_chars takes a '-' but not a '+'.
        const std::string_view text = value[0] == '+' ? digits : value;
        int64_t parsed = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed);
        const bool fits = res.ec == std::errc() && res.ptr == text.data() + text.size();
        return fits ? ValueKind::kInt : ValueKind::kText;
    }
    double parsed = 0.0;
    if (!parse_decimal_float(value, parsed) || !std::isfinite(parsed)) return ValueKind::kText;
    return ValueKind::kFloat;
}

ColumnStats::ValueKind ColumnStats::classify_french(std::string_view value) {
    FrenchNumber number;
    switch (read_french_number(value, number)) {
        case FrenchNumberRead::kNumber:
            french_form |= number.french_form;
            return number.integer ? ValueKind::kInt : ValueKind::kFloat;
        case FrenchNumberRead::kCode:
            return ValueKind::kText;
        case FrenchNumberRead::kNotNumber:
            break;
    }
    const std::optional<CellDate> date = read_cell_date(value, CellReading::kFr);
    if (!date) return ValueKind::kText;
    french_form |= date->french_form;
    return ValueKind::kDate;
}

ColumnStats::ValueKind ColumnStats::classify_read(std::string_view value, ValueKind plain,
                                                  ValueKind french) const {
    switch (reading) {
        case CellReading::kFr:
            return french;
        case CellReading::kIntl:
            // Only ISO dates come on top of the engine's own numbers.
            if (french != ValueKind::kDate) return plain;
            return read_cell_date(value, CellReading::kIntl) ? ValueKind::kDate : plain;
        case CellReading::kC:
            break;
    }
    return plain;
}

void ColumnStats::record(ValueKind plain, ValueKind read, ValueKind french) {
    // An integer is also a float; nothing else fits two kinds.
    plain_int &= plain == ValueKind::kInt;
    plain_float &= plain == ValueKind::kInt || plain == ValueKind::kFloat;
    maybe_int &= read == ValueKind::kInt;
    maybe_float &= read == ValueKind::kInt || read == ValueKind::kFloat;
    maybe_date &= read == ValueKind::kDate;
    french_read &= french != ValueKind::kText;
}

ColumnKind ColumnStats::kind() const {
    if (!seen) return kKindEmpty;
    if (maybe_int) return kKindInt;
    if (maybe_float) return kKindFloat;
    if (maybe_date) return kKindDate;
    return kKindText;
}

bool ColumnStats::looks_french() const {
    return seen && !plain_int && !plain_float && french_read && french_form;
}

const char* kind_name(ColumnKind kind) {
    switch (kind) {
        case kKindEmpty:
            return "empty";
        case kKindInt:
            return "int";
        case kKindFloat:
            return "float";
        case kKindDate:
            return "date";
        default:
            return "text";
    }
}

bool parse_decimal_float(std::string_view value, double& out) {
    const size_t n = value.size();
    size_t p = 0;
    bool negative = false;
    if (p < n && (value[p] == '+' || value[p] == '-')) {
        negative = value[p] == '-';
        ++p;
    }

    const std::string_view rest = value.substr(p);
    if (!rest.empty() && !is_digit(rest[0]) && rest[0] != '.') {
        if (equals_word(rest, "inf") || equals_word(rest, "infinity")) {
            out = negative ? -std::numeric_limits<double>::infinity()
                           : std::numeric_limits<double>::infinity();
            return true;
        }
        if (equals_word(rest, "nan")) {
            out = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
            return true;
        }
        return false;
    }

    // Check the grammar here: from_chars alone would also take a prefix of the text, words in
    // other spellings ("nan(1)") and no '+'. While at it, note where the first non-zero digit
    // sits, which is all it takes to tell an overflow from an underflow later.
    const size_t int_begin = p;
    while (p < n && is_digit(value[p])) ++p;
    const size_t int_digits = p - int_begin;
    size_t frac_digits = 0;
    if (p < n && value[p] == '.') {
        ++p;
        const size_t frac_begin = p;
        while (p < n && is_digit(value[p])) ++p;
        frac_digits = p - frac_begin;
    }
    if (int_digits + frac_digits == 0) return false;
    const size_t mantissa_end = p;

    int64_t exponent = 0;
    if (p < n && (value[p] == 'e' || value[p] == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < n && (value[p] == '+' || value[p] == '-')) {
            exp_negative = value[p] == '-';
            ++p;
        }
        const size_t exp_begin = p;
        constexpr int64_t kExponentCap = int64_t{1} << 40;
        while (p < n && is_digit(value[p])) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (value[p] - '0');
            ++p;
        }
        if (p == exp_begin) return false;
        if (exp_negative) exponent = -exponent;
    }
    if (p != n) return false;

    const char* first = value.data() + (value[0] == '+' ? 1 : 0);
    const char* last = value.data() + n;
    const auto res = std::from_chars(first, last, out, std::chars_format::general);
    if (res.ec == std::errc()) return res.ptr == last;
    if (res.ec != std::errc::result_out_of_range) return false;

    // Out of range leaves `out` untouched: the value either rounds to zero or lies beyond the
    // largest double (subnormal results come back as ordinary values). The power of ten of the
    // first significant digit tells which.
    int64_t magnitude = 0;
    bool found = false;
    for (size_t i = int_begin, position = 0; i < mantissa_end; ++i) {
        if (value[i] == '.') continue;
        if (value[i] != '0') {
            magnitude = static_cast<int64_t>(int_digits) - 1 - static_cast<int64_t>(position);
            found = true;
            break;
        }
        ++position;
    }
    if (!found) {  // all zeros: from_chars does not fail on these, but zero is the answer
        out = negative ? -0.0 : 0.0;
        return true;
    }
    const bool overflow = magnitude + exponent >= 0;
    if (overflow) {
        out = negative ? -std::numeric_limits<double>::infinity()
                       : std::numeric_limits<double>::infinity();
    } else {
        out = negative ? -0.0 : 0.0;
    }
    return true;
}

}  // namespace csv_core
