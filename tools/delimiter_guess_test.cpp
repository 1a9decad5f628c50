#include "delimiter_guess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_files.hpp"

namespace tarnix_tools {
namespace {

using csv_core::testing::TempDir;

// The cases the engine's own rule is held to, plus the byte-order mark and the sample's end, which
// the engine handles before its rule and the inspector inside it.
TEST(GuessDelimiter, FollowsTheEnginesRule) {
    struct Case {
        const char* name;
        std::string head;
        char expected;
    };
    std::string after_64_lines;
    for (int i = 0; i < 64; ++i) after_64_lines += "a;b\n";
    for (int i = 0; i < 100; ++i) after_64_lines += "a,b,c,d\n";
    // A semicolon just inside the sample once the mark is skipped, commas just past it.
    const std::string at_sample_end =
        "\xEF\xBB\xBF" + std::string(kDelimiterSampleBytes - 1, 'x') + ";,,";
    const Case cases[] = {
        {"empty", "", ','},
        {"no candidate", "abc\ndef\n", ','},
        {"semicolons", "a;b;c\nd;e;f\n", ';'},
        {"tie goes to comma", "a,b;c\nd;e,f\n", ','},
        {"tab beats semicolon on totals", "a\tb\tc\td;e;f\ng\th\ti\tj;k;l\n", '\t'},
        {"quoted delimiters do not count", "\"a;b;c\";\"x\n;y;z\",q,r\n", ','},
        {"quoted newline does not end a line", "a,\"b\n;;;\n;;;\n;;;\"\nc,d\n", ','},
        {"unfinished last line counts", "a;b", ';'},
        {"crlf lines", "a;b\r\nc;d\r\n", ';'},
        {"lines after the 64th are ignored", after_64_lines, ';'},
        {"more lines wins over more total", "a,b\nc,d\ne;f;g;h;i;j\n", ','},
        {"byte-order mark skipped", "\xEF\xBB\xBFx\ty\n1\t2\n", '\t'},
        {"sample counted after the mark", at_sample_end, ';'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guess_delimiter(c.head), static_cast<uint8_t>(c.expected)) << c.name;
    }
}

TEST(ReadDelimiter, ReadsTheFileOrSaysWhyNot) {
    TempDir dir;
    const DelimiterRead semicolons = read_delimiter(dir.write("s.csv", "a;b\n1;2\n"));
    EXPECT_EQ(semicolons.error, 0);
    EXPECT_EQ(semicolons.delimiter, ';');
    const DelimiterRead empty = read_delimiter(dir.write("e.csv", ""));
    EXPECT_EQ(empty.error, 0);
    EXPECT_EQ(empty.delimiter, ',');
    EXPECT_EQ(read_delimiter((dir.path() / "missing.csv").string()).error, ENOENT);
    EXPECT_EQ(read_delimiter(dir.path().string()).error, EISDIR);
    EXPECT_EQ(read_delimiter("/dev/null").error, ENODEV);
}

}  // namespace
}  // namespace tarnix_tools
