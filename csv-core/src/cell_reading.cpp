#include "csv_core/cell_reading.hpp"

#include <charconv>
#include <chrono>
#include <string>
#include <system_error>

namespace csv_core {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at `pos` and moves past them; returns how many there were.
size_t skip_digits(std::string_view text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    return pos - start;
}

// The byte length of a group separator at `pos` (space, U+00A0 or U+202F in UTF-8), 0 if none.
size_t group_separator_at(std::string_view text, size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with(' ')) return 1;
    if (rest.starts_with("\xC2\xA0")) return 2;
    if (rest.starts_with("\xE2\x80\xAF")) return 3;
    return 0;
}

// The byte length of a sign at `pos` (+, - or U+2212 MINUS SIGN), 0 if none; `negative` says
// which.
size_t sign_at(std::string_view text, size_t pos, bool& negative) {
    const std::string_view rest = text.substr(pos);
    negative = false;
    if (rest.starts_with('+')) return 1;
    negative = true;
    if (rest.starts_with('-')) return 1;
    if (rest.starts_with("\xE2\x88\x92")) return 3;
    negative = false;
    return 0;
}

// The pieces of a French number once its form is checked: the integer digits with their
// separators still in place, and the fraction digits (empty without a decimal comma).
struct NumberParts {
    bool negative = false;
    std::string_view integer_digits;
    std::string_view fraction_digits;
    bool grouped = false;
    bool has_comma = false;
};

// After a first run of 1 to 3 digits, groups of exactly three digits, each after the same kind of
// separator. `pos` is just past the first run; moves past the last group.
bool skip_groups(std::string_view text, size_t& pos) {
    const std::string_view separator = text.substr(pos, group_separator_at(text, pos));
    while (pos < text.size() && text.substr(pos).starts_with(separator)) {
        pos += separator.size();
        if (skip_digits(text, pos) != 3) return false;
    }
    // A group followed by a separator of another kind or a fourth digit is not a number.
    return pos == text.size() || text[pos] == ',';
}

std::optional<NumberParts> split_number(std::string_view text) {
    NumberParts parts;
    size_t pos = sign_at(text, 0, parts.negative);
    const size_t integer_start = pos;
    const size_t first_run = skip_digits(text, pos);
    if (first_run == 0) return std::nullopt;
    if (pos < text.size() && group_separator_at(text, pos) != 0) {
        if (first_run > 3 || !skip_groups(text, pos)) return std::nullopt;
        parts.grouped = true;
    }
    parts.integer_digits = text.substr(integer_start, pos - integer_start);
    if (pos < text.size() && text[pos] == ',') {
        ++pos;
        const size_t fraction_start = pos;
        if (skip_digits(text, pos) == 0) return std::nullopt;
        parts.fraction_digits = text.substr(fraction_start, pos - fraction_start);
        parts.has_comma = true;
    }
    if (pos != text.size()) return std::nullopt;
    return parts;
}

// The number in the form from_chars reads: "-", the digits without separators, "." and the
// fraction digits.
void plain_form(const NumberParts& parts, std::string& out) {
    out.clear();
    if (parts.negative) out.push_back('-');
    for (const char c : parts.integer_digits) {
        if (is_digit(c)) out.push_back(c);
    }
    if (parts.has_comma) {
        out.push_back('.');
        out.append(parts.fraction_digits);
    }
}

FrenchNumberRead read_integer(std::string_view plain, FrenchNumber& out) {
    const std::string_view digits = plain.starts_with('-') ? plain.substr(1) : plain;
    // Leading zeros mark codes ("007", "0 123"), not numbers.
    if (digits.size() >= 2 && digits[0] == '0') return FrenchNumberRead::kCode;
    int64_t integer = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), integer);
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) {
        return FrenchNumberRead::kCode;
    }
    out.value = static_cast<double>(integer);
    out.integer = true;
    return FrenchNumberRead::kNumber;
}

// Two digits at `pos`, moving past them.
std::optional<unsigned> two_digits(std::string_view text, size_t& pos) {
    if (pos + 2 > text.size() || !is_digit(text[pos]) || !is_digit(text[pos + 1])) {
        return std::nullopt;
    }
    const unsigned value = static_cast<unsigned>((text[pos] - '0') * 10 + (text[pos + 1] - '0'));
    pos += 2;
    return value;
}

// One or two digits at `pos`, moving past them.
std::optional<unsigned> one_or_two_digits(std::string_view text, size_t& pos) {
    const size_t start = pos;
    const size_t count = skip_digits(text, pos);
    if (count == 0 || count > 2) return std::nullopt;
    unsigned value = 0;
    for (size_t i = start; i < pos; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
    return value;
}

std::optional<int> four_digit_year(std::string_view text, size_t& pos) {
    const size_t start = pos;
    if (skip_digits(text, pos) != 4) return std::nullopt;
    int year = 0;
    for (size_t i = start; i < pos; ++i) year = year * 10 + (text[i] - '0');
    return year;
}

struct DayParts {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

std::optional<DayParts> iso_day(std::string_view text, size_t& pos) {
    const auto year = four_digit_year(text, pos);
    if (!year || pos >= text.size() || text[pos] != '-') return std::nullopt;
    ++pos;
    const auto month = two_digits(text, pos);
    if (!month || pos >= text.size() || text[pos] != '-') return std::nullopt;
    ++pos;
    const auto day = two_digits(text, pos);
    if (!day) return std::nullopt;
    return DayParts{*year, *month, *day};
}

std::optional<DayParts> french_day(std::string_view text, size_t& pos) {
    const auto day = one_or_two_digits(text, pos);
    if (!day || pos >= text.size() || text[pos] != '/') return std::nullopt;
    ++pos;
    const auto month = one_or_two_digits(text, pos);
    if (!month || pos >= text.size() || text[pos] != '/') return std::nullopt;
    ++pos;
    const auto year = four_digit_year(text, pos);
    if (!year) return std::nullopt;
    return DayParts{*year, *month, *day};
}

// h:mm, hh:mm or hh:mm:ss from `pos` to the end of the text, as seconds into the day.
std::optional<int64_t> time_of_day(std::string_view text, size_t pos) {
    const auto hours = one_or_two_digits(text, pos);
    if (!hours || *hours > 23 || pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    const auto minutes = two_digits(text, pos);
    if (!minutes || *minutes > 59) return std::nullopt;
    unsigned seconds = 0;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        const auto read = two_digits(text, pos);
        if (!read || *read > 59) return std::nullopt;
        seconds = *read;
    }
    if (pos != text.size()) return std::nullopt;
    return static_cast<int64_t>(*hours) * 3600 + static_cast<int64_t>(*minutes) * 60 + seconds;
}

}  // namespace

std::optional<CellReading> cell_reading_named(std::string_view name) {
    if (name == "c") return CellReading::kC;
    if (name == "intl") return CellReading::kIntl;
    if (name == "fr") return CellReading::kFr;
    return std::nullopt;
}

const char* cell_reading_name(CellReading reading) {
    switch (reading) {
        case CellReading::kIntl:
            return "intl";
        case CellReading::kFr:
            return "fr";
        default:
            return "c";
    }
}

FrenchNumberRead read_french_number(std::string_view cell, FrenchNumber& out) {
    const auto parts = split_number(cell);
    if (!parts) return FrenchNumberRead::kNotNumber;
    // Most cells are short: their plain form stays in the string's own buffer.
    thread_local std::string plain;
    plain_form(*parts, plain);
    out = FrenchNumber{};
    out.french_form = parts->grouped || parts->has_comma;
    if (!parts->has_comma) return read_integer(plain, out);
    double value = 0.0;
    const auto res =
        std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) {
        return FrenchNumberRead::kNotNumber;
    }
    out.value = value;
    return FrenchNumberRead::kNumber;
}

std::optional<CellDate> read_cell_date(std::string_view cell, CellReading reading) {
    if (reading == CellReading::kC || cell.size() < 8) return std::nullopt;
    size_t pos = 0;
    CellDate date;
    // An ISO date starts with its four-digit year; a French one has a slash within its first
    // three bytes.
    const bool iso = cell.size() >= 5 && cell[4] == '-';
    std::optional<DayParts> day;
    if (iso) {
        day = iso_day(cell, pos);
    } else if (reading == CellReading::kFr) {
        day = french_day(cell, pos);
        date.french_form = true;
    }
    if (!day) return std::nullopt;
    const std::chrono::year_month_day calendar{
        std::chrono::year{day->year}, std::chrono::month{day->month}, std::chrono::day{day->day}};
    if (!calendar.ok()) return std::nullopt;
    date.seconds = std::chrono::sys_days{calendar}.time_since_epoch().count() * int64_t{86400};
    if (pos == cell.size()) return date;
    const bool separator = cell[pos] == ' ' || (iso && cell[pos] == 'T');
    if (!separator) return std::nullopt;
    const auto seconds = time_of_day(cell, pos + 1);
    if (!seconds) return std::nullopt;
    date.seconds += *seconds;
    return date;
}

}  // namespace csv_core
