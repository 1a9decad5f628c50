/*
 * Tests column type inference and decimal parsing. ColumnStats takes values one push at a time and
 * exposes kind(), seen, max_len and the maybe_int and maybe_float flags. The cases show that a
 * column stays int only while every non-empty value is a plain signed decimal integer that fits in
 * 64 bits and has no leading zero. It becomes float when a finite decimal appears, and text on
 * anything else. Empty values never change the stats. parse_decimal_float accepts a wider grammar
 * than the kind rules, including inf and nan words and out-of-range values, which saturate.
 */
#include "csv_core/infer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "csv_core/source.hpp"

namespace csv_core {
namespace {

// Pushes the values in order into fresh stats and returns them.
ColumnStats feed(std::initializer_list<std::string_view> values) {
    ColumnStats stats;
    for (const auto v : values) stats.push(v);
    return stats;
}

struct KindCase {
    std::vector<std::string_view> values;
    ColumnKind kind;
};

TEST(ColumnStatsTest, KindOfValueSequences) {
    // 1e-400 counts as float, but 1e999 and nan are text: parse_decimal_float accepts all three,
    // so kind() must also require the value to be finite. Leading zeros such as "007" make the
    // column text. The int range ends exactly at the 64-bit limits.
    const KindCase cases[] = {
        {{"1", "-2", "+3"}, kKindInt},
        {{"1", "-2", "+3", "4.5"}, kKindFloat},
        {{"4.5", "1"}, kKindFloat},
        {{"1e3"}, kKindFloat},
        {{"0.5"}, kKindFloat},
        {{".5", "5.", "-1.5E-3", "+2e+2"}, kKindFloat},
        {{"1e-400"}, kKindFloat},  // underflows to zero, which is finite
        {{"abc"}, kKindText},
        {{"1", "abc", "2"}, kKindText},
        {{"0"}, kKindInt},
        {{"-0"}, kKindInt},
        {{"+0"}, kKindInt},
        {{"00"}, kKindText},
        {{"007"}, kKindText},
        {{"-01"}, kKindText},
        {{"1", "00"}, kKindText},
        {{"9223372036854775807"}, kKindInt},
        {{"-9223372036854775808"}, kKindInt},
        {{"9223372036854775808"}, kKindText},
        {{"-9223372036854775809"}, kKindText},
        {{"99999999999999999999999"}, kKindText},
        {{"inf"}, kKindText},
        {{"-Infinity"}, kKindText},
        {{"NaN"}, kKindText},
        {{"1.5", "nan"}, kKindText},
        {{"1e999"}, kKindText},
        {{" 5"}, kKindText},
        {{"5 "}, kKindText},
        {{"1,5"}, kKindText},
        {{"1_000"}, kKindText},
        {{"0x10"}, kKindText},
        {{"+"}, kKindText},
        {{"-"}, kKindText},
        {{"+-1"}, kKindText},
        {{"--1"}, kKindText},
        {{"."}, kKindText},
        {{"1e"}, kKindText},
        {{"\xD9\xA3"}, kKindText},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
        {{"\xFF"}, kKindText},
        {{"1", "\xC3"}, kKindText},
    };
    for (const auto& c : cases) {
        ColumnStats stats;
        std::string shown;
        for (const auto v : c.values) {
            stats.push(v);
            // Brackets around each value make spaces and empty values visible in the failure
            // message.
            shown += "[" + std::string(v) + "]";
        }
        EXPECT_EQ(stats.kind(), c.kind) << shown;
        // seen is true once any non-empty value has been pushed.
        EXPECT_TRUE(stats.seen) << shown;
    }
}

TEST(ColumnStatsTest, EmptyValuesChangeNothing) {
    const ColumnStats fresh = feed({});
    EXPECT_EQ(fresh.kind(), kKindEmpty);

    // Empty values leave seen false, max_len at 0 and both maybe flags true, so the kind stays
    // empty.
    const ColumnStats only_empty = feed({"", ""});
    EXPECT_FALSE(only_empty.seen);
    EXPECT_EQ(only_empty.max_len, 0u);
    EXPECT_TRUE(only_empty.maybe_int);
    EXPECT_TRUE(only_empty.maybe_float);
    EXPECT_EQ(only_empty.kind(), kKindEmpty);

    // Empty values mixed in with integers do not stop the column from being int.
    const ColumnStats ints = feed({"", "12", "", "3"});
    EXPECT_EQ(ints.kind(), kKindInt);
    EXPECT_EQ(ints.max_len, 2u);
}

TEST(ColumnStatsTest, MaxLenCountsBytesOfEveryValue) {
    EXPECT_EQ(feed({"\xC3\xA9"}).max_len, 2u);  // é
    // Lengths still count once the column is known to be text.
    const ColumnStats stats = feed({"abc", "1", "h\xC3\xA9llo", "22"});
    EXPECT_EQ(stats.kind(), kKindText);
    EXPECT_EQ(stats.max_len, 6u);
}

TEST(ColumnStatsTest, KindNames) {
    EXPECT_STREQ(kind_name(kKindEmpty), "empty");
    EXPECT_STREQ(kind_name(kKindInt), "int");
    EXPECT_STREQ(kind_name(kKindFloat), "float");
    EXPECT_STREQ(kind_name(kKindText), "text");
    // A value outside the known kinds is named "text".
    EXPECT_STREQ(kind_name(static_cast<ColumnKind>(200)), "text");
}

TEST(ParseDecimalFloatTest, RejectsTextOutsideTheGrammar) {
    // Every entry must be rejected, including "1\0" with its embedded NUL. The 42.0 preset is
    // never checked on failure.
    const std::string_view bad[] = {
        "",     "+",   "-",     ".",       "+.",    "e5",    ".e5",      "1e",
        "1e+",  "1e-", "1.2.3", "1..2",    "1e5.5", "1e5e5", "++1",      "+-1",
        " 5",   "5 ",  "1,5",   "1,000.5", "0x1p3", "0x10",  "nan(1)",   "infinit",
        "infs", "in",  "n",     "1.5f",    "1d",    "e",     "\xC3\xA9", std::string_view("1\0", 2),
    };
    for (const auto v : bad) {
        double out = 42.0;
        EXPECT_FALSE(parse_decimal_float(v, out)) << "[" << v << "]";
    }
}

struct ValueCase {
    std::string_view text;
    double expected;
};

TEST(ParseDecimalFloatTest, ParsesToTheCorrectlyRoundedValue) {
    // signbit is checked as well as value, because -0.0 equals 0.0.
    const double kMinSubnormal = std::numeric_limits<double>::denorm_min();
    const double kMax = std::numeric_limits<double>::max();
    // A 1 followed by 400 zeros, times 1e-400, is exactly 1.0 but has far more digits than a
    // double can hold.
    const std::string long_one = "1" + std::string(400, '0') + "e-400";
    const ValueCase cases[] = {
        {"0", 0.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"+.5", 0.5},
        {"-.5", -0.5},
        {"5.0", 5.0},
        {"0.1", 0.1},
        {"-2.5e3", -2500.0},
        {"2.5E+3", 2500.0},
        {"25e-1", 2.5},
        {"1e-0", 1.0},
        {"007.5", 7.5},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"0.30000000000000004440892098500626", 0.30000000000000004},
        {"9007199254740993", 9007199254740992.0},  // halfway, ties to even
        {"1.7976931348623157e308", kMax},
        {"1.7976931348623158e308", kMax},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
        {"1e-310", 1e-310},
        {"4.9406564584124654e-324", kMinSubnormal},
        {"2.4703282292062328e-324", kMinSubnormal},  // just above half the smallest step
        {long_one, 1.0},
    };
    for (const auto& c : cases) {
        double out = 42.0;
        ASSERT_TRUE(parse_decimal_float(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
        EXPECT_EQ(std::signbit(out), std::signbit(c.expected)) << c.text;
    }
}

TEST(ParseDecimalFloatTest, OutOfRangeValuesSaturate) {
    const double inf = std::numeric_limits<double>::infinity();
    // tiny is 1e-401 and rounds to 0. huge is 1e-401 × 1e800 = 1e399 and overflows to infinity.
    // The long zero run tests that the exponent is tracked, not just the first digits.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const std::string huge = "0." + std::string(400, '0') + "1e800";
    const ValueCase cases[] = {
        {"1e309", inf},
        {"-1e309", -inf},
        {"1.7976931348623159e308", inf},
        {"0.00001e400", inf},
        {"1e99999999999999999999999", inf},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"2.4703282292062327e-324", 0.0},  // just below half the smallest step
        {"100000e-330", 0.0},
        {"1e-99999999999999999999999", 0.0},
        {"-0.0e-99999", -0.0},
        {tiny, 0.0},
        {huge, inf},
    };
    for (const auto& c : cases) {
        double out = 42.0;
        ASSERT_TRUE(parse_decimal_float(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
        EXPECT_EQ(std::signbit(out), std::signbit(c.expected)) << c.text;
    }
}

TEST(ParseDecimalFloatTest, WordsInAnyCase) {
    const double inf = std::numeric_limits<double>::infinity();
    const ValueCase infinities[] = {
        {"inf", inf},   {"INF", inf},      {"+Inf", inf},
        {"-inf", -inf}, {"infinity", inf}, {"-InFiNiTy", -inf},
    };
    for (const auto& c : infinities) {
        double out = 0.0;
        ASSERT_TRUE(parse_decimal_float(c.text, out)) << c.text;
        EXPECT_EQ(out, c.expected) << c.text;
    }
    // Any mix of case and an optional sign gives NaN; the sign of the NaN is not checked.
    for (const std::string_view text : {"nan", "NaN", "NAN", "-nan", "+nAn"}) {
        double out = 0.0;
        ASSERT_TRUE(parse_decimal_float(text, out)) << text;
        EXPECT_TRUE(std::isnan(out)) << text;
    }
}

}  // namespace
}  // namespace csv_core
