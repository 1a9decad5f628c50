// The block scanner against the byte-at-a-time scanner, and RowScanner against a parse_row walk.

#include "bulk_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "csv_core/parse.hpp"

namespace csv_core {
namespace {

using detail::ScanLevel;

struct ScanResult {
    RowScanner scanner;
    std::vector<uint64_t> checkpoints;
    bool operator==(const ScanResult&) const = default;
};

void PrintTo(const ScanResult& r, std::ostream* os) {
    const RowScanner& s = r.scanner;
    *os << "{state " << static_cast<int>(s.state) << ", fields_in_row " << s.fields_in_row
        << ", max_finished " << s.max_finished << ", rows_started " << s.rows_started
        << ", pending_cr " << s.pending_cr << ", at_row_start " << s.at_row_start
        << ", checkpoints [";
    for (uint64_t c : r.checkpoints) *os << c << ' ';
    *os << "]}";
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

ScanResult scan_scalar(const std::string& text, uint8_t delimiter) {
    ScanResult r;
    r.scanner.step_scalar(bytes_of(text), 0, delimiter, r.checkpoints);
    return r;
}

// Feeds `text` to step_bulk in calls whose sizes `next_size` picks (cut short at the end). The text
// is copied to a 64-byte boundary, so byte 64k of the text starts a block of the first call and the
// fixtures below land on block edges where they mean to.
ScanResult scan_in_calls(const std::string& text, uint8_t delimiter, ScanLevel level,
                         const std::function<size_t()>& next_size) {
    std::vector<uint8_t> storage(text.size() + 64);
    const size_t align = (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    std::copy(text.begin(), text.end(), storage.begin() + static_cast<ptrdiff_t>(align));
    const std::span<const uint8_t> all(storage.data() + align, text.size());
    ScanResult r;
    size_t pos = 0;
    while (pos < all.size()) {
        const size_t n = std::min(next_size(), all.size() - pos);
        detail::step_bulk(r.scanner, all.subspan(pos, n), pos, delimiter, r.checkpoints, level);
        pos += n;
    }
    return r;
}

std::function<size_t()> fixed_calls(size_t size) {
    return [size] { return size; };
}

// Call sizes mixing tiny calls, calls around the block size and long runs.
std::function<size_t()> random_calls(uint32_t seed) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng] {
        const std::array<size_t, 8> sizes = {1, 2, 7, 63, 64, 65, 128, 1000};
        const size_t pick = (*rng)() % 10;
        if (pick < sizes.size()) return sizes[pick];
        return size_t{1} + static_cast<size_t>((*rng)() % 300);
    };
}

// Text placing `piece` at byte `offset` (at least 1), after filler rows of 'x's ending in LF.
std::string at(size_t offset, const std::string& piece) {
    std::string s;
    while (s.size() + 16 < offset) s += std::string(15, 'x') + "\n";
    s += std::string(offset - s.size() - 1, 'x');
    s += '\n';
    return s + piece;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Random text over the bytes the scanner cares about; `weights` per byte of "a,;\t\"\n\r".
std::string random_text(uint32_t seed, size_t size, const std::array<int, 7>& weights) {
    static constexpr char kAlphabet[] = {'a', ',', ';', '\t', '"', '\n', '\r'};
    std::mt19937 rng(seed);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::string s(size, 'a');
    for (char& c : s) c = kAlphabet[pick(rng)];
    return s;
}

constexpr std::array<int, 7> kUniform = {1, 1, 1, 1, 1, 1, 1};
// Mostly text, a few quoted fields, CR LF and lone CRs now and then.
constexpr std::array<int, 7> kCsvLike = {60, 8, 2, 1, 3, 2, 1};
// Quotes and terminators dense, so quoted newlines and doubled quotes cross blocks often.
constexpr std::array<int, 7> kQuoteHeavy = {4, 2, 1, 1, 6, 2, 2};

struct TrickyCase {
    const char* name;
    std::string text;
    uint8_t delimiter = ',';
};

std::vector<TrickyCase> tricky_cases() {
    return {
        {"crlf_split_at_block_edge", at(63, "\r\nb,c\r\n")},
        {"cr_last_byte_of_block_then_quote", at(63, "\r\"q\"\n")},
        {"crlf_then_quote_opening", at(62, "\r\n\"a\nb\",c\n")},
        {"quoted_newline_across_block", at(60, "\"abcd\nefgh\r\nij\",k\n")},
        {"quoted_crlf_at_block_edge", at(62, "\"\r\n\",z\r\n")},
        {"doubled_quote_across_block", at(60, "\"ab\"\"cd\",e\n")},
        {"doubled_quote_ends_block", at(61, "\"a\"\"\",b\n")},
        {"closing_quote_last_byte_of_block", at(60, "\"ab\",c\n\"d\"\n")},
        {"quote_in_text", "ab\"c,d\n\"e\"\"\",f\n"},
        {"quote_in_text_across_block", at(63, "a\"b,\"c\nd\"\n")},
        {"quote_in_text_then_quoted_field", at(40, "x\"y\",\"q\nq\",r\n")},
        {"text_after_closing_quote", "\"ab\"cd,e\n\"ab\"c\"d,e\"\nf\n"},
        {"text_after_closing_quote_at_block_edge", at(60, "\"ab\"c\"\nd\"\n")},
        {"quote_after_text_after_close", at(61, "\"a\"b\"\n,\"\n")},
        {"literal_quotes_then_delimiter", "a\"\"\",\"b\nc\"\n"},
        {"lone_crs", "a\rb,c\r\rd\r"},
        {"lone_cr_then_lf_in_next_row", "a\r\r\nb\n\r"},
        {"empty_lines", "\n\n\r\n\r\n\n\r\r"},
        {"one_byte_rows", repeat("a\n", 200)},
        {"only_terminators", repeat("\n", 150) + repeat("\r", 70)},
        {"only_crlf", repeat("\r\n", 100)},
        {"only_quotes_even", std::string(200, '"')},
        {"only_quotes_odd", std::string(201, '"')},
        {"unterminated_quote", "a,b\n\"open,\nstill\r\ninside" + std::string(100, ',')},
        {"trailing_delimiters", repeat(",,,\n", 40) + ",,,,,,,"},
        {"semicolon_delimiter", repeat("a,b;\"c;d\";e\n", 12), ';'},
        {"tab_delimiter", repeat("a,b\t\"c\td\"\te;f\r\n", 12), '\t'},
        {"long_quoted_field", "\"" + repeat("a,\n\r", 100) + "\",b\nc\n"},
        {"long_unquoted_row", repeat("a,", 300) + "\n" + repeat("b", 130)},
        {"ends_with_cr", at(127, "\r")},
        {"no_terminator", "a,b,c"},
        {"empty", ""},
    };
}

class BulkScanTest : public ::testing::TestWithParam<ScanLevel> {
  protected:
    void SetUp() override {
        if (GetParam() > detail::best_scan_level()) {
            GTEST_SKIP() << "CPU lacks " << detail::scan_level_name(GetParam());
        }
    }
};

TEST_P(BulkScanTest, TrickyCasesMatchScalarForEverySplit) {
    for (const TrickyCase& c : tricky_cases()) {
        SCOPED_TRACE(c.name);
        const ScanResult want = scan_scalar(c.text, c.delimiter);
        for (size_t size :
             {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, c.text.size()}) {
            if (size == 0) continue;
            EXPECT_EQ(scan_in_calls(c.text, c.delimiter, GetParam(), fixed_calls(size)), want)
                << "calls of " << size;
        }
        // Two calls split at every offset: every alignment of the content to the blocks.
        for (size_t split = 1; split < c.text.size(); ++split) {
            bool first = true;
            auto two_calls = [&] {
                const size_t n = first ? split : c.text.size();
                first = false;
                return n;
            };
            ASSERT_EQ(scan_in_calls(c.text, c.delimiter, GetParam(), two_calls), want)
                << "split at " << split;
        }
    }
}

TEST_P(BulkScanTest, RandomTextMatchesScalar) {
    struct Mix {
        const char* name;
        std::array<int, 7> weights;
    };
    for (const Mix& mix :
         {Mix{"uniform", kUniform}, Mix{"csv_like", kCsvLike}, Mix{"quote_heavy", kQuoteHeavy}}) {
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            const std::string text = random_text(seed, 200 + seed * 97, mix.weights);
            for (uint8_t delimiter : {',', ';', '\t'}) {
                const ScanResult want = scan_scalar(text, delimiter);
                ASSERT_EQ(scan_in_calls(text, delimiter, GetParam(), random_calls(seed)), want)
                    << mix.name << " seed " << seed << " delimiter " << int{delimiter};
                ASSERT_EQ(scan_in_calls(text, delimiter, GetParam(), fixed_calls(text.size())),
                          want)
                    << mix.name << " seed " << seed << " in one call";
            }
        }
    }
}

TEST_P(BulkScanTest, LargeTextInLargeCalls) {
    // CSV-like text with a quoted region that spans a 4 MiB call boundary.
    std::string text = random_text(7, (4u << 20) - 100, kCsvLike);
    text += "\"" + repeat("in,side\n", 40) + "\"\n";
    text += random_text(8, 5u << 20, kCsvLike);
    const ScanResult want = scan_scalar(text, ',');
    EXPECT_EQ(scan_in_calls(text, ',', GetParam(), fixed_calls(4u << 20)), want);
    EXPECT_EQ(scan_in_calls(text, ',', GetParam(), fixed_calls(text.size())), want);
    EXPECT_EQ(scan_in_calls(text, ',', GetParam(), fixed_calls(65)), want);
}

TEST_P(BulkScanTest, OffsetsAreAbsolute) {
    // The same bytes handed over at a non-zero base report checkpoints relative to that base.
    const std::string text = repeat("ab\n", 100);
    ScanResult r;
    detail::step_bulk(r.scanner, bytes_of(text), 1000, ',', r.checkpoints, GetParam());
    EXPECT_EQ(r.checkpoints, (std::vector<uint64_t>{1000, 1096, 1192, 1288}));
    EXPECT_EQ(r.scanner.rows_started, 100u);
}

INSTANTIATE_TEST_SUITE_P(Levels, BulkScanTest,
                         ::testing::Values(ScanLevel::Scalar, ScanLevel::Sse2, ScanLevel::Avx2,
                                           ScanLevel::Avx512),
                         [](const auto& level) { return detail::scan_level_name(level.param); });

// What a walk of parse_row finds: the figures the scanner has to agree with.
struct RowWalk {
    uint64_t rows = 0;
    uint64_t max_fields = 0;
    std::vector<uint64_t> checkpoints;
};

RowWalk walk_rows(const std::string& text, uint8_t delimiter) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const uint64_t end = text.size();
    RowWalk walk;
    RowBuf buf;
    for (uint64_t start = 0; start < end; start = buf.next_start) {
        parse_row(data, end, start, delimiter, buf);
        EXPECT_GT(buf.next_start, start) << "row at " << start << " does not advance";
        if (buf.next_start <= start) break;
        EXPECT_EQ(skip_row(data, end, start, delimiter), buf.next_start) << "row at " << start;
        if (walk.rows % kCheckpointRows == 0) walk.checkpoints.push_back(start);
        ++walk.rows;
        walk.max_fields = std::max<uint64_t>(walk.max_fields, buf.field_count());
    }
    return walk;
}

void expect_scanner_matches_walk(const std::string& text, uint8_t delimiter) {
    RowScanner scanner;
    std::vector<uint64_t> checkpoints;
    scanner.step(bytes_of(text), 0, delimiter, checkpoints);
    const RowWalk walk = walk_rows(text, delimiter);
    EXPECT_EQ(scanner.rows_started, walk.rows);
    EXPECT_EQ(scanner.max_fields(), walk.max_fields);
    EXPECT_EQ(checkpoints, walk.checkpoints);
}

TEST(RowScannerStepTest, KnownInputs) {
    struct Case {
        const char* name;
        std::string text;
        uint64_t rows;
        uint64_t max_fields;
    };
    const Case cases[] = {
        {"empty", "", 0, 0},
        {"one_field_no_terminator", "abc", 1, 1},
        {"crlf_counts_once", "a,b\r\nc\r\n", 2, 2},
        {"lone_cr_ends_row", "a\rb,c,d", 2, 3},
        {"cr_cr_lf_is_an_empty_row", "a\r\r\nb", 3, 1},
        {"quoted_terminators_and_delimiters", "\"a,\nb\r\nc\",d\ne", 2, 2},
        {"doubled_quote_stays_quoted", "\"a\"\",\nb\",c\n", 1, 2},
        {"quote_in_text_is_literal", "a\"b,c\nd\n", 2, 2},
        {"text_after_close_then_quote_is_literal", "\"a\"b\",c\nd\n", 2, 2},
        {"empty_lines_have_one_field", "\n\n\n", 3, 1},
        {"trailing_delimiter_adds_field", "a,b,\n", 1, 3},
        {"unterminated_quote_runs_to_end", "a\n\"b\nc,d", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowScanner scanner;
        std::vector<uint64_t> checkpoints;
        scanner.step(bytes_of(c.text), 0, ',', checkpoints);
        EXPECT_EQ(scanner.rows_started, c.rows);
        EXPECT_EQ(scanner.max_fields(), c.max_fields);
        expect_scanner_matches_walk(c.text, ',');
    }
}

TEST(RowScannerStepTest, TrickyCasesMatchRowWalk) {
    for (const TrickyCase& c : tricky_cases()) {
        SCOPED_TRACE(c.name);
        expect_scanner_matches_walk(c.text, c.delimiter);
    }
}

TEST(RowScannerStepTest, RandomTextMatchesRowWalk) {
    for (const auto& weights : {kUniform, kCsvLike, kQuoteHeavy}) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(seed);
            const std::string text = random_text(seed * 31, 100 + seed * 151, weights);
            expect_scanner_matches_walk(text, ',');
            expect_scanner_matches_walk(text, '\t');
        }
    }
}

}  // namespace
}  // namespace csv_core
