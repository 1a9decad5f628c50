/*
 * Tests display_cell through a table of named cases, then through a randomized run that checks
 * each result is strictly valid UTF-8, no wider than asked and free of line breaks, and finally
 * tests the padding helpers. The strict decoder here is separate from the lenient one under test,
 * so it catches output that the lenient decoder would accept.
 */
#include "cell_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarnix_tools {
namespace {

struct CellCase {
    const char* name;
    std::string input;
    size_t max_columns;
    std::string expected;
};

class DisplayCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(DisplayCellTest, RendersOnOneLine) {
    EXPECT_EQ(display_cell(GetParam().input, GetParam().max_columns), GetParam().expected);
}

// 45 two-byte characters of one column each; with 40 columns the cut keeps 39 and leaves the last
// column to the ellipsis.
const std::string k45Accents = [] {
    std::string s;
    for (int i = 0; i < 45; ++i) s += "é";
    return s;
}();
const std::string k39AccentsCut = [] {
    std::string s;
    for (int i = 0; i < 39; ++i) s += "é";
    return s + "…";
}();

// The last argument turns each case's name into its test name. In
// WideCharacterDoesNotStraddleTheCut, a is 1 column and each 中 is 2, so with 3 columns keeping 中
// would leave no column for the ellipsis and only a is kept; with 4 columns it fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayCellTest,
    ::testing::Values(
        CellCase{"Short", "Zoé", 40, "Zoé"}, CellCase{"Empty", "", 40, ""},
        CellCase{"LineFeed", "a\nb", 40, "a⏎b"}, CellCase{"CrLfIsOneBreak", "a\r\nb", 40, "a⏎b"},
        CellCase{"LoneCr", "a\rb", 40, "a⏎b"}, CellCase{"TabBecomesSpace", "a\tb", 40, "a b"},
        CellCase{"ControlByte", std::string("a\x01z", 3), 40, "a\xEF\xBF\xBDz"},
        CellCase{"Nul", std::string("a\0z", 3), 40, "a\xEF\xBF\xBDz"},
        CellCase{"C1Control", "a\u0085z", 40, "a\xEF\xBF\xBDz"},
        CellCase{"FourByteCharacter", "a𝄞z", 40, "a𝄞z"},
        CellCase{"TruncatedSequenceAtEndReadsNoFurther", "a\xC3", 40, "a\xEF\xBF\xBD"},
        CellCase{"ExactFit", "abcde", 5, "abcde"}, CellCase{"CutAscii", "abcdef", 5, "abcd…"},
        CellCase{"CutBetweenTwoByteCharacters", k45Accents, 40, k39AccentsCut},
        CellCase{"WideCharacterDoesNotStraddleTheCut", "a中中", 3, "a…"},
        CellCase{"WideCharacterBeforeTheCut", "a中中", 4, "a中…"},
        CellCase{"CombiningMarkKeptWithItsBase", "aaae\u0301zz", 5, "aaae\u0301…"},
        CellCase{"CombiningMarkDroppedWithItsBase", "aaaae\u0301zz", 5, "aaaa…"},
        CellCase{"LineBreakCountsOneColumn", "ab\ncd", 4, "ab⏎…"},
        CellCase{"WidthOne", "abc", 1, "…"}),
    [](const auto& test) { return std::string(test.param.name); });

// Decodes `text` strictly; false on any ill-formed sequence.
bool strictly_utf8(const std::string& text, size_t& code_points) {
    code_points = 0;
    for (size_t i = 0; i < text.size(); ++code_points) {
        const auto b = static_cast<uint8_t>(text[i]);
        // Each lead must match its exact bit pattern, e.g. (b >> 5) == 6 for 110xxxxx, so a
        // continuation byte or 0xF8 and above is rejected.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Gives the smallest code point each length may carry, which rejects overlong forms such
        // as C0 80 for U+0000; the array is indexed by length, with index 0 unused.
        const uint32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// Whatever the text, the result is well-formed UTF-8 on one line and never wider than asked, and a
// cut never splits a character.
TEST(DisplayCell, AnyTextGivesValidNarrowOneLineText) {
    // A fixed seed makes the xorshift sequence, and so every round, the same on each run.
    uint64_t x = 0x243F6A8885A308D3ULL;
    const std::string alphabet[] = {
        "a",      ",", "\"", "\n", "\r",     "é",    "中",
        "\u0301", "👍", "𝄞",  "\t", "\u0085", "\x01", std::string(1, '\0')};
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Up to 59 pieces, so empty inputs occur too.
        const size_t pieces = x % 60;
        for (size_t p = 0; p < pieces; ++p) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            input += alphabet[x % std::size(alphabet)];
        }
        // Widths cycle through 1 to 12, so narrow cuts down to width 1 are exercised.
        const size_t max_columns = 1 + round % 12;
        const std::string shown = display_cell(input, max_columns);
        size_t code_points = 0;
        ASSERT_TRUE(strictly_utf8(shown, code_points)) << "input #" << round;
        EXPECT_LE(display_width(shown), max_columns) << "input #" << round;
        EXPECT_EQ(shown.find_first_of("\r\n"), std::string::npos) << "input #" << round;
    }
}

TEST(Padding, CountsColumnsNotBytes) {
    EXPECT_EQ(pad_right("é", 3), "é  ");
    EXPECT_EQ(pad_left("中", 3), " 中");
    EXPECT_EQ(pad_right("abcd", 2), "abcd");
}

}  // namespace
}  // namespace tarnix_tools
