/*
 * Checks the column sort engine from its smallest parts up to whole jobs. Key functions turn cell
 * text into unsigned 64-bit keys whose unsigned order is the numeric order, or into three-word
 * text entries under a prefix shared by the sample; splitters picked from a sample deal rows into
 * buckets, each bucket is sorted, and long runs of tied texts are refined further. Whole jobs run
 * through run_sort over in-memory documents wrapped in LockedSource and are compared with plain
 * comparison sorts over the same keys, across tunings, masks and both directions. Purpose-built
 * sources hold the row count partial, observe scans, offer typed numbers or claim too many rows,
 * to test waiting, cancelling at each phase and refusals, while map and thread counts show that
 * jobs release what they took.
 */
#include "csv_core/sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "csv_core/document.hpp"
#include "csv_core/fold.hpp"
#include "csv_core/infer.hpp"
#include "map_limit.hpp"
#include "sort_internals.hpp"
#include "test_files.hpp"

namespace csv_core::sort {
namespace {

using Order = std::vector<uint64_t>;

// ---------------------------------------------------------------------------------------------
// Tables

std::string csv_field(std::string_view value) {
    // Quotes only when the value holds a comma, a quote, CR or LF, doubling each quote inside: say
    // "hi" becomes "say ""hi""" while plain text is returned as is.
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (const char c : value) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
}

// A table "id,v" whose column 1 holds `cells` (column 0 is the row number).
std::unique_ptr<CsvDocument> document_of(const std::vector<std::string>& cells) {
    // Column 0 numbers the rows, so the sorts under test read column 1 and the expected orders are
    // plain row indices.
    std::string text = "id,v\n";
    for (size_t i = 0; i < cells.size(); ++i)
        text += std::to_string(i) + "," + csv_field(cells[i]) + "\n";
    return CsvDocument::from_bytes({text.begin(), text.end()}, true);
}

SharedSource table_of(const std::vector<std::string>& cells) {
    // Wraps the document in a LockedSource, the shared source type SortJob is started on.
    return std::make_shared<LockedSource>(document_of(cells));
}

struct Outcome {
    // order is null when the job ended without one, as after a cancel.
    JobStatus status;
    std::shared_ptr<const Order> order;
};

// A finished order comes with its places: each row of the order at its index, no other row
// placed.
void expect_places_invert(const std::shared_ptr<const Order>& order,
                          const std::shared_ptr<const SortJob::Places>& places) {
    // An order and its places come together or not at all. Worked case: order {2, 0} over three
    // rows must give places {1, kNotSorted, 0}, row 2 at index 0, row 0 at index 1, row 1
    // unplaced; the count of placed rows therefore equals the order's length.
    ASSERT_EQ(static_cast<bool>(order), static_cast<bool>(places));
    if (!order) return;
    uint64_t placed = 0;
    for (const uint32_t place : *places) placed += place != csv_core::sort::kNotSorted ? 1 : 0;
    EXPECT_EQ(placed, order->size());
    for (size_t i = 0; i < order->size(); ++i) {
        ASSERT_LT((*order)[i], places->size());
        ASSERT_EQ((*places)[(*order)[i]], i);
    }
}

Outcome run_sort(const SharedSource& source, uint64_t column, bool ascending,
                 KeyKind kind = KeyKind::Auto, std::shared_ptr<const RowMask> mask = nullptr,
                 SortConfig config = {}) {
    const auto job = SortJob::start_with(source, column, ascending, kind, std::move(mask), config);
    const JobStatus status = job->wait();
    // Every job run here also has its places checked against its order.
    expect_places_invert(job->order(), job->places());
    return {status, job->order()};
}

// Sorts column 1 and expects Done.
Order sorted(const std::vector<std::string>& cells, bool ascending, KeyKind kind = KeyKind::Auto,
             SortConfig config = {}) {
    const Outcome out = run_sort(table_of(cells), 1, ascending, kind, nullptr, config);
    EXPECT_EQ(out.status, JobStatus::Done);
    // A missing order yields an empty one, so the caller's comparison reports the mismatch rather
    // than dereferencing null.
    return out.order ? *out.order : Order{};
}

// ---------------------------------------------------------------------------------------------
// Reference orderings: a plain comparison sort over the same keys, ties by row, keyless rows last.

Order reference_numbers(const std::vector<std::string>& cells, bool integer, bool ascending,
                        const RowMask* mask) {
    // Uses the engine's own key functions, so what is checked is the ordering around them.
    // Descending keys are complemented so that std::sort on (key, row) pairs still breaks ties by
    // ascending row: keys 3 and 3 at rows 0 and 3 become ~3 and ~3 and stay in the order 0, 3.
    // Keyless rows follow in row order.
    std::vector<std::pair<uint64_t, uint64_t>> keyed;
    Order rest;
    for (uint64_t r = 0; r < cells.size(); ++r) {
        if (mask != nullptr && !mask->get(r)) continue;
        const auto key = integer ? integer_key(cells[r]) : float_key(cells[r]);
        if (key) {
            keyed.emplace_back(ascending ? *key : ~*key, r);
        } else {
            rest.push_back(r);
        }
    }
    std::sort(keyed.begin(), keyed.end());
    Order out;
    for (const auto& [key, row] : keyed) out.push_back(row);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Order reference_texts(const std::vector<std::string>& cells, bool ascending, const RowMask* mask) {
    std::vector<std::pair<std::string, uint64_t>> keyed;
    Order rest;
    for (uint64_t r = 0; r < cells.size(); ++r) {
        if (mask != nullptr && !mask->get(r)) continue;
        // Texts that fold to nothing, such as an empty cell or a lone combining accent, count as
        // keyless and go last in row order.
        std::string folded = fold::fold(cells[r]);
        if (folded.empty()) {
            rest.push_back(r);
        } else {
            keyed.emplace_back(std::move(folded), r);
        }
    }
    // stable_sort keeps equal folded texts in row order whichever direction is asked, the tie rule
    // the engine's results are held to.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : a.first > b.first;
    });
    Order out;
    for (const auto& [text, row] : keyed) out.push_back(row);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Keys

TEST(SortKeys, Trimmed) {
    // Besides stripping the white space listed in the cases from both ends, trimmed yields nullopt
    // for text that is not valid UTF-8: a stray byte, an overlong form, a surrogate, a code point
    // above U+10FFFF or a sequence cut short.
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"", ""},
        {"  7 ", "7"},
        {"\t\v\f7\t\v\f", "7"},
        {"7\n", "7\n"},  // LF and CR are not white space here
        {"\r7", "\r7"},
        {"\xC2\x85"
         "7\xC2\xA0",
         "7"},  // U+0085, U+00A0
        {"\xE1\x9A\x80"
         "7\xE2\x80\x80",
         "7"},  // U+1680, U+2000
        {"\xE2\x80\x8A"
         "7\xE2\x80\xA8\xE2\x80\xA9",
         "7"},  // U+200A, U+2028, U+2029
        {"\xE2\x80\xAF\xE2\x81\x9F"
         "7\xE3\x80\x80",
         "7"},  // U+202F, U+205F, U+3000
        {"\xE2\x80\x8B"
         "7",
         "\xE2\x80\x8B"
         "7"},  // U+200B is not white space
        {"\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9"},
        {"  \xE2\x80\x80  ", ""},
        {"7\xFF", std::nullopt},             // not UTF-8
        {"\xC0\xB7", std::nullopt},          // overlong
        {"\xED\xA0\x80", std::nullopt},      // surrogate
        {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
        {" \xE2\x80", std::nullopt},         // cut short
    };
    for (const Case& c : cases) {
        const auto got = trimmed(c.in);
        ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
        if (got) {
            EXPECT_EQ(*got, *c.out) << c.in;
        }
    }
}

TEST(SortKeys, IntegerKey) {
    // integer_key adds 2^63 (top) to the signed value, mapping the int64 range in order onto the
    // uint64 range: -2^63 becomes 0, -1 becomes top - 1 and 2^63 - 1 all ones. Values outside
    // int64, signs without digits, fractions, exponents, inner spaces, a trailing line feed and
    // hex get no key.
    constexpr uint64_t top = uint64_t{1} << 63;
    struct Case {
        const char* in;
        std::optional<uint64_t> key;
    };
    const Case cases[] = {
        {"0", top},
        {"-0", top},
        {"+5", top + 5},
        {" 42\xC2\xA0", top + 42},
        {"-1", top - 1},
        {"9223372036854775807", ~uint64_t{0}},
        {"-9223372036854775808", 0},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"4 2", std::nullopt},
        {"7\n", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(integer_key(c.in), c.key) << c.in;
}

TEST(SortKeys, FloatKeyValues) {
    // Equal values share one key whatever their spelling: 9007199254740993 is not a double and
    // rounds to 2^53, 1e400 overflows to infinity and 1e-400 underflows to zero, while the
    // smallest subnormal keeps a key of its own between zero and the next subnormal.
    const auto key = [](const char* text) { return float_key(text); };
    EXPECT_EQ(key("1e3"), key("1000"));
    EXPECT_EQ(key("10"), key("10.0"));
    EXPECT_EQ(key("-0"), key("0"));
    EXPECT_EQ(key("-0.0e5"), key("+0"));
    EXPECT_EQ(key(" 7 "), key("7"));
    EXPECT_EQ(key("\xE3\x80\x80"
                  "7\xC2\xA0"),
              key("7"));
    EXPECT_EQ(key("9007199254740993"), key("9007199254740992"));
    EXPECT_EQ(key("5."), key("5"));
    EXPECT_EQ(key(".5"), key("0.5"));
    EXPECT_EQ(key("INFINITY"), key("inf"));
    EXPECT_EQ(key("1e400"), key("inf"));  // beyond the double range
    EXPECT_EQ(key("-1e400"), key("-Inf"));
    EXPECT_EQ(key("1e-400"), key("0"));  // too small: rounds to zero
    EXPECT_LT(*key("4.9e-324"), *key("1e-323"));
    EXPECT_GT(*key("4.9e-324"), *key("0"));
    // NaN in any spelling, an infinity followed by more text, a lone dot or exponent, grouping
    // marks, comma decimals, doubled signs and invalid UTF-8 give no key.
    for (const char* none : {"", "nan", "NaN", "-nan", "n/a", ".", "e5", "1e", "0x10", "1_000",
                             "7\n", "\r7", "1,5", "--1", "inf1", "nan(1)", "7\xFF"}) {
        EXPECT_FALSE(key(none)) << none;
    }
}

TEST(SortKeys, FloatKeyOfPlainDecimalsMatchesTheGeneralParse) {
    // Plain decimals take a shortcut; longer ones, exponents and spaces the general parse.
    std::mt19937_64 rng(17);
    // Random plain decimals: an optional minus, up to 17 integer and 17 fraction digits and
    // sometimes a dot, which can also yield an empty text, a lone minus or a lone dot;
    // parse_decimal_float is the reference, and texts it refuses must have no key.
    for (int i = 0; i < 20000; ++i) {
        std::string text = rng() % 3 == 0 ? "-" : "";
        const size_t int_digits = rng() % 18, frac_digits = rng() % 18;
        for (size_t k = 0; k < int_digits; ++k) text.push_back(static_cast<char>('0' + rng() % 10));
        if (frac_digits > 0 || rng() % 4 == 0) text.push_back('.');
        for (size_t k = 0; k < frac_digits; ++k)
            text.push_back(static_cast<char>('0' + rng() % 10));
        double value = 0;
        if (!parse_decimal_float(text, value)) {
            EXPECT_FALSE(float_key(text)) << text;
            continue;
        }
        // Adding 0.0 turns -0.0 into +0.0, so both signed zeros expect the same key.
        value += 0.0;
        const auto bits = std::bit_cast<uint64_t>(value);
        // The sign bit is set on non-negative doubles and every bit flipped on negative ones, so
        // unsigned order follows numeric order: 1.0 (0x3FF0000000000000) maps to
        // 0xBFF0000000000000, and -1.0 (0xBFF0000000000000) to 0x400FFFFFFFFFFFFF, below the key
        // 0x8000000000000000 of zero.
        const uint64_t expected = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
        ASSERT_EQ(float_key(text), expected) << text;
    }
}

TEST(SortKeys, FloatKeyOrderIsNumericOrder) {
    // Fixed extremes (infinities, the largest finite magnitudes, the smallest subnormals, zero)
    // plus 2000 random values scaled by powers of two from 2^-100 to 2^99.
    std::vector<double> values = {-std::numeric_limits<double>::infinity(),
                                  -1e308,
                                  -1.5,
                                  -std::numeric_limits<double>::denorm_min(),
                                  0.0,
                                  std::numeric_limits<double>::denorm_min(),
                                  1e-300,
                                  1.0,
                                  9007199254740992.0,
                                  1e308,
                                  std::numeric_limits<double>::infinity()};
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                    static_cast<int>(rng() % 200) - 100);
        values.push_back(v);
    }
    std::vector<std::pair<double, uint64_t>> keyed;
    for (const double v : values) {
        char buffer[64];
        // to_chars writes the shortest text that reads back as the same double, so the key must
        // rank exactly as v does.
        const auto res = std::to_chars(buffer, buffer + sizeof buffer, v);
        const auto key = float_key(std::string_view(buffer, res.ptr));
        ASSERT_TRUE(key) << buffer;
        keyed.emplace_back(v, *key);
    }
    for (const auto& [a, ka] : keyed) {
        // Each value against every 37th: both < and == must agree between the doubles and their
        // keys, a cheaper sweep than all pairs.
        for (size_t j = 0; j < keyed.size(); j += 37) {
            const auto& [b, kb] = keyed[j];
            ASSERT_EQ(a < b, ka < kb) << a << " " << b;
            ASSERT_EQ(a == b, ka == kb) << a << " " << b;
        }
    }
}

TEST(SortKeys, IntegerKeyOrderIsNumericOrder) {
    std::vector<int64_t> values = {std::numeric_limits<int64_t>::min(), -1, 0, 1,
                                   std::numeric_limits<int64_t>::max()};
    std::mt19937_64 rng(5);
    // Random 64-bit values shifted right by 0 to 63 bits, spreading them over every magnitude.
    for (int i = 0; i < 500; ++i) values.push_back(static_cast<int64_t>(rng()) >> (rng() % 64));
    for (const int64_t a : values) {
        for (const int64_t b : values) {
            ASSERT_EQ(a < b, *integer_key(std::to_string(a)) < *integer_key(std::to_string(b)));
        }
    }
}

TEST(SortKeys, ResolveKindAndBuckets) {
    // Auto follows the column's inferred kind but sorts integer columns as floats, so integers and
    // decimals mix in one order and integers beyond 2^53 may tie; an explicit kind overrides the
    // inferred one. Bucket counts are clamped to 1..4096.
    EXPECT_EQ(resolve_kind(KeyKind::Auto, kKindInt), KeyKind::Float);
    EXPECT_EQ(resolve_kind(KeyKind::Auto, kKindFloat), KeyKind::Float);
    EXPECT_EQ(resolve_kind(KeyKind::Auto, kKindText), KeyKind::Text);
    EXPECT_EQ(resolve_kind(KeyKind::Auto, kKindEmpty), KeyKind::Text);
    EXPECT_EQ(resolve_kind(KeyKind::Integer, kKindText), KeyKind::Integer);
    EXPECT_EQ(resolve_kind(KeyKind::Text, kKindInt), KeyKind::Text);
    EXPECT_EQ(clamp_buckets(0), 1u);
    EXPECT_EQ(clamp_buckets(256), 256u);
    EXPECT_EQ(clamp_buckets(5000), 4096u);
}

TEST(SortKeys, SplittersAreDistinctAndEvenlyTaken) {
    // pick_splitters takes evenly spaced keys from a sorted sample and drops repeats: with 8
    // buckets the duplicates collapse to 1, 2, 3, 9; one bucket needs no splitter, an empty sample
    // gives none, and a single key is kept.
    const std::vector<int> keys = {1, 1, 1, 1, 2, 3, 3, 9};
    EXPECT_EQ(pick_splitters(keys, 4), (std::vector<int>{1, 2, 3}));  // at 2, 4, 6
    EXPECT_EQ(pick_splitters(keys, 8), (std::vector<int>{1, 2, 3, 9}));
    EXPECT_EQ(pick_splitters(keys, 1), std::vector<int>{});
    EXPECT_EQ(pick_splitters(std::vector<int>{}, 8), std::vector<int>{});
    EXPECT_EQ(pick_splitters(std::vector<int>{5}, 8), std::vector<int>{5});
}

TEST(SortKeys, SamplePositionsStayInTheirStrides) {
    for (const auto& [rows, size] : {std::pair<uint64_t, uint64_t>{10000, 4096},
                                     {4097, 4096},
                                     {1000003, 17},
                                     {uint64_t{1} << 40, 4096},
                                     {uint64_t{1} << 62, 3}}) {
        // The check computes the start of window i as i * rows / size in long double, and each
        // position must fall in that window of about rows / size rows, with a slack of 2 for
        // rounding.
        const std::vector<uint64_t> positions = sample_positions(rows, size);
        ASSERT_EQ(positions.size(), size);
        const uint64_t stride = rows / size;
        for (uint64_t i = 0; i < size; ++i) {
            const auto base =
                static_cast<uint64_t>(static_cast<long double>(i) * static_cast<long double>(rows) /
                                      static_cast<long double>(size));
            // Within the window of sample i (allowing the rounding of the check itself).
            ASSERT_LT(positions[i], rows);
            ASSERT_GE(positions[i] + 2, base) << i;
            ASSERT_LT(positions[i], base + stride + 2) << i;
        }
    }
    // A sample as large as the table, 100 of 100 rows here, returns no positions.
    EXPECT_TRUE(sample_positions(100, 100).empty());
}

TEST(SortKeys, SplitterTableNarrowsToTheRightSplitters) {
    std::mt19937_64 rng(31);
    // range(key) narrows to a span of splitters, and count_at_most over that span must reach the
    // upper bound, the number of splitters not above the key, which is the bucket the key belongs
    // to. Probes s - 1 and s + 1 wrap around at 0 and at the maximum, which tests the ends of the
    // key range too.
    const auto check = [&](std::vector<uint64_t> splitters, const std::vector<uint64_t>& probes) {
        std::sort(splitters.begin(), splitters.end());
        const SplitterTable table(splitters);
        for (const uint64_t key : probes) {
            const auto [first, last] = table.range(key);
            ASSERT_LE(first, last);
            ASSERT_LE(last, splitters.size());
            const size_t found = first + count_at_most(splitters.data() + first, last - first, key);
            const auto expected = static_cast<size_t>(
                std::upper_bound(splitters.begin(), splitters.end(), key) - splitters.begin());
            ASSERT_EQ(found, expected) << key;
        }
    };
    check({}, {0, 5, ~uint64_t{0}});
    check({7}, {0, 6, 7, 8, ~uint64_t{0}});
    check({0, ~uint64_t{0}}, {0, 1, ~uint64_t{0} - 1, ~uint64_t{0}});
    // Repeated splitters: a key equal to them must count all three.
    check({5, 5, 5, 9}, {4, 5, 6, 9, 10});
    for (int round = 0; round < 50; ++round) {
        std::vector<uint64_t> splitters;
        // Clusters of random width, from a single value up to the whole 64-bit range, starting at
        // a random base.
        const uint64_t spread = rng() >> (rng() % 64);
        const uint64_t base = rng();
        for (size_t i = 0; i < 1 + rng() % 300; ++i)
            splitters.push_back(base + rng() % (spread + 1));
        std::vector<uint64_t> probes;
        for (const uint64_t s : splitters) {
            probes.insert(probes.end(), {s - 1, s, s + 1});
        }
        for (int i = 0; i < 200; ++i) probes.push_back(base + rng() % (spread + 2));
        check(splitters, probes);
    }
}

// ---------------------------------------------------------------------------------------------
// Text keys

TEST(SortTextKeys, PrefixAndClasses) {
    // The samples share the prefix "prefix-". prefix_class places a text against it: 1 when the
    // text starts with the prefix, 0 when it sorts before every such text (a proper start like
    // "pre", or "prefiw", or "a-very-long-text"), 2 when after (like "prefiy" or "q").
    const TextKeys keys = TextKeys::build({"prefix-b", "prefix-a", "prefix-abc"}, 4, false);
    EXPECT_EQ(keys.prefix, "prefix-");
    struct Case {
        const char* text;
        uint8_t cls;
    };
    for (const Case& c :
         {Case{"prefix-", 1}, Case{"prefix-zz", 1}, Case{"prefix", 0}, Case{"pre", 0}, Case{"", 0},
          Case{"prefiw", 0}, Case{"prefiy", 2}, Case{"q", 2}, Case{"a-very-long-text", 0}}) {
        EXPECT_EQ(keys.prefix_class(c.text), c.cls) << c.text;
    }
    // A single sample gives no prefix, identical samples give the whole text, and samples
    // differing in the first byte give none.
    EXPECT_EQ(TextKeys::build({"only"}, 4, false).prefix, "");
    EXPECT_EQ(TextKeys::build({}, 4, false).prefix, "");
    EXPECT_EQ(TextKeys::build({"same", "same", "same"}, 4, false).prefix, "same");
    EXPECT_EQ(TextKeys::build({"abc", "xbc"}, 4, false).prefix, "");
}

TEST(SortTextKeys, EntryWordsAndLengthMarks) {
    TextKeys keys;
    keys.prefix = "ab";
    // entry(text, class, pass, row) packs 16 bytes after the prefix, from byte pass * 16, into w0
    // and w1 big-endian so unsigned order is byte order, and puts a length mark above kMarkShift
    // in w2 with the row below it. The mark counts the bytes in this window, 0 to 16, or is 17
    // when more follow: 20 bytes remain here, so pass 0 marks 17 and pass 1, with four left, marks
    // 4.
    const std::string text = "ab0123456789ABCDEFghij";  // 22 bytes, 20 after the prefix
    const TextEntry e = keys.entry(text, 1, 0, 7);
    EXPECT_EQ(e.w0, 0x3031323334353637u);  // "01234567"
    EXPECT_EQ(e.w1, 0x3839414243444546u);  // "89ABCDEF"
    EXPECT_EQ(e.w2 >> kMarkShift, 17u);
    EXPECT_EQ(e.w2 & kRowMask, 7u);

    const TextEntry next = keys.entry(text, 1, 1, 7);  // "ghij", 4 bytes left
    EXPECT_EQ(next.w0, 0x6768696A00000000u);
    EXPECT_EQ(next.w1, 0u);
    EXPECT_EQ(next.w2 >> kMarkShift, 4u);

    // Texts outside class 1 are encoded from their first byte, since they do not share the prefix.
    const TextEntry below = keys.entry("a", 0, 0, 3);  // classes other than 1 start at 0
    EXPECT_EQ(below.w0, 0x6100000000000000u);
    EXPECT_EQ(below.w2 >> kMarkShift, 1u);

    const TextEntry exact = keys.entry("ab", 1, 0, 0);  // nothing after the prefix
    EXPECT_EQ(exact.w0, 0u);
    EXPECT_EQ(exact.w2 >> kMarkShift, 0u);
    EXPECT_EQ(keys.entry("ab0123456789ABCDEF", 1, 0, 0).w2 >> kMarkShift, 16u);
    EXPECT_EQ(keys.entry(text, 1, 5, 0).w2 >> kMarkShift, 0u);  // far past the end

    // Descending flips both words and XORs the mark with 31, so 17 becomes 14, but leaves the row
    // as is, so equal texts still order by ascending row; classes 0 and 2 trade places so texts
    // below the prefix come last.
    keys.descending = true;
    const TextEntry down = keys.entry(text, 1, 0, 7);
    EXPECT_EQ(down.w0, ~e.w0);
    EXPECT_EQ(down.w1, ~e.w1);
    EXPECT_EQ(down.w2 >> kMarkShift, 17u ^ 31u);
    EXPECT_EQ(down.w2 & kRowMask, 7u);
    EXPECT_EQ(keys.stored_class(0), 2);
    EXPECT_EQ(keys.stored_class(1), 1);
    EXPECT_EQ(keys.continues_mark(), 14u);
}

TEST(SortTextKeys, SplittersAndBuckets) {
    // Samples ka to kz share the prefix k; four buckets need three splitters, all class 1 and in
    // order. bucket_of puts class 0 in the first bucket and class 2 in the last whatever the
    // words, and a key equal to splitter i goes to bucket i + 1. Identical samples still give one
    // splitter.
    std::vector<std::string> samples;
    for (char c = 'a'; c <= 'z'; ++c) samples.push_back(std::string("k") + c);
    const TextKeys keys = TextKeys::build(samples, 4, false);
    EXPECT_EQ(keys.prefix, "k");
    ASSERT_EQ(keys.splitters.size(), 3u);
    EXPECT_TRUE(std::is_sorted(keys.splitters.begin(), keys.splitters.end()));
    for (const auto& s : keys.splitters) EXPECT_EQ(s[0], 1u);
    // Class 0 texts land in the first bucket, class 2 in the last, whatever their bytes.
    EXPECT_EQ(keys.bucket_of(0, ~uint64_t{0}, ~uint64_t{0}), 0u);
    EXPECT_EQ(keys.bucket_of(2, 0, 0), keys.splitters.size());
    const TextEntry a = keys.entry("ka", 1, 0, 0), z = keys.entry("kz", 1, 0, 0);
    EXPECT_EQ(keys.bucket_of(1, a.w0, a.w1), 0u);
    EXPECT_EQ(keys.bucket_of(1, z.w0, z.w1), 3u);
    const auto& s1 = keys.splitters[1];
    EXPECT_EQ(keys.bucket_of(1, s1[1], s1[2]), 2u);  // a splitter opens its bucket

    const TextKeys same = TextKeys::build({"v", "v", "v"}, 16, false);
    EXPECT_EQ(same.splitters.size(), 1u);
}

TEST(SortTextKeys, TieRuns) {
    // Sorted entries: three texts tied on 16 bytes that continue, one that ends there, two
    // different ones that continue alone.
    const uint64_t go = uint64_t{17} << kMarkShift;
    const uint64_t end = uint64_t{16} << kMarkShift;
    // find_tie_runs reports runs of two or more adjacent entries with equal w0 and w1 whose mark
    // is the given continues mark, with starts offset by the base index. Entries 1 to 3 qualify,
    // so the run starts at 10 + 1 = 11 with length 3; entry 0 ends at 16 bytes, the entry with w1
    // = 2 stands alone, and only one of the last pair continues.
    const std::vector<TextEntry> entries = {
        {1, 1, end | 0}, {1, 1, go | 2}, {1, 1, go | 4},  {1, 1, go | 5},
        {1, 2, go | 1},  {2, 0, go | 3}, {2, 0, end | 6},
    };
    std::vector<TieRun> runs;
    find_tie_runs(entries, 10, 17, runs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].start, 11u);
    EXPECT_EQ(runs[0].length, 3u);
    runs.clear();
    find_tie_runs(entries, 0, 14, runs);  // descending continues-mark: none here
    EXPECT_TRUE(runs.empty());
}

// ---------------------------------------------------------------------------------------------
// Sorting inside a bucket

// Keys drawn from a few patterns: all equal, few distinct, random, a long shared head.
uint64_t pattern_key(std::mt19937_64& rng, int pattern) {
    // Pattern 3 keeps every byte above the lowest fixed and varies only its two lowest bits, so
    // keys share a long head.
    switch (pattern) {
        case 0:
            return 42;
        case 1:
            return rng() % 5;
        case 2:
            return rng();
        default:
            return 0x6162636465660000u | (rng() % 3);
    }
}

TEST(SortBuckets, MatchComparisonSorts) {
    std::mt19937_64 rng(23);
    AnonMap scratch;
    // Sizes 0 to 2, either side of 48 and up to 70,000, each with every key pattern; the same
    // scratch map is reused across calls.
    for (const size_t n : {0, 1, 2, 47, 48, 49, 1000, 70000}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            // Entries arrive in ascending row order, as the deal appends them.
            std::vector<NumberEntry> numbers(n);
            std::vector<TextEntry> texts(n);
            for (size_t i = 0; i < n; ++i) {
                // Rows are distinct multiples of 3, so ordering by (key, row), or by all three
                // text words with the row in w2, is total and any correct sort must reproduce the
                // reference exactly.
                numbers[i] = {pattern_key(rng, pattern), i * 3};
                const uint64_t mark = pattern == 2 ? rng() % 18 : 17;
                texts[i] = {pattern_key(rng, pattern), pattern_key(rng, (pattern + 1) % 4),
                            (mark << kMarkShift) | (i * 3)};
            }
            auto expected_numbers = numbers;
            std::sort(expected_numbers.begin(), expected_numbers.end(), [](auto& a, auto& b) {
                return std::pair(a.key, a.row) < std::pair(b.key, b.row);
            });
            auto expected_texts = texts;
            std::sort(expected_texts.begin(), expected_texts.end(), [](auto& a, auto& b) {
                return std::tuple(a.w0, a.w1, a.w2) < std::tuple(b.w0, b.w1, b.w2);
            });
            // A false return fails the test; both sorts must succeed with the scratch map they
            // share.
            ASSERT_TRUE(sort_number_bucket(numbers, scratch));
            ASSERT_TRUE(sort_text_entries(texts, scratch));
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(numbers[i].key, expected_numbers[i].key) << n << " " << pattern;
                ASSERT_EQ(numbers[i].row, expected_numbers[i].row) << n << " " << pattern;
                ASSERT_EQ(texts[i].w0, expected_texts[i].w0) << n << " " << pattern;
                ASSERT_EQ(texts[i].w1, expected_texts[i].w1) << n << " " << pattern;
                ASSERT_EQ(texts[i].w2, expected_texts[i].w2) << n << " " << pattern;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Numeric sort

TEST(SortNumbers, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> cells;
        bool ascending;
        KeyKind kind;
        Order order;
    };
    // Worked case: ascending keys 3, none, 1, 3, none, 2 sort as 1 (row 2), 2 (row 5), 3 (rows 0
    // and 3 by row), then empty rows 1 and 4; descending reverses only the keyed part. Auto reads
    // the big-integer column as floats so 2^53 + 1 ties with 2^53, while Integer keeps them apart
    // and leaves 1.5 keyless. A column holding abc is inferred as text, so 10 precedes 9.
    const Case cases[] = {
        {"empty cells last, ties by row",
         {"3", "", "1", "3", "", "2"},
         true,
         KeyKind::Auto,
         {2, 5, 0, 3, 1, 4}},
        {"descending keeps empty rows last",
         {"3", "", "1", "3", "", "2"},
         false,
         KeyKind::Auto,
         {0, 3, 5, 2, 1, 4}},
        {"10 and 10.0 tie", {"10.0", "9", "10", "11"}, true, KeyKind::Auto, {1, 0, 2, 3}},
        {"beyond 2^53 ties as floats",
         {"9007199254740993", "9007199254740992", "1"},
         true,
         KeyKind::Auto,
         {2, 0, 1}},
        {"integers keep every digit",
         {"9007199254740993", "9007199254740992", "1"},
         true,
         KeyKind::Integer,
         {2, 1, 0}},
        {"integer keys refuse fractions", {"1.5", "2", "-3"}, true, KeyKind::Integer, {2, 1, 0}},
        {"negative zero ties with zero",
         {"0", "-0", "-1", "0.0"},
         true,
         KeyKind::Float,
         {2, 0, 1, 3}},
        {"spaces trimmed, line feed not",
         {"8", "7\n", " 7 ", "6"},
         true,
         KeyKind::Float,
         {3, 2, 0, 1}},
        {"exponent, inf, nan and words",
         {"inf", "1e3", "nan", "999", "n/a", "-inf", "1e308"},
         true,
         KeyKind::Float,
         {5, 3, 1, 6, 0, 2, 4}},
        {"descending inf first",
         {"inf", "1e3", "nan", "-inf"},
         false,
         KeyKind::Float,
         {0, 1, 3, 2}},
        {"all cells keyless", {"x", "", "n/a", "nan"}, false, KeyKind::Float, {0, 1, 2, 3}},
        {"a text column sorts as text", {"9", "10", "abc", "B"}, true, KeyKind::Auto, {1, 0, 2, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(c.cells, c.ascending, c.kind), c.order) << c.name;
}

TEST(SortNumbers, EmptyTableAndColumnPastTheEnd) {
    // An empty table still finishes with an empty order, not a missing one.
    const Outcome empty = run_sort(table_of({}), 1, true);
    EXPECT_EQ(empty.status, JobStatus::Done);
    ASSERT_TRUE(empty.order);
    EXPECT_TRUE(empty.order->empty());

    // Past the last column: "empty", sorted as text, every cell empty: rows in ascending order,
    // in both directions and with a mask.
    const SharedSource source = table_of({"5", "3", "4", "1"});
    for (const bool ascending : {true, false}) {
        // Every cell of column 7 is empty, so all rows are keyless and keep row order even when
        // descending.
        const Outcome out = run_sort(source, 7, ascending);
        ASSERT_EQ(out.status, JobStatus::Done);
        EXPECT_EQ(*out.order, (Order{0, 1, 2, 3}));
    }
    auto mask = std::make_shared<RowMask>(4);
    mask->set(3);
    mask->set(1);
    mask->index();
    // The mask restricts the result to rows 1 and 3, still in row order although descending.
    EXPECT_EQ(*run_sort(source, 9, false, KeyKind::Auto, mask).order, (Order{1, 3}));
}

// A document that also hands out its numeric cells as numbers, read from their text.
class NumberSource final : public TableSource {
  public:
    // Forwards everything to the document but also offers scan_numbers, parsing each cell with
    // from_chars; number_scans counts those calls so a test can see the typed path was taken.
    explicit NumberSource(std::unique_ptr<CsvDocument> doc) : doc_(std::move(doc)) {}

    mutable std::atomic<uint64_t> number_scans{0};

    std::vector<Column> columns() const override { return doc_->columns(); }
    RowCount row_count() const override { return doc_->row_count(); }
    double index_progress() const override { return 1.0; }
    void rows(uint64_t start, uint64_t end, Batch& batch) const override {
        doc_->rows(start, end, batch);
    }
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const Prefilter* prefilter, Visit visit) const override {
        doc_->scan(start, end, column, prefilter, visit);
    }
    bool scan_numbers(uint64_t start, uint64_t end, size_t column,
                      NumberVisit visit) const override {
        ++number_scans;
        doc_->scan(start, end, column, nullptr, [&](const Batch& b) {
            for (size_t i = 0; i < b.row_count(); ++i) {
                const std::string_view cell = b.cell(i, 0);
                double value = 0;
                // from_chars accepts inf and nan but not a leading plus; an empty or unparsable
                // cell is visited with a null value, while a NaN reaches the sort as a number and
                // the test below expects it ordered like the keyless text nan.
                if (cell.empty() ||
                    std::from_chars(cell.data(), cell.data() + cell.size(), value).ec !=
                        std::errc()) {
                    visit(b.row_id(i), nullptr);
                } else {
                    visit(b.row_id(i), &value);
                }
            }
            return false;
        });
        return true;
    }
    Capabilities capabilities() const override { return {}; }

  private:
    std::unique_ptr<CsvDocument> doc_;
};

TEST(SortNumbers, NumbersFromTheSourceSortAsTheirText) {
    // Ties, signed zeros, infinities, NaN and empty cells (both without a key), in slices of a
    // few rows on two workers, so that slices meet the typed path in several pieces.
    const std::vector<std::string> cells = {"2.5",
                                            "",
                                            "-0",
                                            "nan",
                                            "0",
                                            "1e300",
                                            "-inf",
                                            "2.5",
                                            "inf",
                                            "-3",
                                            "1e-300",
                                            "",
                                            "-0",
                                            "7",
                                            "-3",
                                            "0.1",
                                            "0.30000000000000004",
                                            "1",
                                            "-7.25",
                                            "2"};
    // The same cells behind a typed source and a text-only one; the order from the text source is
    // what the typed run must match.
    auto owned = std::make_unique<NumberSource>(document_of(cells));
    const NumberSource* numbers = owned.get();
    const SharedSource typed = std::make_shared<LockedSource>(std::move(owned));
    const SharedSource text = table_of(cells);
    auto mask = std::make_shared<RowMask>(cells.size());
    for (const uint64_t row : {0, 1, 2, 3, 7, 8, 11, 12, 15, 19}) mask->set(row);
    mask->index();
    SortConfig config;
    // Three-row slices on two workers, with eight samples and four buckets, cut the 20 rows into
    // many pieces.
    config.slice_rows = 3;
    config.workers = 2;
    config.sample_size = 8;
    config.bucket_count = 4;
    for (const bool ascending : {true, false}) {
        for (const bool masked : {false, true}) {
            const auto m = masked ? mask : nullptr;
            const Outcome want = run_sort(text, 1, ascending, KeyKind::Float, m, config);
            const uint64_t before = numbers->number_scans;
            const Outcome got = run_sort(typed, 1, ascending, KeyKind::Float, m, config);
            ASSERT_EQ(got.status, JobStatus::Done);
            // A rise in number_scans shows this run took the typed path.
            EXPECT_GT(numbers->number_scans, before);
            EXPECT_EQ(*got.order, *want.order) << "ascending " << ascending << " masked " << masked;
        }
    }
}

TEST(SortNumbers, ProgressAndOrderPublishedTogether) {
    // A finished job reports full progress alongside its order and keeps both: a cancel after Done
    // leaves status and order as they were.
    const auto job = SortJob::start(table_of({"2", "1"}), 1, true);
    EXPECT_EQ(job->wait(), JobStatus::Done);
    EXPECT_EQ(job->progress(), 1.0);
    ASSERT_TRUE(job->order());
    EXPECT_EQ(*job->order(), (Order{1, 0}));
    EXPECT_EQ(job->column(), 1u);
    EXPECT_TRUE(job->ascending());
    job->cancel();  // too late: the order stays
    EXPECT_EQ(job->status(), JobStatus::Done);
    EXPECT_TRUE(job->order());
}

std::vector<std::string> random_numbers(std::mt19937_64& rng, size_t n) {
    // One cell in five comes from odd_cells, edge spellings with and without a key: empty, NaN,
    // signed zeros, infinities, out-of-range exponents, spaces, invalid UTF-8, a comma decimal,
    // integers around 2^53 and 2^63. The rest are integers from -50 to 50, 64-bit integers shifted
    // to every magnitude, and doubles below 2^59 in magnitude written in shortest form.
    static const char* const odd_cells[] = {"",
                                            "",
                                            "n/a",
                                            "nan",
                                            "NaN",
                                            "-0",
                                            "0",
                                            "0.0",
                                            "inf",
                                            "-inf",
                                            "Infinity",
                                            " 7 ",
                                            "7",
                                            "1e3",
                                            "1000",
                                            "-1e400",
                                            "1e400",
                                            "1e-400",
                                            "abc",
                                            "\xFF",
                                            "12,5",
                                            "+3",
                                            ".5",
                                            "5.",
                                            "\u00A012",
                                            "9007199254740993",
                                            "9007199254740992",
                                            "-9223372036854775808",
                                            "9223372036854775808",
                                            "7\n"};
    std::vector<std::string> cells;
    for (size_t i = 0; i < n; ++i) {
        switch (rng() % 5) {
            case 0:
                cells.push_back(odd_cells[rng() % std::size(odd_cells)]);
                break;
            case 1:
                cells.push_back(std::to_string(static_cast<int>(rng() % 101) - 50));
                break;
            case 2:
                cells.push_back(std::to_string(static_cast<int64_t>(rng()) >> (rng() % 64)));
                break;
            default: {
                const double v = std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng),
                                            static_cast<int>(rng() % 80) - 20);
                char buffer[64];
                const auto res = std::to_chars(buffer, buffer + sizeof buffer, v);
                cells.emplace_back(buffer, res.ptr);
            }
        }
    }
    return cells;
}

std::shared_ptr<RowMask> random_mask(std::mt19937_64& rng, uint64_t rows, double density) {
    // Each row is kept with probability density; the mask is indexed once its bits are set, as
    // every mask in this file is before a sort sees it.
    auto mask = std::make_shared<RowMask>(rows);
    for (uint64_t r = 0; r < rows; ++r) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < density) mask->set(r);
    }
    mask->index();
    return mask;
}

// Configurations that exercise many small buckets, tiny samples and odd slicing.
struct Tuning {
    // Fields map one to one onto SortConfig in config_of: workers, bucket_count, sample_size,
    // slice_rows and tie_limit.
    size_t workers;
    uint64_t buckets;
    uint64_t sample;
    uint64_t slice;
    uint64_t tie_limit;
};
// The tunings without a remark: seven buckets from 64 samples in 100-row slices with a tie limit
// of 1, a single bucket on three workers, and 64 buckets from a single sample.
constexpr Tuning kTunings[] = {
    {1, 256, 4096, 32768, 65536},  // the defaults with one worker
    {2, 7, 64, 100, 1},           {3, 1, 10, 333, 8},
    {2, 5000, 100000, 50, 0},  // more buckets than allowed; the whole column sampled
    {4, 2, 0, 1000, 3},        // nothing sampled: one bucket
    {2, 64, 1, 17, 200},
};

SortConfig config_of(const Tuning& t) {
    SortConfig config;
    config.workers = t.workers;
    config.bucket_count = t.buckets;
    config.sample_size = t.sample;
    config.slice_rows = t.slice;
    config.tie_limit = t.tie_limit;
    return config;
}

TEST(SortNumbers, MatchesAReferenceSort) {
    // Every tuning, both key kinds and directions and four masks (none, about half, about 1%,
    // empty): 96 runs, each compared with reference_numbers.
    std::mt19937_64 rng(42);
    const std::vector<std::string> cells = random_numbers(rng, 3000);
    const SharedSource source = table_of(cells);
    const std::shared_ptr<const RowMask> masks[] = {nullptr, random_mask(rng, 3000, 0.5),
                                                    random_mask(rng, 3000, 0.01),
                                                    random_mask(rng, 3000, 0.0)};
    for (const Tuning& t : kTunings) {
        for (const KeyKind kind : {KeyKind::Float, KeyKind::Integer}) {
            for (const bool ascending : {true, false}) {
                for (const auto& mask : masks) {
                    const Outcome out = run_sort(source, 1, ascending, kind, mask, config_of(t));
                    ASSERT_EQ(out.status, JobStatus::Done);
                    const Order expected =
                        reference_numbers(cells, kind == KeyKind::Integer, ascending, mask.get());
                    ASSERT_EQ(*out.order, expected)
                        << "workers " << t.workers << " buckets " << t.buckets << " sample "
                        << t.sample << " ascending " << ascending << " kind "
                        << static_cast<int>(kind) << " mask " << (mask ? mask->count() : 0);
                }
            }
        }
    }
}

TEST(SortPlaces, SeveralWorkersWriteTheSamePlaces) {
    // Above a million entries the places are written by several threads; every other row of a
    // larger table stays unplaced.
    std::mt19937_64 rng(5);
    // About three quarters of 1.5 million rows, shuffled; places sized 1,500,064 leave the dropped
    // rows and those past the last one unplaced, and one and three threads must write identical
    // places.
    Order order;
    for (uint64_t r = 0; r < 1500000; ++r) {
        if (rng() % 4 != 0) order.push_back(r);
    }
    std::shuffle(order.begin(), order.end(), rng);
    const SortJob::Places one = csv_core::sort::places_of(order, 1500064, 1);
    EXPECT_EQ(csv_core::sort::places_of(order, 1500064, 3), one);
    expect_places_invert(std::make_shared<const Order>(order),
                         std::make_shared<const SortJob::Places>(one));
}

TEST(SortNumbers, LargeBucketsSpanSeveralChunks) {
    // 200,000 rows, few distinct keys and two buckets: buckets of several 65536-entry chunks,
    // joined before sorting.
    std::mt19937_64 rng(3);
    // Keys like 417.3 give at most 10,000 distinct values over 200,000 rows, so two buckets each
    // hold about 100,000 entries.
    std::vector<std::string> cells(200000);
    for (auto& c : cells) c = std::to_string(rng() % 1000) + "." + std::to_string(rng() % 10);
    SortConfig config;
    config.bucket_count = 2;
    config.workers = 2;
    for (const bool ascending : {true, false}) {
        const Outcome out = run_sort(table_of(cells), 1, ascending, KeyKind::Auto, nullptr, config);
        ASSERT_EQ(out.status, JobStatus::Done);
        EXPECT_EQ(*out.order, reference_numbers(cells, false, ascending, nullptr));
    }
}

// ---------------------------------------------------------------------------------------------
// Text sort

TEST(SortTexts, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> cells;
        bool ascending;
        Order order;
    };
    const std::string accent = "\xCC\x81";  // a lone combining acute accent folds to nothing
    // Case folding puts Lyon first while the three spellings of Paris tie and keep rows 0, 1, 3 in
    // both directions; a text that is a proper start of another sorts before it ascending and
    // after it descending; texts folding to nothing stay last in row order.
    const Case cases[] = {
        {"case folds together, ties by row",
         {"Paris", "paris", "Lyon", "PARIS"},
         true,
         {2, 0, 1, 3}},
        {"ties by row when descending too",
         {"Paris", "paris", "Lyon", "PARIS"},
         false,
         {0, 1, 3, 2}},
        {"accents fold",
         {"\xC3\xA9t\xC3\xA9", "ete", "\xC3\x89T\xC3\x89", "etc"},
         true,
         {3, 0, 1, 2}},
        {"prefix first ascending", {"abcd", "abc"}, true, {1, 0}},
        {"prefix last descending", {"abc", "abcd"}, false, {1, 0}},
        {"empty folded texts last", {"", "b", accent, "a", ""}, true, {3, 1, 0, 2, 4}},
        {"empty folded texts last descending", {"", "b", accent, "a", ""}, false, {1, 3, 0, 2, 4}},
        {"one value", {"x"}, true, {0}},
        {"all values equal", {"same", "SAME", "Same"}, false, {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(c.cells, c.ascending, KeyKind::Text), c.order) << c.name;
}

std::vector<std::string> random_texts(std::mt19937_64& rng, size_t n) {
    // Heads of 15, 16, 31 and 32 bytes sit around 16-byte windows so ties run on past a pass, and
    // pieces mix case and accents that fold together; one cell in twenty is empty, one a lone
    // accent folding to nothing, and one repeats an earlier cell.
    static const char* const pieces[] = {"a", "A", "b", "B",        "\xC3\xA9", "\xC3\x89",
                                         "e", "E", "c", "\xC3\xA7", "z",        " ",
                                         "-", "0", "9", "\xC5\x93"};
    static const char* const heads[] = {"",
                                        "the quick brown fox jumps over ",
                                        "THE QUICK BROWN FOX JUMPS OVER ",
                                        "0123456789abcdef",
                                        "0123456789abcdef0123456789abcdef",
                                        "0123456789abcde"};
    std::vector<std::string> cells;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t pick = rng() % 20;
        if (pick == 0) {
            cells.emplace_back();
        } else if (pick == 1) {
            cells.emplace_back("\xCC\x81");
        } else if (pick == 2 && !cells.empty()) {
            cells.push_back(cells[rng() % cells.size()]);  // duplicates
        } else {
            std::string s = heads[rng() % std::size(heads)];
            const size_t len = rng() % 6;
            for (size_t k = 0; k < len; ++k) s += pieces[rng() % std::size(pieces)];
            cells.push_back(std::move(s));
        }
    }
    return cells;
}

TEST(SortTexts, MatchesAReferenceSort) {
    // Every tuning and direction under three masks (none, about 60%, about 2%), each compared with
    // reference_texts.
    std::mt19937_64 rng(99);
    const std::vector<std::string> cells = random_texts(rng, 3000);
    const SharedSource source = table_of(cells);
    const std::shared_ptr<const RowMask> masks[] = {nullptr, random_mask(rng, 3000, 0.6),
                                                    random_mask(rng, 3000, 0.02)};
    for (const Tuning& t : kTunings) {
        for (const bool ascending : {true, false}) {
            for (const auto& mask : masks) {
                const Outcome out =
                    run_sort(source, 1, ascending, KeyKind::Text, mask, config_of(t));
                ASSERT_EQ(out.status, JobStatus::Done);
                ASSERT_EQ(*out.order, reference_texts(cells, ascending, mask.get()))
                    << "workers " << t.workers << " buckets " << t.buckets << " sample " << t.sample
                    << " tie limit " << t.tie_limit << " ascending " << ascending << " mask "
                    << (mask ? mask->count() : 0);
            }
        }
    }
}

TEST(SortTexts, AllRowsSharingAPrefix) {
    // Every sampled text starts with a long prefix; texts stop at, inside and past it.
    std::vector<std::string> cells;
    std::mt19937_64 rng(8);
    // 2,000 texts share this 28-byte prefix followed by a number below 300, so many of them tie.
    const std::string prefix = "a-fairly-long-common-prefix/";
    for (int i = 0; i < 2000; ++i) cells.push_back(prefix + std::to_string(rng() % 300));
    const std::vector<uint64_t> sampled = sample_positions(cells.size(), 64);
    const std::set<uint64_t> in_sample(sampled.begin(), sampled.end());
    // Unsampled rows below the prefix, equal to a part of it, and above it.
    const char* const odd[] = {
        "a-fairly", "a-fairly-long-common-prefix", "a", "A-FAIRLY-LONG-Z", "zzz",
        "0",        "a-fairly-long-common-prefiy"};
    size_t k = 0;
    // The odd texts go only into rows every 97th from 5 that the 64-row sample skips, so prefix
    // and splitters are built without them; they fall below, at a proper start of, and above the
    // prefix, reaching classes 0 and 2.
    for (uint64_t r = 5; r < cells.size() && k < std::size(odd); r += 97) {
        if (!in_sample.contains(r)) cells[r] = odd[k++];
    }
    // Fails when too few unsampled rows were found to hold every odd text.
    ASSERT_EQ(k, std::size(odd));
    SortConfig config;
    config.sample_size = 64;
    config.bucket_count = 8;
    config.tie_limit = 4;
    for (const bool ascending : {true, false}) {
        EXPECT_EQ(sorted(cells, ascending, KeyKind::Text, config),
                  reference_texts(cells, ascending, nullptr));
    }
}

TEST(SortTexts, LongTieRunsAreSettled) {
    // 100,000 equal 40-byte values among others starting with other letters: a run above the tie
    // limit, refined 16 bytes at a time. 1,000 equal 30-byte values: settled by whole texts.
    // Lower limits send the large run through the whole-text step and the small one through a
    // pass of 16 more bytes.
    struct Case {
        size_t copies;
        size_t length;
        uint64_t tie_limit;
    };
    for (const Case& c : {Case{100000, 40, 65536}, Case{1000, 30, 65536}, Case{1000, 30, 10},
                          Case{100000, 40, 200000}}) {
        // The repeated value spells the alphabet from a, 40 or 30 bytes long; after every tenth
        // copy comes a text starting with one of n to y plus a random number, which differs from
        // the copies in its first byte.
        std::string value(c.length, 'm');
        for (size_t i = 0; i < c.length; ++i) value[i] = static_cast<char>('a' + i % 26);
        std::vector<std::string> cells;
        std::mt19937_64 rng(c.copies);
        for (size_t i = 0; i < c.copies; ++i) {
            cells.push_back(value);
            if (i % 10 == 0) {
                cells.push_back(std::string(1, static_cast<char>('n' + rng() % 12)) +
                                std::to_string(rng()));
            }
        }
        SortConfig config;
        config.tie_limit = c.tie_limit;
        config.workers = 2;
        for (const bool ascending : {true, false}) {
            EXPECT_EQ(sorted(cells, ascending, KeyKind::Text, config),
                      reference_texts(cells, ascending, nullptr))
                << c.copies << " " << c.tie_limit;
        }
    }
}

TEST(SortTexts, InvalidUtf8AndAutoKind) {
    // Bytes that are not UTF-8 fold as Western European single-byte characters.
    const std::vector<std::string> cells = {"\xE9t\xE9", "ets", "ete", "\xC9T\xC9", "b"};
    EXPECT_EQ(sorted(cells, true), reference_texts(cells, true, nullptr));
    EXPECT_EQ(sorted(cells, true), (Order{4, 0, 2, 3, 1}));
}

// ---------------------------------------------------------------------------------------------
// Masks

TEST(SortMask, OnlyMaskedRowsAppear) {
    const std::vector<std::string> cells = {"5", "", "3", "x", "1", "", "4", "2"};
    const SharedSource source = table_of(cells);
    auto mask = std::make_shared<RowMask>(cells.size());
    // Masked rows 0, 1, 3, 4, 7 hold 5, empty, x, 1 and 2: keyed rows order 4, 7, 0 ascending and
    // 0, 7, 4 descending, and the empty and non-numeric rows 1 and 3 follow in row order either
    // way.
    for (const uint64_t r : {0, 1, 3, 4, 7}) mask->set(r);
    mask->index();
    for (const bool ascending : {true, false}) {
        const Outcome out = run_sort(source, 1, ascending, KeyKind::Float, mask);
        ASSERT_EQ(out.status, JobStatus::Done);
        EXPECT_EQ(*out.order, ascending ? (Order{4, 7, 0, 1, 3}) : (Order{0, 7, 4, 1, 3}));
    }
    auto none = std::make_shared<RowMask>(cells.size());
    none->index();
    // A mask with no bits set gives an empty order on the numeric and the text path alike.
    EXPECT_TRUE(run_sort(source, 1, true, KeyKind::Auto, none).order->empty());
    EXPECT_TRUE(run_sort(source, 1, true, KeyKind::Text, none).order->empty());
}

// ---------------------------------------------------------------------------------------------
// The job: waiting, cancelling at each phase, refusals

// A document behind hooks: its row count can be held partial, and each scan is reported first.
class HookedSource final : public TableSource {
  public:
    // Forwards to the document, except that row_count reports partial while the flag is set and
    // counts each call, and scan first calls on_scan with its range when one is set.
    explicit HookedSource(std::unique_ptr<CsvDocument> doc) : doc_(std::move(doc)) {}

    std::atomic<bool> partial{false};
    std::function<void(uint64_t, uint64_t)> on_scan;  // set before `partial` is cleared
    mutable std::atomic<uint64_t> count_reads{0};

    std::vector<Column> columns() const override { return doc_->columns(); }
    RowCount row_count() const override {
        ++count_reads;
        return {partial.load(), doc_->row_count().count};
    }
    double index_progress() const override { return 1.0; }
    void rows(uint64_t start, uint64_t end, Batch& batch) const override {
        doc_->rows(start, end, batch);
    }
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const Prefilter* prefilter, Visit visit) const override {
        if (on_scan) on_scan(start, end);
        doc_->scan(start, end, column, prefilter, visit);
    }
    Capabilities capabilities() const override { return {}; }

  private:
    std::unique_ptr<CsvDocument> doc_;
};

struct Hooked {
    SharedSource shared;
    HookedSource* hooks;
};

Hooked hooked_table(const std::vector<std::string>& cells) {
    auto source = std::make_unique<HookedSource>(document_of(cells));
    HookedSource* hooks = source.get();
    // Starts partial, so a job started on it waits until a test clears the flag.
    hooks->partial = true;
    return {std::make_shared<LockedSource>(std::move(source)), hooks};
}

using testing::thread_named;

// Waits until the job has found the count partial at least twice, so it is in its waiting loop.
bool seen_waiting(const HookedSource& hooks) {
    return testing::wait_until([&] { return hooks.count_reads >= 2; });
}

TEST(SortJob, WaitsForAnExactCountThenRuns) {
    const Hooked table = hooked_table({"2", "1", "3"});
    // While the count is partial the job stays Waiting on a thread named table-sort with no order;
    // clearing the flag lets it finish, descending 3, 2, 1 being rows 2, 0, 1.
    const auto job = SortJob::start(table.shared, 1, false);
    ASSERT_TRUE(seen_waiting(*table.hooks));
    EXPECT_EQ(job->status(), JobStatus::Waiting);
    EXPECT_TRUE(thread_named("table-sort"));
    EXPECT_FALSE(job->order());
    table.hooks->partial = false;
    EXPECT_EQ(job->wait(), JobStatus::Done);
    EXPECT_EQ(*job->order(), (Order{2, 0, 1}));
}

TEST(SortJob, CancelWhileWaiting) {
    const Hooked table = hooked_table({"2", "1"});
    const auto job = SortJob::start(table.shared, 1, true);
    ASSERT_TRUE(seen_waiting(*table.hooks));
    // A cancel during the wait ends the job without it ever producing an order.
    job->cancel();
    EXPECT_EQ(job->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(job->order());
}

// Cancels the job from inside the source at a chosen scan, and counts the dealing scans.
struct CancelCase {
    // The cases read a one-row scan as sampling and a multi-row scan as a dealt slice, and `when`
    // also sees the table size and dealt, the multi-row scans made before this one; the checks
    // after each run hold dealt to that reading.
    const char* phase;
    KeyKind kind;
    // Whether to cancel at this scan, given the scans of more than one row seen before it.
    std::function<bool(uint64_t start, uint64_t end, uint64_t rows, int dealt)> when;
};

TEST(SortJob, CancelAtEachPhase) {
    constexpr uint64_t kRows = 4000;
    std::vector<std::string> cells;
    for (uint64_t i = 0; i < kRows; ++i) {
        // Every third cell is 40 q's, a long tied text needing refinement under Text with a tie
        // limit of 10 and keyless under Float; the rest are distinct numbers counting down.
        cells.push_back(i % 3 == 0 ? std::string(40, 'q') : std::to_string(kRows - i));
    }
    const CancelCase cases[] = {
        {"sampling", KeyKind::Float,
         [](uint64_t s, uint64_t e, uint64_t, int) { return e - s == 1; }},
        {"dealing", KeyKind::Float,
         [](uint64_t s, uint64_t e, uint64_t, int) { return e - s > 1; }},
        {"dealing text", KeyKind::Text,
         [](uint64_t s, uint64_t e, uint64_t, int dealt) { return e - s > 1 && dealt == 3; }},
        {"bucket sorting", KeyKind::Float,
         [](uint64_t s, uint64_t e, uint64_t rows, int) { return e - s > 1 && e == rows; }},
        {"bucket sorting text", KeyKind::Text,
         [](uint64_t s, uint64_t e, uint64_t rows, int) { return e - s > 1 && e == rows; }},
        {"refining text", KeyKind::Text,
         [](uint64_t, uint64_t, uint64_t rows, int dealt) {
             // Reached only once 40 multi-row scans, all 100-row slices of 4000 rows, have been
             // seen, so this cancel comes from a scan made after dealing.
             return dealt >= static_cast<int>(rows / 100);
         }},
    };
    // Maps of other engine jobs may be live; the sort must not add to them.
    const int64_t maps_before = live_maps();
    for (const CancelCase& c : cases) {
        const Hooked table = hooked_table(cells);
        SortConfig config;
        config.sample_size = 1000;
        config.slice_rows = 100;
        config.workers = 1;
        config.tie_limit = 10;
        const auto job = SortJob::start_with(table.shared, 1, true, c.kind, nullptr, config);
        std::atomic<int> dealt{0};
        const std::weak_ptr<SortJob> weak = job;  // the source must not keep the job alive
        table.hooks->on_scan = [&, weak](uint64_t start, uint64_t end) {
            if (c.when(start, end, kRows, dealt.load())) {
                if (const auto j = weak.lock()) j->cancel();
            }
            if (end - start > 1) ++dealt;
        };
        table.hooks->partial = false;
        EXPECT_EQ(job->wait(), JobStatus::Cancelled) << c.phase;
        EXPECT_FALSE(job->order()) << c.phase;
        // A cancelled job must give back every map it took, whichever phase it stopped in.
        EXPECT_LE(live_maps(), maps_before) << c.phase;
        const std::string phase = c.phase;
        // Sampling must stop before any slice is dealt, dealing before all 40, and bucket sorting
        // only once all 40 are done.
        const int all_slices = static_cast<int>(kRows / 100);
        if (phase == "sampling") {
            EXPECT_EQ(dealt.load(), 0);
        } else if (phase.starts_with("dealing")) {
            EXPECT_LT(dealt.load(), all_slices);
        } else if (phase.starts_with("bucket")) {
            EXPECT_EQ(dealt.load(), all_slices);
        }
    }
}

// A table too large to sort: its row count is exact and above the limit; its cells are never
// read.
class HugeSource final : public TableSource {
  public:
    // Claims an exact count one row above kMaxSortRows, in one integer column; scan only counts
    // its calls, so any read of cells would show in scans.
    std::vector<Column> columns() const override { return {Column{"n", {}, 1, kKindInt}}; }
    RowCount row_count() const override { return {false, kMaxSortRows + 1}; }
    double index_progress() const override { return 1.0; }
    void rows(uint64_t, uint64_t, Batch& batch) const override { batch.reset(1); }
    void scan(uint64_t, uint64_t, std::optional<size_t>, const Prefilter*, Visit) const override {
        ++scans;
    }
    Capabilities capabilities() const override { return {}; }
    mutable std::atomic<int> scans{0};
};

TEST(SortJob, RefusesMoreRowsThanItCanNumber) {
    auto huge = std::make_unique<HugeSource>();
    const HugeSource* seen = huge.get();
    const SharedSource source = std::make_shared<LockedSource>(std::move(huge));
    const auto job = SortJob::start(source, 0, true);
    EXPECT_EQ(job->wait(), JobStatus::Cancelled);
    EXPECT_FALSE(job->order());
    // Refused from the count alone: the job ends Cancelled without a single scan.
    EXPECT_EQ(seen->scans.load(), 0);
}

TEST(SortJob, ARefusedMapCancels) {
    // 200,000 distinct keys in one bucket: four chunks while dealing, one map to join them, one
    // for the radix sort's scratch space. Refusing any of them ends the job without an order.
    std::vector<std::string> cells(200000);
    // 7919 shares no factor with 200,000, so i * 7919 mod 200,000 takes every value once: 200,000
    // distinct keys in scrambled order.
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = std::to_string((i * 7919) % 200000);
    const SharedSource source = table_of(cells);
    SortConfig config;
    config.bucket_count = 1;
    const int64_t maps_before = live_maps();
    // Limits of 0, 2, 4 and 5 maps cut the job off at different points of that sequence of six
    // maps; each must end Cancelled with no order and no map left behind.
    for (const int64_t maps : {0, 2, 4, 5}) {
        const testing::MapLimit limit(maps);
        const Outcome out = run_sort(source, 1, true, KeyKind::Auto, nullptr, config);
        EXPECT_EQ(out.status, JobStatus::Cancelled) << maps;
        EXPECT_FALSE(out.order) << maps;
        EXPECT_LE(live_maps(), maps_before) << maps;
    }
    // The text path is refused with a single map allowed.
    const Outcome text = [&] {
        const testing::MapLimit limit(1);
        return run_sort(source, 1, true, KeyKind::Text, nullptr, config);
    }();
    EXPECT_EQ(text.status, JobStatus::Cancelled);
    // Without a limit the same sort finishes, so the refusals came from the limit alone.
    EXPECT_EQ(run_sort(source, 1, true, KeyKind::Auto, nullptr, config).status, JobStatus::Done);
}

TEST(SortJob, MapsAndThreadsGoWhenTheJobEnds) {
    std::mt19937_64 rng(1);
    const std::vector<std::string> numbers = random_numbers(rng, 150000);
    const SharedSource source = table_of(numbers);
    // Taken before any job, so after four runs of three workers each the thread count must settle
    // back to it; every finished run must also have returned its maps.
    const size_t threads = testing::thread_baseline();
    SortConfig config;
    config.workers = 3;
    config.bucket_count = 64;
    config.tie_limit = 100;
    const int64_t maps_before = live_maps();
    for (const KeyKind kind : {KeyKind::Float, KeyKind::Text}) {
        for (const bool ascending : {true, false}) {
            ASSERT_EQ(run_sort(source, 1, ascending, kind, nullptr, config).status,
                      JobStatus::Done);
            EXPECT_LE(live_maps(), maps_before);
        }
    }
    EXPECT_TRUE(testing::threads_settle_to(threads));
}

}  // namespace
}  // namespace csv_core::sort
