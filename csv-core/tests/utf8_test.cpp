#include "csv_core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace csv_core {
namespace {

const uint8_t* bytes_of(std::string_view s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

struct DecodeCase {
    std::string_view name;
    std::string_view input;
    bool ok;
    uint32_t length;
    uint32_t code_point;  // checked only when ok
};

TEST(Utf8Decode, SequencesAndMaximalIllFormedSubparts) {
    const DecodeCase cases[] = {
        {"two bytes", "\xC3\xA9", true, 2, 0xE9},
        {"lowest two-byte", "\xC2\x80", true, 2, 0x80},
        {"three bytes", "\xE2\x82\xAC", true, 3, 0x20AC},
        {"lowest three-byte", "\xE0\xA0\x80", true, 3, 0x800},
        {"below the surrogates", "\xED\x9F\xBF", true, 3, 0xD7FF},
        {"four bytes", "\xF0\x9F\x98\x80", true, 4, 0x1F600},
        {"highest code point", "\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
        {"only what is needed is read", "\xC3\xA9\xFF", true, 2, 0xE9},
        {"lone continuation", "\x80", false, 1, 0},
        {"C0 lead", "\xC0\xAF", false, 1, 0},
        {"C1 lead", "\xC1\xBF", false, 1, 0},
        {"F5 lead", "\xF5\x80\x80\x80", false, 1, 0},
        {"FF", "\xFF", false, 1, 0},
        {"truncated two-byte", "\xC3", false, 1, 0},
        {"two-byte without continuation", "\xC3z", false, 1, 0},
        {"overlong three-byte", "\xE0\x9F\xBF", false, 1, 0},
        {"surrogate", "\xED\xA0\x80", false, 1, 0},
        {"three-byte cut after two", "\xE2\x82", false, 2, 0},
        {"three-byte broken third", "\xE2\x82z", false, 2, 0},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, 1, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 1, 0},
        {"four-byte cut after three", "\xF0\x9F\x98", false, 3, 0},
        {"four-byte broken third", "\xF1\x80z", false, 2, 0},
        {"four-byte broken fourth", "\xF1\x80\x80z", false, 3, 0},
    };
    for (const DecodeCase& c : cases) {
        const utf8::Decoded d = utf8::decode(bytes_of(c.input), c.input.size());
        EXPECT_EQ(d.ok, c.ok) << c.name;
        EXPECT_EQ(d.length, c.length) << c.name;
        if (c.ok) {
            EXPECT_EQ(d.code_point, c.code_point) << c.name;
        }
    }
}

// The UTF-8 form of `cp` (no checks).
std::string encode(uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// Every code point decodes back from its encoding, surrogates excepted.
TEST(Utf8Decode, RoundTripsEveryScalarValue) {
    for (uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        const std::string text = encode(cp);
        const utf8::Decoded d = utf8::decode(bytes_of(text), text.size());
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        ASSERT_EQ(d.ok, !surrogate) << std::hex << cp;
        if (!surrogate) {
            ASSERT_EQ(d.code_point, cp) << std::hex << cp;
            ASSERT_EQ(d.length, text.size()) << std::hex << cp;
        }
    }
}

// Reference check: split into ASCII bytes and lead-announced sequences, then accepted when
// re-encoding what they spell gives the same bytes (shortest forms) and no surrogate is among
// them.
bool reference_valid(std::string_view text) {
    std::string again;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (len == 0 || i + len > text.size()) return false;
        uint32_t cp = len == 1 ? b : b & (0x7Fu >> len);
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        again += encode(cp);
        i += len;
    }
    return again == text;
}

// Every two-byte string, and every three-byte one that starts with a lead byte.
TEST(Utf8Valid, AgreesWithShortestEncodingOnShortStrings) {
    for (uint32_t v = 0; v < (1u << 16); ++v) {
        const char s[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
        const std::string_view text(s, 2);
        ASSERT_EQ(utf8::valid(text), reference_valid(text)) << std::hex << v;
    }
    for (uint32_t v = 0xC00000; v < (1u << 24); ++v) {
        const char s[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
        const std::string_view text(s, 3);
        ASSERT_EQ(utf8::valid(text), reference_valid(text)) << std::hex << v;
    }
}

TEST(Utf8Valid, Texts) {
    EXPECT_TRUE(utf8::valid(""));
    EXPECT_TRUE(utf8::valid(std::string_view("a\0b", 3)));
    EXPECT_TRUE(utf8::valid("Zo\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_FALSE(utf8::valid("Zo\xC3"));
    EXPECT_FALSE(utf8::valid("\xF0\x9F\x98"));
    EXPECT_FALSE(utf8::valid("caf\xE9"));  // Latin-1
    EXPECT_TRUE(utf8::is_ascii(bytes_of("plain, text\n"), 12));
    EXPECT_FALSE(utf8::is_ascii(bytes_of("caf\xC3\xA9"), 5));
}

}  // namespace
}  // namespace csv_core
