// Cell texts of every column type, the column notes, and chunks of formatted rows.

#include "tarnix_parquet/format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tarnix_parquet {
namespace {

using reader::Array;
using reader::DataType;
using reader::TimeUnit;
using reader::TypeId;

// Builds a type with only its id set, leaving every other DataType field at its default;
// `temporal` and `decimal` start from it and then set their own fields.
DataType type_of(TypeId id) {
    DataType t;
    t.id = id;
    return t;
}

// A one-value fixed-width array holding `value`'s bytes.
template <class T>
Array fixed(DataType type, T value) {
    // The value's bytes are copied as they lie in memory, so the array holds one native-order
    // value. No validity bytes are added. NullsAreEmptyInEveryType adds a zero validity byte to
    // make its value null.
    Array a;
    a.type = std::make_shared<const DataType>(std::move(type));
    a.length = 1;
    a.values.append(&value, sizeof value);
    return a;
}

// A one-value array of variable bytes (strings, binaries) or list/map entries.
Array offsets_array(DataType type, std::string bytes, int64_t size) {
    // The offsets {0, size} are two int64 values, and `size` need not equal bytes.size(). For
    // strings and binaries it is the byte length. For lists and maps it is the entry count while
    // `bytes` stays empty, so the cell text can only come from the offsets.
    Array a;
    a.type = std::make_shared<const DataType>(std::move(type));
    a.length = 1;
    const int64_t offsets[2] = {0, size};
    a.offsets.append(offsets, sizeof offsets);
    a.values.append(bytes.data(), bytes.size());
    return a;
}

// Formats row 0 of `a` into a fresh string. `uuid` is handed to format::Cells; the cases show it
// turns a 16-byte fixed binary into dashed hex instead of "<16 octets>".
std::string text_of(const Array& a, bool uuid = false) {
    std::string out;
    format::Cells(a, uuid).write(0, out);
    return out;
}

// Time32, Time64 and Timestamp cells depend on `unit` for their fraction width and on `utc` for a
// trailing "Z".
DataType temporal(TypeId id, TimeUnit unit, bool utc = false) {
    DataType t = type_of(id);
    t.unit = unit;
    t.utc = utc;
    return t;
}

// Both precision and scale are set, because describe prints them as "decimal(12, 2)". Cell texts
// depend only on the scale.
DataType decimal(int32_t precision, int32_t scale) {
    DataType t = type_of(TypeId::Decimal128);
    t.precision = precision;
    t.scale = scale;
    return t;
}

// Sign-extends a 64-bit value into the two 64-bit halves of a 128-bit decimal. For -5, lo gets the
// two's-complement bits of -5 and hi is all ones, which together are -5 over 128 bits. For 12345,
// hi is 0. Precision is always 38.
Array decimal128(int64_t value, int32_t scale) {
    reader::Decimal128 d;
    d.lo = static_cast<uint64_t>(value);
    d.hi = value < 0 ? ~uint64_t{0} : 0;
    return fixed(decimal(38, scale), d);
}

TEST(FormatTest, CellTexts) {
    // The "uuid" case expects these bytes as hex in order, with dashes after bytes 4, 6, 8 and 10.
    // The same bytes without the flag give "<16 octets>".
    const std::array<uint8_t, 16> uuid_bytes = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                                                0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
    DataType fixed16 = type_of(TypeId::FixedSizeBinary);
    fixed16.byte_width = 16;
    DataType list = type_of(TypeId::List);
    DataType tz_ms = temporal(TypeId::Timestamp, TimeUnit::Milli, true);
    // Every word all ones is -1 in two's complement at any width. With scale 2 it must print
    // "-0.01", so the sign survives a fraction shorter than the scale.
    reader::Decimal256 big;  // -1 over 256 bits
    for (auto& w : big.words) w = ~uint64_t{0};
    DataType dec256 = type_of(TypeId::Decimal256);
    dec256.scale = 2;
    // A low half of all ones and a high half of 0x7fff… give 2^127 − 1, the largest signed 128-bit
    // value. Its 39-digit text shows decimals need more than 64-bit arithmetic.
    reader::Decimal128 max128{~uint64_t{0}, 0x7fffffffffffffffULL};
    struct Case {
        const char* what;
        Array array;
        bool uuid;
        std::string text;
    };
    std::vector<Case> cases;
    // `uuid` defaults to false, so only the "uuid" case turns the flag on.
    auto add = [&](const char* what, Array a, std::string text, bool uuid = false) {
        cases.push_back({what, std::move(a), uuid, std::move(text)});
    };
    add("bool", fixed(type_of(TypeId::Boolean), uint8_t{1}), "true");
    add("int8", fixed(type_of(TypeId::Int8), int8_t{-128}), "-128");
    add("int64 min", fixed(type_of(TypeId::Int64), std::numeric_limits<int64_t>::min()),
        "-9223372036854775808");
    add("uint64 max", fixed(type_of(TypeId::UInt64), ~uint64_t{0}), "18446744073709551615");
    add("uint8", fixed(type_of(TypeId::UInt8), uint8_t{255}), "255");
    add("double whole", fixed(type_of(TypeId::Float64), 1.0), "1");
    add("double 0.1", fixed(type_of(TypeId::Float64), 0.1), "0.1");
    // 1e21 must be written positionally, never in scientific notation.
    add("double 1e21", fixed(type_of(TypeId::Float64), 1e21), "1000000000000000000000");
    add("double 1e-7", fixed(type_of(TypeId::Float64), 1e-7), "0.0000001");
    // Negative zero keeps its sign.
    add("double -0", fixed(type_of(TypeId::Float64), -0.0), "-0");
    add("double NaN", fixed(type_of(TypeId::Float64), std::nan("")), "NaN");
    add("double inf", fixed(type_of(TypeId::Float64), HUGE_VAL), "inf");
    add("double -inf", fixed(type_of(TypeId::Float64), -HUGE_VAL), "-inf");
    // 0.1f gives the shortest digits that read back as the 32-bit value, not the digits of its
    // widened double.
    add("float shortest of 32 bits", fixed(type_of(TypeId::Float32), 0.1f), "0.1");
    // Large values: the shortest digits padded with zeros, never the exact binary expansion.
    add("float 1e21", fixed(type_of(TypeId::Float32), 1e21f), "1" + std::string(21, '0'));
    add("float 1e20", fixed(type_of(TypeId::Float32), 1e20f), "1" + std::string(20, '0'));
    // The largest float is 3.4028235e38: its 8 shortest digits and then 31 zeros, 39 digits before
    // the point.
    add("float max", fixed(type_of(TypeId::Float32), std::numeric_limits<float>::max()),
        "34028235" + std::string(31, '0'));
    add("double 1.2345678901234568e20", fixed(type_of(TypeId::Float64), 1.2345678901234568e20),
        "123456789012345680000");
    add("double max", fixed(type_of(TypeId::Float64), std::numeric_limits<double>::max()),
        "17976931348623157" + std::string(292, '0'));
    // The shortest digit of 4.94e-324 is "5" at exponent -324, so the point sits 324 places to its
    // left: "0.", 323 zeros, then "5".
    add("double smallest subnormal", fixed(type_of(TypeId::Float64), 4.9406564584124654e-324),
        "0." + std::string(323, '0') + "5");
    // Half-precision bits 0x3e00 are sign 0, exponent field 15 (bias 15, so 2^0) and mantissa
    // 0x200 of 0x400, which is 1 + 0.5 = 1.5.
    add("float16 1.5", fixed(type_of(TypeId::Float16), uint16_t{0x3e00}), "1.5");
    add("date 0", fixed(type_of(TypeId::Date32), int32_t{0}), "1970-01-01");
    add("date -1", fixed(type_of(TypeId::Date32), int32_t{-1}), "1969-12-31");
    // Days count from 1970-01-01. 30 years to 2000 with 7 leap days make 10957, and 59 more days
    // reach Feb 29, giving 11016 two lines below. 52 years with 13 leap days make 18993, and 7
    // more reach 2022-01-08.
    add("date 19000", fixed(type_of(TypeId::Date32), int32_t{19000}), "2022-01-08");
    // Year 0 exists in this numbering, and the day before it prints as year -0001 with a
    // four-digit magnitude.
    add("date year 0", fixed(type_of(TypeId::Date32), int32_t{-719528}), "0000-01-01");
    add("date before year 0", fixed(type_of(TypeId::Date32), int32_t{-719529}), "-0001-12-31");
    add("date leap day 2000", fixed(type_of(TypeId::Date32), int32_t{11016}), "2000-02-29");
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, which is 1 h, 2 min, 3 s and 4 ms.
    add("time ms", fixed(temporal(TypeId::Time32, TimeUnit::Milli), int32_t{3723004}),
        "01:02:03.004");
    add("time last ms", fixed(temporal(TypeId::Time32, TimeUnit::Milli), int32_t{86399999}),
        "23:59:59.999");
    // A negative time of day is expected to print as midnight, not as a signed or wrapped time.
    add("time negative", fixed(temporal(TypeId::Time32, TimeUnit::Milli), int32_t{-5000}),
        "00:00:00.000");
    add("time us", fixed(temporal(TypeId::Time64, TimeUnit::Micro), int64_t{1}), "00:00:00.000001");
    add("time ns", fixed(temporal(TypeId::Time64, TimeUnit::Nano), int64_t{1000000000}),
        "00:00:01.000000000");
    add("timestamp ms", fixed(temporal(TypeId::Timestamp, TimeUnit::Milli), int64_t{1000}),
        "1970-01-01T00:00:01.000");
    add("timestamp ms zone", fixed(tz_ms, int64_t{1000}), "1970-01-01T00:00:01.000Z");
    add("timestamp us zone", fixed(temporal(TypeId::Timestamp, TimeUnit::Micro, true), int64_t{0}),
        "1970-01-01T00:00:00.000000Z");
    // One millisecond before the epoch must fall on the previous day. The day and the time of day
    // round toward minus infinity, not toward zero.
    add("timestamp before epoch", fixed(temporal(TypeId::Timestamp, TimeUnit::Milli), int64_t{-1}),
        "1969-12-31T23:59:59.999");
    add("timestamp ns", fixed(temporal(TypeId::Timestamp, TimeUnit::Nano), int64_t{-1}),
        "1969-12-31T23:59:59.999999999");
    add("decimal 123.45", decimal128(12345, 2), "123.45");
    add("decimal 0.05", decimal128(5, 2), "0.05");
    add("decimal -0.05", decimal128(-5, 2), "-0.05");
    add("decimal 0.001", decimal128(1, 3), "0.001");
    add("decimal 1.000", decimal128(1000, 3), "1.000");
    // A negative scale multiplies: 12 with scale -2 is 1200. Zero stays "0" rather than "000".
    add("decimal negative scale", decimal128(12, -2), "1200");
    add("decimal zero negative scale", decimal128(0, -2), "0");
    add("decimal128 max", fixed(decimal(38, 0), max128), "170141183460469231731687303715884105727");
    add("decimal256 -1", fixed(dec256, big), "-0.01");
    // "é" takes two bytes in UTF-8, so the five letters span 6 bytes, and all of them are expected
    // to print.
    add("string", offsets_array(type_of(TypeId::String), "héllo", 6), "héllo");
    // A binary cell shows only its length, with "octet" for 0 and 1 and "octets" from 2 up.
    add("binary 0", offsets_array(type_of(TypeId::Binary), "", 0), "<0 octet>");
    add("binary 1", offsets_array(type_of(TypeId::Binary), "x", 1), "<1 octet>");
    add("binary 12", offsets_array(type_of(TypeId::Binary), "abcdefghijkl", 12), "<12 octets>");
    add("fixed 16 without flag", fixed(fixed16, uuid_bytes), "<16 octets>");
    add("uuid", fixed(fixed16, uuid_bytes), "123e4567-e89b-12d3-a456-426614174000", true);
    add("list of 3", offsets_array(list, "", 3), "[list · 3]");
    add("map of 2", offsets_array(type_of(TypeId::Map), "", 2), "{map · 2}");
    add("struct", fixed(type_of(TypeId::Struct), uint8_t{0}), "{struct}");
    // The expected text follows reader::to_string in lower case inside angle brackets, so renaming
    // that type name does not break this case.
    add(
        "unsupported", fixed(type_of(TypeId::Unsupported), uint8_t{0}), "<" + [] {
            std::string s = reader::to_string(TypeId::Unsupported);
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        }() + ">");
    for (const auto& c : cases) EXPECT_EQ(text_of(c.array, c.uuid), c.text) << c.what;
}

TEST(FormatTest, NullsAreEmptyInEveryType) {
    // Each type is built through offsets_array with size 1, so the variable-width and nested types
    // have offsets to read.
    for (TypeId id : {TypeId::Int32, TypeId::List, TypeId::Struct, TypeId::Map, TypeId::Boolean,
                      TypeId::Null, TypeId::String}) {
        Array a = offsets_array(type_of(id), "", 1);
        // Fixed-width types read from `values`, which is empty here, so it is enlarged to 8 bytes
        // to cover row 0.
        if (id == TypeId::Int32 || id == TypeId::Boolean) a.values.resize(8);
        const uint8_t none = 0;
        // A zero validity byte clears row 0's bit, and null_count 1 agrees with it. Every type
        // must then give an empty cell.
        a.validity.append(&none, 1);
        a.null_count = 1;
        EXPECT_EQ(text_of(a), "") << reader::to_string(id);
    }
}

TEST(FormatTest, WritersAlone) {
    std::string out;
    format::write_padded(123456, 3, out);
    // write_padded pads to at least the given width and never drops digits.
    EXPECT_EQ(out, "123456");  // never cut
    out.clear();
    format::write_padded(7, 4, out);
    EXPECT_EQ(out, "0007");
    out.clear();
    format::write_fraction(5, 1, out);
    EXPECT_EQ(out, "");
    // `out` is still empty after write_fraction, so there is no clear here. write_time shows a
    // negative value as zero, and 100 × 3600 as "100:00:00", so hours are not wrapped at 24.
    format::write_time(-1, out);
    EXPECT_EQ(out, "00:00:00");
    out.clear();
    format::write_time(100 * 3600, out);
    EXPECT_EQ(out, "100:00:00");
}

// The reference text of a float or double: the shortest digits that read back (std::to_chars'
// shortest scientific form), moved into positional notation by string edits.
template <class F>
std::string shortest_positional(F v) {
    char buf[64];
    // Scientific to_chars with no precision gives the shortest digits that round-trip. For
    // 1.2345678901234568e20 the digits are "12345678901234568" and the exponent is 20. The point
    // comes 21 digits in, past all 17, so four zeros follow. For 1e-7 the point is at -6, giving
    // "0.0000001".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string text(buf, r.ptr);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const size_t e = text.find('e');
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits = text.substr(0, e);
    // A single digit has no point to remove.
    if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
    // The point goes exponent + 1 digits from the left.
    const long point = exponent + 1;
    const long n = static_cast<long>(digits.size());
    if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (point >= n) return sign + digits + std::string(static_cast<size_t>(point - n), '0');
    return sign + digits.insert(static_cast<size_t>(point), ".");
}

// Checks `text` for `v`: the reference text, and it reads back as `v`.
template <class F>
void expect_shortest(F v, const std::string& text) {
    // On failure, hexfloat prints the exact bits of the value that failed.
    ASSERT_EQ(text, shortest_positional(v)) << std::hexfloat << v;
    F back{};
    // The text must parse completely and compare equal to `v`, so it is both the reference form
    // and lossless.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    ASSERT_EQ(back, v) << text;
}

TEST(FormatTest, FloatsAtEveryMagnitudeAreShortestDigitsThenZeros) {
    // Every binary exponent of both widths (its power of two and both neighbours), every power
    // of ten, the extremes, and random bit patterns: the text is the shortest digits placed by
    // the point, whatever the magnitude.
    std::vector<float> floats = {
        std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
        std::numeric_limits<float>::denorm_min(), 16777217.0f, 4294967296.0f * 1.1f};
    // Each power of two from the smallest subnormal (2^-149) to 2^127, together with its
    // neighbours toward zero and toward infinity, where digit counts change.
    for (int e = -149; e <= 127; ++e) {
        const float p = std::ldexp(1.0f, e);
        floats.insert(floats.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, HUGE_VALF)});
    }
    for (int e = -45; e <= 38; ++e)
        floats.push_back(std::strtof(("1e" + std::to_string(e)).c_str(), nullptr));
    std::vector<double> doubles = {std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   1e21,
                                   1e22,
                                   1e23,
                                   9007199254740993.0};
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        doubles.insert(doubles.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
    }
    for (int e = -323; e <= 308; ++e)
        doubles.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
    // A fixed seed makes the random patterns the same on every run. NaN and infinities are dropped
    // because expect_shortest compares with ==, which NaN never passes, and those texts are
    // covered in CellTexts.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 100000; ++i) {
        const auto bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) floats.push_back(f);
        const uint64_t wide = rng();
        double d;
        std::memcpy(&d, &wide, sizeof d);
        if (std::isfinite(d)) doubles.push_back(d);
    }
    for (const float f : floats) {
        // Each value is checked with both signs.
        for (const float v : {f, -f}) {
            std::string out;
            format::write_float(v, out);
            expect_shortest(v, out);
            // Stops at the first failed assertion, so hundreds of thousands of values cannot flood
            // the output.
            if (HasFatalFailure()) return;
        }
    }
    for (const double d : doubles) {
        for (const double v : {d, -d}) {
            std::string out;
            format::write_double(v, out);
            expect_shortest(v, out);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(FormatTest, DoublesOnTheQuickPathMatchTheGeneralText) {
    // Short decimals take a quick path; every text must still be the general one: decimals of 0
    // to 10 fractional digits at magnitudes around every bound of the quick path, sums that do
    // not round-trip short (0.1 + 0.2), and random bit patterns.
    std::vector<double> values = {0.1 + 0.2,
                                  1.94,
                                  -1.94,
                                  0.5,
                                  1e-8,
                                  1.5e-9,
                                  123456789.125,
                                  4503599627370495.5,
                                  4503599627370496.0,
                                  9007199254740991.0,
                                  9007199254740993.0,
                                  0x1p52 + 0.5,
                                  0x1p49 - 0.1,
                                  0x1p26 + 1e-8};
    std::mt19937_64 rng(5);
    for (int i = 0; i < 200000; ++i) {
        // `digits` runs 0–10, `magnitude` 0–17, and the mantissa stays below 10^17. Dividing by
        // 10^(digits + 0..8) and scaling by 10^(magnitude − 8) spreads short decimals over many
        // orders of magnitude.
        const int digits = static_cast<int>(rng() % 11);
        const int magnitude = static_cast<int>(rng() % 18);
        const auto mantissa = static_cast<double>(rng() % 100000000000000000ull);
        const double v = mantissa / std::pow(10.0, digits + static_cast<int>(rng() % 9)) *
                         std::pow(10.0, magnitude - 8);
        values.push_back(rng() % 2 ? v : -v);
        uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
        // Rounding to three decimals adds values that are as near as a double gets to short
        // decimals.
        values.push_back(std::round(v * 1000) / 1000);
    }
    // m / 10^k with m of 14 to 17 digits: magnitudes at the quick path's bounds, where the
    // product value * 10^k is often one off m.
    for (int k = 0; k <= 9; ++k) {
        for (int i = 0; i < 20000; ++i) {
            // m runs from 10^13 to just under 9.001 × 10^16, so it has 14 to 17 digits.
            const uint64_t m = 10000000000000ull + rng() % 90000000000000000ull;
            values.push_back(static_cast<double>(m) / std::pow(10.0, k));
        }
    }
    for (const double v : values) {
        std::string out;
        format::write_double(v, out);
        expect_shortest(v, out);
        if (HasFatalFailure()) return;
    }
}

// The uuid flag turns the 12-byte fixed binary's note into "uuid". List, struct and map all carry
// the same suffix after their name.
TEST(FormatTest, ColumnNotes) {
    DataType fixed12 = type_of(TypeId::FixedSizeBinary);
    fixed12.byte_width = 12;
    struct Case {
        DataType type;
        bool uuid;
        std::string note;
    };
    const std::vector<Case> cases = {
        {type_of(TypeId::Null), false, "null"},
        {type_of(TypeId::Boolean), false, "boolean"},
        {type_of(TypeId::Int16), false, "int16"},
        {type_of(TypeId::UInt64), false, "uint64"},
        {type_of(TypeId::Float16), false, "float16"},
        {type_of(TypeId::Float32), false, "float"},
        {type_of(TypeId::Float64), false, "double"},
        {temporal(TypeId::Timestamp, TimeUnit::Micro), false, "timestamp (µs)"},
        {temporal(TypeId::Timestamp, TimeUnit::Nano, true), false, "timestamp (ns, UTC)"},
        {type_of(TypeId::Date32), false, "date"},
        {temporal(TypeId::Time32, TimeUnit::Milli), false, "time (ms)"},
        {type_of(TypeId::Binary), false, "binary"},
        {fixed12, false, "binary (12 octets)"},
        {fixed12, true, "uuid"},
        {type_of(TypeId::String), false, "string"},
        {type_of(TypeId::List), false, "list : aperçu non pris en charge"},
        {type_of(TypeId::Struct), false, "struct : aperçu non pris en charge"},
        {type_of(TypeId::Map), false, "map : aperçu non pris en charge"},
        {decimal(12, 2), false, "decimal(12, 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format::describe(c.type, c.uuid), c.note) << reader::to_string(c.type.id);
}

TEST(FormatTest, ChunkPushPadsAndCuts) {
    Chunk chunk;
    chunk.columns = 2;
    // The cell texts are joined into "abcde". `ends` holds cumulative end offsets, two per row:
    // row 0 is "ab" [0,2) and "c" [2,3), and row 1 is "de" [3,5) and an empty cell [5,5).
    chunk.text =
        "ab"
        "c"
        "de"
        "";
    chunk.ends = {2, 3, 5, 5};
    EXPECT_EQ(chunk.rows(), 2u);
    EXPECT_EQ(chunk.size(), 5u + 16u);
    csv_core::Batch batch;
    // Three batch columns against two chunk columns, so each pushed row is padded with an empty
    // third cell. Rows land in push order with the ids given, not in chunk order.
    batch.reset(3);
    chunk.push_to(1, 41, batch);
    chunk.push_to(0, 40, batch);
    ASSERT_EQ(batch.row_count(), 2u);
    EXPECT_EQ(batch.row_id(0), 41u);
    EXPECT_EQ(batch.cell(0, 0), "de");
    EXPECT_EQ(batch.cell(0, 1), "");
    EXPECT_EQ(batch.cell(0, 2), "");
    EXPECT_EQ(batch.cell(1, 0), "ab");
    EXPECT_EQ(batch.cell(1, 1), "c");
    csv_core::Batch one;
    // A one-column batch cuts the row to its first cell and records a single end.
    one.reset(1);
    chunk.push_to(0, 0, one);
    EXPECT_EQ(one.cell(0, 0), "ab");
    EXPECT_EQ(one.ends.size(), 1u);

    // Runs of rows: the same cells as row by row, onto a batch that already holds a row, for
    // every width (cut, exact, padded) and runs that pass the chunk's end.
    for (const size_t width : {1u, 2u, 3u}) {
        for (const auto& [first, count] : {std::pair<size_t, size_t>{0, 2}, {1, 5}, {2, 1}}) {
            csv_core::Batch by_rows;
            csv_core::Batch by_run;
            // Both batches first get the same row (row 1, id 7), so runs must append after
            // existing content.
            for (csv_core::Batch* b : {&by_rows, &by_run}) {
                b->reset(width);
                chunk.push_to(1, 7, *b);
            }
            // Row-by-row pushes are clipped at chunk.rows(). The run (1, 5) therefore yields only
            // row 1, and (2, 1) yields nothing, so push_rows_to must clip in the same way and
            // number rows 100 + r.
            for (size_t r = first; r < std::min<size_t>(first + count, chunk.rows()); ++r)
                chunk.push_to(r, 100 + r, by_rows);
            chunk.push_rows_to(first, count, 100 + first, by_run);
            EXPECT_EQ(by_run.row_ids, by_rows.row_ids) << width << " " << first;
            EXPECT_EQ(by_run.text, by_rows.text) << width << " " << first;
            EXPECT_EQ(by_run.ends, by_rows.ends) << width << " " << first;
        }
    }
}

}  // namespace
}  // namespace tarnix_parquet
