/*
 * Tests the folding engine and the searches built on it. Folding lower-cases text, strips accents
 * and combining marks, and spells out ligatures. It reads stray high bytes as Windows-1252 and
 * handles broken UTF-8 one byte at a time. Most expectations run through the public fold and then,
 * through fold_at, at every level up to detail::best_level(), so every level must give the same
 * bytes. fold_at also checks that folding never writes past folded_capacity. The randomized tests
 * use fixed seeds, so a failure repeats the same way on every run.
 */
#include "csv_core/fold.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace csv_core::fold {
namespace {

using detail::Level;

// Picks the encoded length from the code point's range and splits its bits into lead and
// continuation bytes. For example, U+00E9 becomes 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) =
// 0xA9.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Builds a one-byte string, used for Latin-1 and Windows-1252 input that is not valid UTF-8 on its
// own.
std::string byte(int b) {
    return std::string(1, static_cast<char>(b));
}

// Returns every level from 0 to best_level() inclusive, by casting each integer in that range back
// to Level.
std::vector<Level> levels() {
    std::vector<Level> out;
    for (int l = 0; l <= static_cast<int>(detail::best_level()); ++l) {
        out.push_back(static_cast<Level>(l));
    }
    return out;
}

// Folds at one level into a buffer with a guard zone after the promised room.
std::string fold_at(Level level, const std::string& in, int drop = -1) {
    // The output gets folded_capacity bytes plus a 64-byte guard, all filled with 0xAB. Any write
    // past the promised room changes a guard byte and fails the check below. drop is passed
    // straight to fold_to_at; the piece test shows that the given byte is left out of the result,
    // and the default -1 keeps every byte.
    constexpr size_t kGuard = 64;
    std::vector<uint8_t> out(folded_capacity(in.size()) + kGuard, 0xAB);
    const size_t len = detail::fold_to_at(level, reinterpret_cast<const uint8_t*>(in.data()),
                                          in.size(), out.data(), drop);
    const bool guard_intact =
        std::all_of(out.end() - kGuard, out.end(), [](uint8_t b) { return b == 0xAB; });
    EXPECT_TRUE(guard_intact) << "wrote past folded_capacity";
    EXPECT_LE(len, folded_capacity(in.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

// One expectation: a label shown on failure, the raw input bytes, and the exact folded bytes.
struct Case {
    const char* what;
    std::string input;
    std::string folded;
};

// Each case folds the same at every level, alone and between ASCII long enough to put it in the
// middle of a vector block.
void expect_cases(const std::vector<Case>& cases) {
    // The 70 'x' bytes on each side move the case away from the buffer's start and end. The padded
    // result must be exactly pad + folded + pad, so the case must not change its ASCII neighbours.
    const std::string pad(70, 'x');
    for (const Case& c : cases) {
        EXPECT_EQ(fold(c.input), c.folded) << c.what;
        for (const Level level : levels()) {
            EXPECT_EQ(fold_at(level, c.input), c.folded)
                << c.what << " at level " << static_cast<int>(level);
            EXPECT_EQ(fold_at(level, pad + c.input + pad), pad + c.folded + pad)
                << c.what << " padded, at level " << static_cast<int>(level);
        }
    }
}

TEST(Fold, CaseAccentsLigaturesAndScriptsFoldAsReadersExpect) {
    // The lone 0xE9 byte is read as Latin-1 é. Final sigma is not special, so ΟΔΟΣ ends in σ.
    expect_cases({
        {"empty", "", ""},
        {"ASCII", "Hello, WORLD! 123 [A-Z]", "hello, world! 123 [a-z]"},
        {"ligature", "Œuvre", "oeuvre"},
        {"sharp s spelled out", "STRASSE", "strasse"},
        {"sharp s", "Straße", "strasse"},
        {"capital sharp s", "GROẞE", "grosse"},
        {"title-case digraph", "ǅ", "ǆ"},
        {"combining acute", "e\u0301", "e"},
        {"Latin-1 byte", "\xE9", "e"},
        {"Latin-1 word", "caf\xE9 cr\xE8me", "cafe creme"},
        {"emoji", "😀", "😀"},
        {"Greek capitals", "ΑΘΗΝΑ", "αθηνα"},
        {"Greek sigma folds alone, not as a final sigma", "ΟΔΟΣ", "οδοσ"},
        {"Cyrillic capitals", "МОСКВА", "москва"},
        {"dotted capital I is in the Latin table", "İstanbul", "istanbul"},
        {"Kelvin sign", "\u212A", "k"},
        {"four-byte capital", "\U00010400", "\U00010428"},
        {"no case", "€ 中文 ✓", "€ 中文 ✓"},
        {"French name", "Hélène Lefèvre", "helene lefevre"},
        {"upper French", "CLAIRE LEFÈVRE, ÉVRY", "claire lefevre, evry"},
    });
}

TEST(Fold, LatinTablesGiveOneAsciiLetterOrTheListedForm) {
    // An inclusive range of code points that all fold to the same string.
    struct Range {
        char32_t first;
        char32_t last;
        std::string folded;
    };
    // These ranges must cover U+00C0 to U+017F without gaps. Most fold to ASCII letters; ×, ÷ and
    // þ keep a non-ASCII form.
    const std::vector<Range> ranges = {
        {0xC0, 0xC5, "a"},   {0xC6, 0xC6, "ae"},   {0xC7, 0xC7, "c"},   {0xC8, 0xCB, "e"},
        {0xCC, 0xCF, "i"},   {0xD0, 0xD0, "d"},    {0xD1, 0xD1, "n"},   {0xD2, 0xD6, "o"},
        {0xD7, 0xD7, "×"},   {0xD8, 0xD8, "o"},    {0xD9, 0xDC, "u"},   {0xDD, 0xDD, "y"},
        {0xDE, 0xDE, "þ"},   {0xDF, 0xDF, "ss"},   {0xE0, 0xE5, "a"},   {0xE6, 0xE6, "ae"},
        {0xE7, 0xE7, "c"},   {0xE8, 0xEB, "e"},    {0xEC, 0xEF, "i"},   {0xF0, 0xF0, "d"},
        {0xF1, 0xF1, "n"},   {0xF2, 0xF6, "o"},    {0xF7, 0xF7, "÷"},   {0xF8, 0xF8, "o"},
        {0xF9, 0xFC, "u"},   {0xFD, 0xFD, "y"},    {0xFE, 0xFE, "þ"},   {0xFF, 0xFF, "y"},
        {0x100, 0x105, "a"}, {0x106, 0x10D, "c"},  {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"},
        {0x11C, 0x123, "g"}, {0x124, 0x127, "h"},  {0x128, 0x131, "i"}, {0x132, 0x133, "ij"},
        {0x134, 0x135, "j"}, {0x136, 0x138, "k"},  {0x139, 0x142, "l"}, {0x143, 0x14B, "n"},
        {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"}, {0x154, 0x159, "r"}, {0x15A, 0x161, "s"},
        {0x162, 0x167, "t"}, {0x168, 0x173, "u"},  {0x174, 0x175, "w"}, {0x176, 0x178, "y"},
        {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"},
    };
    // next holds the first code point the following range must start at; this is how gaps are
    // caught.
    char32_t next = 0xC0;
    std::string all_input;
    std::string all_folded;
    for (const Range& r : ranges) {
        ASSERT_EQ(r.first, next) << "the table leaves a gap";
        next = r.last + 1;
        for (char32_t cp = r.first; cp <= r.last; ++cp) {
            EXPECT_EQ(fold(utf8(cp)), r.folded) << "U+" << std::hex << static_cast<uint32_t>(cp);
            // The same characters as Latin-1 bytes.
            if (cp < 0x100) {
                // Below 0x100 each code point is also tried as its raw Latin-1 byte, which must
                // fold the same way as its UTF-8 form.
                EXPECT_EQ(fold(byte(static_cast<int>(cp))), r.folded)
                    << "byte " << std::hex << static_cast<uint32_t>(cp);
            }
            all_input += utf8(cp);
            all_folded += r.folded;
        }
    }
    // The table must end exactly at U+017F, so next stops at 0x180.
    EXPECT_EQ(next, char32_t{0x180});
    // All of them in one text, through every vector path.
    for (const Level level : levels()) {
        // Joining every character into one long text sends them through each level's block loop
        // together.
        EXPECT_EQ(fold_at(level, all_input), all_folded) << "level " << static_cast<int>(level);
    }
}

// Bytes 0x80 to 0x9F follow Windows-1252. The five bytes it leaves undefined become the two-byte
// UTF-8 form of the code point with the same number, for example 0x81 becomes C2 81.
TEST(Fold, LoneHighBytesReadAsWindows1252) {
    // Written out here rather than taken from the engine's table.
    std::vector<Case> cases = {
        {"0x80 euro", byte(0x80), "€"},
        {"0x92 right quote", byte(0x92), "’"},
        {"0x85 ellipsis", byte(0x85), "…"},
        {"0x96 en dash", byte(0x96), "–"},
        {"0x99 trade mark", byte(0x99), "™"},
        {"0x83 f with hook", byte(0x83), "ƒ"},
        {"0x88 circumflex", byte(0x88), "ˆ"},
        {"0x8A", byte(0x8A), "s"},
        {"0x8C", byte(0x8C), "oe"},
        {"0x8E", byte(0x8E), "z"},
        {"0x9A", byte(0x9A), "s"},
        {"0x9C", byte(0x9C), "oe"},
        {"0x9E", byte(0x9E), "z"},
        {"0x9F", byte(0x9F), "y"},
        {"undefined 0x81", byte(0x81), "\xC2\x81"},
        {"undefined 0x8D", byte(0x8D), "\xC2\x8D"},
        {"undefined 0x8F", byte(0x8F), "\xC2\x8F"},
        {"undefined 0x90", byte(0x90), "\xC2\x90"},
        {"undefined 0x9D", byte(0x9D), "\xC2\x9D"},
        {"French words", "l\x92\x9Cuvre co\xFBte 12 \x80", "l’oeuvre coute 12 €"},
    };
    // From 0xA0 up every byte stands for the code point of the same number.
    for (int b = 0xA0; b < 0x100; ++b) {
        // The expected result is whatever the UTF-8 character folds to, so this checks that the
        // byte and the character agree, not a fixed string.
        cases.push_back({"Latin-1 byte", byte(b), fold(utf8(static_cast<char32_t>(b)))});
    }
    expect_cases(cases);
}

// A text and its Windows-1252 twin fold alike, so text typed in UTF-8 finds, filters and sorts the
// bytes of a Windows-1252 file as it does the same file in UTF-8.
TEST(Fold, Windows1252BytesFoldLikeTheirUtf8Characters) {
    // Each Windows-1252 byte paired with the code point it stands for; the five undefined bytes
    // are left out.
    const std::vector<std::pair<int, char32_t>> defined = {
        {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
        {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160},
        {0x8B, 0x2039}, {0x8C, 0x0152}, {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019},
        {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
        {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153},
        {0x9E, 0x017E}, {0x9F, 0x0178},
    };
    for (const auto& [b, cp] : defined) {
        // The typed text is capitalised and the file text is not, so the comparison also checks
        // case folding around the character. For example, 0x8A (Š) gives "prix sx" on both sides.
        const std::string typed = "Prix " + utf8(cp) + "X";
        const std::string file = "prix " + byte(b) + "x";
        for (const Level level : levels()) {
            EXPECT_EQ(fold_at(level, file), fold(typed))
                << "byte 0x" << std::hex << b << " at level " << static_cast<int>(level);
        }
    }
}

TEST(Fold, InvalidAndTruncatedSequencesFoldByteByByte) {
    // An invalid or cut-off sequence folds as if each byte stood alone. For example, F0 9F 98
    // becomes ð→"d", 0x9F→Ÿ→"y", and 0x98→˜. In C0 AF, the 0xC0 becomes "a" and 0xAF keeps its
    // UTF-8 form C2 AF.
    expect_cases({
        {"overlong two-byte", "\xC0\xAF", "a\xC2\xAF"},
        {"overlong two-byte, C1", "\xC1\xBF", "a\xC2\xBF"},
        {"overlong three-byte", "\xE0\x80\x80", "a€€"},
        {"surrogate", "\xED\xA0\x80", "i\xC2\xA0€"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "o\xC2\x90€€"},
        {"F5 lead", "\xF5\x80", "o€"},
        {"lone thorn and signs", "\xDE\xD7\xF7\xFE", "þ×÷þ"},
        {"two-byte cut at the end", "ab\xC3", "aba"},
        {"three-byte cut at the end", "\xE2\x82", "a‚"},
        {"four-byte cut at the end", "\xF0\x9F\x98", "dy˜"},
        {"lead then ASCII",
         "\xC3"
         "A",
         "aa"},
        {"lead then lead", "\xC3\xC3\xA9", "ae"},
        {"continuations alone", "\x80\x81", "€\xC2\x81"},
    });
}

TEST(Fold, CombiningMarksVanish) {
    // Every mark in U+0300 to U+036F disappears, while the letters on each side still fold.
    for (char32_t cp = 0x300; cp <= 0x36F; ++cp) {
        const std::string text = "a" + utf8(cp) + "B";
        EXPECT_EQ(fold(text), "ab") << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
    // The next block is Greek: U+0370 lower-cases to U+0371.
    EXPECT_EQ(fold("a\u0370"), "a\u0371");
    // A text made only of marks folds to nothing.
    EXPECT_EQ(fold("\u0301\u0301"), "");
}

TEST(Fold, NoCharacterFoldsPastTheBoundOrToALineEnd) {
    // fold_to's room and the early rejections of find and filter depend on the length; the find's
    // block filter pairs up the line ends of raw and folded bytes.
    std::vector<uint8_t> out(folded_capacity(4));
    // Counts CR and LF bytes in the first len bytes of the output.
    const auto line_ends = [&](size_t len) {
        return std::count_if(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len),
                             [](uint8_t b) { return b == '\n' || b == '\r'; });
    };
    // Covers every code point from U+0080 to U+10FFFF. Surrogates are skipped because they cannot
    // appear in valid UTF-8.
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string in = utf8(cp);
        const size_t len =
            fold_to(reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data());
        // A single character's fold must fit max_folded_length of its input length and must never
        // produce a line break.
        ASSERT_LE(len, max_folded_length(in.size()))
            << "U+" << std::hex << static_cast<uint32_t>(cp);
        ASSERT_EQ(line_ends(len), 0) << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
    // Every lone high byte must meet the same bound for one input byte and the same rule about
    // line breaks.
    for (int b = 0x80; b < 0x100; ++b) {
        const std::string folded = fold(byte(b));
        EXPECT_LE(folded.size(), max_folded_length(1));
        EXPECT_EQ(folded.find_first_of("\r\n"), std::string::npos);
    }
}

// Pieces that fold independently of what comes before or after them: none starts with a
// continuation byte, so an incomplete sequence at the end of one piece stays incomplete.
struct Piece {
    // Raw input bytes and their expected fold.
    std::string text;
    std::string folded;
};

const std::vector<Piece>& pieces() {
    // Built once and kept for the process. The incomplete pieces, such as F0 9F → "dy", only fold
    // like this because no piece starts with a continuation byte that could complete them.
    static const std::vector<Piece> all = {
        {"A", "a"},           {"z", "z"},           {" ", " "},
        {",", ","},           {"\n", "\n"},         {"\r\n", "\r\n"},
        {"\"", "\""},         {"Dupont", "dupont"}, {"É", "e"},
        {"é", "e"},           {"Œ", "oe"},          {"œ", "oe"},
        {"ß", "ss"},          {"Æ", "ae"},          {"ÿ", "y"},
        {"Ÿ", "y"},           {"×", "×"},           {"Þ", "þ"},
        {"Ĳ", "ij"},          {"ſ", "s"},           {"Ł", "l"},
        {"\u0301", ""},       {"\u036F", ""},       {"\u0370", "\u0371"},
        {"Ω", "ω"},           {"Д", "д"},           {"ǅ", "ǆ"},
        {"😀", "😀"},           {"ẞ", "ss"},          {"\u212A", "k"},
        {"\u00A0", "\u00A0"}, {"«", "«"},           {"€", "€"},
        {"\xE9", "e"},        {"\xFF", "y"},        {"\xC0", "a"},
        {"\xF0\x9F", "dy"},   {"\xE2\x82", "a‚"},   {"\xED\xA0\x80", "i\xC2\xA0€"},
    };
    return all;
}

// Erase-remove: takes out every copy of one byte.
std::string without(std::string text, char drop) {
    text.erase(std::remove(text.begin(), text.end(), drop), text.end());
    return text;
}

TEST(Fold, LongTextsFoldPieceByPieceAtEveryLevel) {
    // The fixed seed makes each round's text the same on every run.
    std::mt19937 rng(12345);
    const auto& all = pieces();
    std::uniform_int_distribution<size_t> pick(0, all.size() - 1);
    // Each round joins 0 to 400 pieces. The expected fold is the joined folds of the pieces, which
    // holds only because pieces fold independently of their neighbours.
    std::uniform_int_distribution<size_t> length(0, 400);
    // Runs of plain ASCII too, so vector blocks see both kinds.
    std::uniform_int_distribution<int> ascii_run(0, 3);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::string folded;
        const size_t count = length(rng);
        for (size_t k = 0; k < count; ++k) {
            // One chance in four adds an ASCII run before the piece.
            if (ascii_run(rng) == 0) {
                text += "Some ASCII Words here ";
                folded += "some ascii words here ";
            }
            const Piece& p = all[pick(rng)];
            text += p.text;
            folded += p.folded;
        }
        for (const Level level : levels()) {
            const int l = static_cast<int>(level);
            ASSERT_EQ(fold_at(level, text), folded) << "round " << round << " level " << l;
            ASSERT_EQ(fold_at(level, text, '"'), without(folded, '"'))
                << "round " << round << " level " << l;
            ASSERT_EQ(fold_at(level, text, 'e'), without(folded, 'e'))
                << "round " << round << " level " << l;
            // drop works on output bytes, not characters. Dropping 0xC2 splits the no-break
            // space's C2 A0 and leaves a bare 0xA0, which is what without gives.
            ASSERT_EQ(fold_at(level, text, 0xC2), without(folded, '\xC2'))
                << "round " << round << " level " << l;
        }
    }
}

TEST(FoldInto, Appends) {
    // fold_into keeps what out already holds and adds the fold at the end. Folding "" adds
    // nothing.
    std::string out = "kept:";
    fold_into("ÉTÉ", out);
    fold_into("", out);
    fold_into(" Noël", out);
    EXPECT_EQ(out, "kept:ete noel");
}

TEST(Contains, Table) {
    struct Search {
        std::string haystack;
        std::string needle;
        bool found;
    };
    // An empty needle is found in any haystack, even an empty one, and a needle longer than the
    // haystack never is. Matching is on raw bytes, so "\xA9t" is found across the middle of "été".
    const std::vector<Search> searches = {
        {"", "", true},
        {"abc", "", true},
        {"", "a", false},
        {"ab", "abc", false},
        {"abc", "abc", true},
        {"xxabcxx", "abc", true},
        {"abxabyabc", "abc", true},
        {"aab", "ab", true},
        {"abab", "bb", false},
        {"a\"b", "a\"b", true},
        {"\xC3\xA9t\xC3\xA9", "\xA9t", true},
        {"zzzzzzz", "z", true},
        {"zzzzzzz", "y", false},
    };
    for (const Search& s : searches) {
        EXPECT_EQ(contains(s.haystack, s.needle), s.found) << s.haystack << " / " << s.needle;
        for (const Level level : levels()) {
            // find_at is given start offset 0, and any result other than npos counts as found.
            const bool found = detail::find_at(level, s.haystack, s.needle, 0) != std::string::npos;
            EXPECT_EQ(found, s.found)
                << s.haystack << " / " << s.needle << " at level " << static_cast<int>(level);
        }
    }
}

TEST(Contains, FindsEveryPositionAndRejectsNearMisses) {
    // Needles from 2 to 80 bytes at every offset of a haystack spanning several vector blocks;
    // the near miss differs in one byte (first, middle or last).
    std::mt19937 rng(7);
    // Needle letters come from a to f only. The haystack filler 'q' and the near-miss byte 'Z'
    // never occur in a needle, so the only match is the placed copy.
    std::uniform_int_distribution<int> letter('a', 'f');
    // Several needle lengths, including 64, 65 and 80, are tried at offsets 7 bytes apart.
    for (size_t m : {2u, 3u, 6u, 17u, 64u, 65u, 80u}) {
        std::string needle;
        for (size_t k = 0; k < m; ++k) needle += static_cast<char>(letter(rng));
        for (size_t at = 0; at + m <= 200; at += 7) {
            std::string haystack(200, 'q');
            haystack.replace(at, m, needle);
            for (const Level level : levels()) {
                EXPECT_EQ(detail::find_at(level, haystack, needle, 0), at)
                    << "m " << m << " at " << at << " level " << static_cast<int>(level);
                // Starting one byte past the match must find nothing, since the haystack holds
                // only one copy.
                EXPECT_EQ(detail::find_at(level, haystack, needle, at + 1), std::string::npos);
                for (size_t miss : {size_t{0}, m / 2, m - 1}) {
                    std::string near = haystack;
                    // Changing the first, middle or last byte of the copy must stop every match.
                    near[at + miss] = 'Z';
                    EXPECT_EQ(detail::find_at(level, near, needle, 0), std::string::npos)
                        << "m " << m << " at " << at << " miss " << miss;
                }
            }
        }
    }
}

TEST(Finder, FindsOccurrencesFromAnOffset) {
    // One Finder is built for the needle and reused for every search below.
    const Finder finder("dupont");
    const std::string text = "m. dupont et mme dupont, dupond";
    EXPECT_EQ(finder.find(text), 3u);
    // Searching from offset 4 skips the match at 3 and finds the next one at 17. "dupond" at the
    // end never matches.
    EXPECT_EQ(finder.find(text, 4), 17u);
    EXPECT_EQ(finder.find(text, 18), std::string::npos);
    // A start past the end of the text gives npos.
    EXPECT_EQ(finder.find(text, text.size() + 5), std::string::npos);
    EXPECT_TRUE(finder.in(text));
    EXPECT_FALSE(finder.in("dupond"));
    // An empty needle is found in empty text.
    EXPECT_TRUE(Finder("").in(""));
}

}  // namespace
}  // namespace csv_core::fold
