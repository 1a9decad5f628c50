// The encoding recognition reads most of a sample eight bytes at a time; it must give exactly
// what reading it byte by byte gives, wherever NULs, undefined bytes, lone accented bytes, UTF-8
// sequences and sequences cut by the end fall within and across those words.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "csv_core/text_encoding.hpp"
#include "csv_core/utf8.hpp"

namespace csv_core {
namespace {

bool undefined_in_windows1252(uint8_t b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

// The recognition rule, one byte at a time.
TextEncoding recognised_byte_by_byte(const std::string& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    bool ill_formed = false;
    bool plausible = true;
    for (size_t i = 0; i < n;) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            plausible &= b != 0;
            ++i;
            continue;
        }
        plausible &= !undefined_in_windows1252(b);
        const utf8::Decoded d = utf8::decode(p + i, n - i);
        if (d.ok) return TextEncoding::Utf8;
        const bool cut = i + d.length == n && d.length < 4 && b >= 0xC2 && b <= 0xF4 &&
                         (d.length > 1 || n - i == 1);
        if (!cut) ill_formed = true;
        i += d.length;
    }
    return ill_formed && plausible ? TextEncoding::Windows1252 : TextEncoding::Utf8;
}

TextEncoding recognised(const std::string& text) {
    return detect_text_encoding({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(TextEncodingRecognition, NamedSamples) {
    struct Case {
        const char* name;
        std::string text;
        TextEncoding want;
    };
    const std::vector<Case> cases = {
        {"ascii", "id;nom\n1;Helene\n", TextEncoding::Utf8},
        {"windows-1252 accents", "id;nom\n1;H\xE9l\xE8ne;c\x9C ur \x80 \x92\n",
         TextEncoding::Windows1252},
        {"utf-8 accents", "id;nom\n1;H\xC3\xA9l\xC3\xA8ne\n", TextEncoding::Utf8},
        {"utf-8 after a stray byte", "ab\xE9 cd efgh ijkl \xC3\xA9", TextEncoding::Utf8},
        {"undefined byte", "abcdefgh \xE9 \x81 ijklmnop", TextEncoding::Utf8},
        {"nul byte", std::string("abcdefgh \xE9 ijk\0lmnop", 21), TextEncoding::Utf8},
        {"sequence cut by the end", "abcdefghijklmnop \xC3", TextEncoding::Utf8},
        {"lone lead byte at the end", "abcdefghijklmnop \xE9", TextEncoding::Utf8},
        {"lone continuation byte at the end", "abcdefghijklmnop \xA9", TextEncoding::Windows1252},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recognised(c.text), c.want) << c.name;
        EXPECT_EQ(recognised_byte_by_byte(c.text), c.want) << c.name;
    }
}

TEST(TextEncodingRecognition, EqualsByteByByteOnRandomSamples) {
    // Pieces that matter to the rule, mixed at random so that they land on every offset of a
    // word and across words.
    const std::vector<std::string> pieces = {"a",
                                             "bc",
                                             "Lyon;",
                                             "12345678",
                                             std::string(1, '\0'),
                                             "\xE9",
                                             "\xE8",
                                             "\xA0",
                                             "\xBF",
                                             "\xC3",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xE2\x82",
                                             "\x80",
                                             "\x92",
                                             "\x81",
                                             "\x9D",
                                             "\xC0\xAF",
                                             "\xF5\x80",
                                             "\xE9\xA9",
                                             "\n"};
    std::mt19937 random(20261213);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 60);
    // Mostly plain pieces, as texts are, so that the other branches are reached in long runs.
    std::bernoulli_distribution plain(0.8);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = length(random);
        for (int k = 0; k < count; ++k)
            text += plain(random) ? pieces[piece(random) % 4] : pieces[piece(random)];
        ASSERT_EQ(recognised(text), recognised_byte_by_byte(text)) << "round " << round;
    }
}

}  // namespace
}  // namespace csv_core
