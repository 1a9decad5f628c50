#include "filter_spec.hpp"

#include <charconv>
#include <optional>
#include <string>

namespace tarnix_tables {
namespace {

constexpr char kRecordSeparator = '\x1e';
constexpr char kUnitSeparator = '\x1f';

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Length of the Unicode White_Space character at the start of `s` (valid UTF-8), or 0.
size_t white_space_at(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() < 3) return 0;
    const uint32_t c = (uint32_t{b(0)} << 16) | (uint32_t{b(1)} << 8) | b(2);
    const bool space = c == 0xE19A80                        // U+1680
                       || (c >= 0xE28080 && c <= 0xE2808A)  // U+2000–U+200A
                       || c == 0xE280A8 || c == 0xE280A9    // U+2028, U+2029
                       || c == 0xE280AF || c == 0xE2819F    // U+202F, U+205F
                       || c == 0xE38080;                    // U+3000
    return space ? 3 : 0;
}

// Length of the Unicode White_Space character ending `s`, or 0.
size_t white_space_before_end(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (white_space_at(s.substr(s.size() - len)) == len) return len;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (size_t n = white_space_at(s)) s.remove_prefix(n);
    while (size_t n = white_space_before_end(s)) s.remove_suffix(n);
    return s;
}

// A column field: ASCII digits only after trimming; no sign, no overflow.
std::optional<size_t> parse_column(std::string_view field) {
    const std::string_view digits = trim(field);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value > SIZE_MAX) return std::nullopt;
    return static_cast<size_t>(value);
}

std::optional<csv_core::filter::Predicate> parse_predicate(std::string_view record) {
    using csv_core::filter::Predicate;
    const std::vector<std::string_view> fields = split(record, kUnitSeparator);
    if (fields.size() < 2) return std::nullopt;
    const std::optional<size_t> column = parse_column(fields[0]);
    if (!column) return std::nullopt;
    const std::string_view keyword = fields[1];
    if (keyword == "in") {
        std::vector<std::string> values(fields.begin() + 2, fields.end());
        return Predicate::one_of(*column, std::move(values));
    }
    if (keyword == "empty") return Predicate::empty(*column);
    if (keyword == "notempty") return Predicate::not_empty(*column);
    if (keyword == "contains" && fields.size() >= 3) {
        return Predicate::contains(*column, std::string(fields[2]));
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::vector<csv_core::filter::Predicate>, SpecError> parse_filter_spec(
    std::string_view spec) {
    std::vector<csv_core::filter::Predicate> predicates;
    for (const std::string_view record : split(spec, kRecordSeparator)) {
        if (record.empty()) continue;
        std::optional<csv_core::filter::Predicate> predicate = parse_predicate(record);
        if (!predicate) return SpecError::Malformed;
        predicates.push_back(std::move(*predicate));
    }
    return predicates;
}

}  // namespace tarnix_tables
