#include "csv_core/utf16.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace csv_core::utf16 {
namespace {

// Code units written out in either byte order, without a byte-order mark.
std::vector<uint8_t> units(const std::u16string& text, ByteOrder order) {
    std::vector<uint8_t> out;
    for (const char16_t u : text) {
        const auto high = static_cast<uint8_t>(u >> 8);
        const auto low = static_cast<uint8_t>(u & 0xFF);
        if (order == ByteOrder::Little) {
            out.insert(out.end(), {low, high});
        } else {
            out.insert(out.end(), {high, low});
        }
    }
    return out;
}

using Convert = Step (*)(std::span<const uint8_t>, ByteOrder, bool, uint8_t*);

std::string convert(Convert f, const std::vector<uint8_t>& in, ByteOrder order, bool last,
                    size_t* read = nullptr) {
    std::vector<uint8_t> out(utf8_capacity(in.size()));
    const Step step = f(in, order, last, out.data());
    EXPECT_LE(step.written, utf8_capacity(in.size()) - 32);
    if (read != nullptr) *read = step.read;
    return {reinterpret_cast<const char*>(out.data()), step.written};
}

const Convert kPaths[] = {to_utf8, detail::to_utf8_scalar};

TEST(Utf16, WellFormedAndIllFormedUnits) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string utf8;
    };
    const std::string pad(40, 'x');
    const std::u16string upad(40, u'x');
    const Case cases[] = {
        {"ASCII with tabs", u"nom\tville\r\n", "nom\tville\r\n"},
        {"accents", u"Hélène\tOrléans", "Hélène\tOrléans"},
        {"three-byte", u"12 € l’œuvre", "12 € l’œuvre"},
        {"pair", u"a\U0001F600b", "a😀b"},
        {"lone low surrogate",
         u"a\xDC00"
         u"b",
         "a\uFFFDb"},
        {"high then ASCII",
         u"a\xD800"
         u"b",
         "a\uFFFDb"},
        {"two highs then low", u"\xD83D\xD83D\xDE00", "\uFFFD😀"},
        {"high at the very end", u"ab\xD800", "ab\uFFFD"},
        {"highest unit", u"\xFFFF", "\xEF\xBF\xBF"},
        {"U+07FF and U+0800", u"\x07FF\x0800", "\xDF\xBF\xE0\xA0\x80"},
        // Long enough for the vector steps, with the odd unit at every place of a block.
        {"accents in blocks", upad + u"é" + upad + u"ßœ", pad + "é" + pad + "ßœ"},
        {"euro in a block", upad + u"€" + upad, pad + "€" + pad},
        {"pair across blocks", std::u16string(31, u'a') + u"\U0001F600" + upad,
         std::string(31, 'a') + "😀" + pad},
        {"unpaired in a block", upad + u"\xDBFF" + upad, pad + "\uFFFD" + pad},
    };
    for (const Case& c : cases) {
        for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
            for (const Convert f : kPaths) {
                EXPECT_EQ(convert(f, units(c.text, order), order, true), c.utf8) << c.what;
            }
        }
    }
}

TEST(Utf16, UnfinishedEndsWaitForTheNextBlock) {
    std::vector<uint8_t> high = units(u"ab\xD83D", ByteOrder::Little);
    size_t read = 0;
    for (const Convert f : kPaths) {
        EXPECT_EQ(convert(f, high, ByteOrder::Little, false, &read), "ab");
        EXPECT_EQ(read, 4u);
    }
    std::vector<uint8_t> odd = units(u"ab", ByteOrder::Big);
    odd.push_back(0x00);
    for (const Convert f : kPaths) {
        EXPECT_EQ(convert(f, odd, ByteOrder::Big, false, &read), "ab");
        EXPECT_EQ(read, 4u);
        EXPECT_EQ(convert(f, odd, ByteOrder::Big, true, &read), "ab\uFFFD");
        EXPECT_EQ(read, 5u);
    }
}

TEST(Utf16, ByteOrderMarks) {
    const std::vector<uint8_t> le = {0xFF, 0xFE, 'a', 0};
    const std::vector<uint8_t> be = {0xFE, 0xFF, 0, 'a'};
    const std::vector<uint8_t> utf8 = {0xEF, 0xBB, 0xBF};
    EXPECT_EQ(byte_order_mark(le), ByteOrder::Little);
    EXPECT_EQ(byte_order_mark(be), ByteOrder::Big);
    EXPECT_EQ(byte_order_mark(utf8), std::nullopt);
    EXPECT_EQ(byte_order_mark(std::span<const uint8_t>(le.data(), 1)), std::nullopt);
}

// Random text cut into random blocks, each call continuing from what the last one left unread,
// gives what the portable loop gives for the whole text at once.
TEST(Utf16, BlockByBlockEqualsWholeText) {
    std::mt19937 rng(2024);
    const std::u16string alphabet = u"abc\t\r\n;éèœ€’日\xD83D\xDE00\xDC00\xD800";
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> ascii_run(0, 40);
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        while (text.size() < 3000) {
            text.append(static_cast<size_t>(ascii_run(rng)), u'z');
            text.push_back(alphabet[pick(rng)]);
        }
        for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
            std::vector<uint8_t> in = units(text, order);
            if (round % 2 == 1) in.push_back(0x41);  // a lone byte at the end
            const std::string whole = convert(detail::to_utf8_scalar, in, order, true);
            std::string pieces;
            std::vector<uint8_t> pending;
            std::uniform_int_distribution<size_t> cut(1, 200);
            size_t at = 0;
            while (at < in.size() || !pending.empty()) {
                const size_t take = std::min(cut(rng), in.size() - at);
                pending.insert(pending.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                               in.begin() + static_cast<std::ptrdiff_t>(at + take));
                at += take;
                const bool last = at == in.size();
                size_t read = 0;
                pieces += convert(to_utf8, pending, order, last, &read);
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(read));
                if (last) {
                    ASSERT_TRUE(pending.empty());
                    break;
                }
            }
            ASSERT_EQ(pieces, whole) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace csv_core::utf16
