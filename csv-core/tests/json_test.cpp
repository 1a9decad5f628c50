/*
 * Tests the JSON writers. write_string appends a quoted JSON string to existing output, escaping
 * only quote, backslash and control bytes. It replaces ill-formed UTF-8 with U+FFFD, one per
 * maximal ill-formed subpart. write_rows turns a Batch into an array of arrays of strings, and
 * headers_json and column_info_json build arrays from Column lists. json_string runs write_string
 * into a fresh string, so each case can be compared whole.
 */
#include "csv_core/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "csv_core/source.hpp"

namespace csv_core {
namespace {

std::string json_string(std::string_view bytes) {
    std::string out;
    write_string(bytes, out);
    return out;
}

// U+FFFD REPLACEMENT CHARACTER as UTF-8.
#define FFFD "\xEF\xBF\xBD"

struct StringCase {
    std::string_view input;
    std::string_view expected;
};

TEST(WriteStringTest, EscapesOnlyWhatJsonRequires) {
    const StringCase cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"\r\n", R"("\r\n")"},
        {"x\ty", R"("x\ty")"},
        {"\x01", R"("\u0001")"},
        {"\x08", R"("\u0008")"},
        {"\x0c", R"("\u000c")"},
        {"\x1f", R"("\u001f")"},
        {std::string_view("a\0b", 3), R"("a\u0000b")"},
        {"/\x7f", "\"/\x7f\""},
        {"\"\"", R"("\"\"")"},
        {"\xC3\xA9", "\"\xC3\xA9\""},                  // é
        {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},          // €
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // 😀
        {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF
        {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},          // U+D7FF, just below the surrogates
        {FFFD, "\"" FFFD "\""},
        {"\xC3\xA9\"\n\xC3\xA9", "\"\xC3\xA9\\\"\\n\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.input), c.expected) << "input: " << c.input;
    }
}

// A truncated but well-begun sequence yields one U+FFFD, however many bytes it had. Overlong
// forms, surrogates and code points above U+10FFFF yield one per byte, because their second byte
// is already out of range for the lead byte.
TEST(WriteStringTest, ReplacesEachMaximalIllFormedSubpart) {
    const StringCase cases[] = {
        {"\xFF", "\"" FFFD "\""},
        {"a\xFF"
         "b",
         "\"a" FFFD "b\""},
        {"\x80", "\"" FFFD "\""},
        {"\x80\xBF", "\"" FFFD FFFD "\""},
        {"\xC3", "\"" FFFD "\""},
        {"\xC3\"", "\"" FFFD "\\\"\""},
        // A truncated sequence is one subpart, whatever follows it.
        {"\xE2\x82"
         "A",
         "\"" FFFD "A\""},
        {"\xE2\x82", "\"" FFFD "\""},
        {"\xF0\x9F\x98", "\"" FFFD "\""},
        {"\xF0\x9F\x98"
         "x",
         "\"" FFFD "x\""},
        {"\xF1\x80"
         "A",
         "\"" FFFD "A\""},
        {"\xE2\x82\xE2\x82\xAC", "\"" FFFD "\xE2\x82\xAC\""},
        // Overlong forms: every byte stands alone.
        {"\xC0\xAF", "\"" FFFD FFFD "\""},
        {"\xC1\xBF", "\"" FFFD FFFD "\""},
        {"\xE0\x80\xAF", "\"" FFFD FFFD FFFD "\""},
        {"\xE0\x9F\xBF", "\"" FFFD FFFD FFFD "\""},
        {"\xF0\x80\x80\x80", "\"" FFFD FFFD FFFD FFFD "\""},
        {"\xF0\x8F\xBF\xBF", "\"" FFFD FFFD FFFD FFFD "\""},
        // Surrogates.
        {"\xED\xA0\x80", "\"" FFFD FFFD FFFD "\""},
        {"\xED\xBF\xBF", "\"" FFFD FFFD FFFD "\""},
        // Above U+10FFFF.
        {"\xF4\x90\x80\x80", "\"" FFFD FFFD FFFD FFFD "\""},
        {"\xF5\x80", "\"" FFFD FFFD "\""},
        {"\xF8\x88\x80\x80\x80", "\"" FFFD FFFD FFFD FFFD FFFD "\""},
        // Truncated sequences and stray continuation bytes between letters: one U+FFFD for each
        // maximal ill-formed subpart.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "\"a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d\""},
    };
    for (const auto& c : cases) {
        // &c - cases gives the index of a failing case, which reads better than printing inputs
        // that hold invalid bytes.
        EXPECT_EQ(json_string(c.input), c.expected) << "case " << (&c - cases);
    }
}

// write_string appends without clearing and adds no separator. So two calls after "[1," leave both
// quoted strings side by side.
TEST(WriteStringTest, AppendsToWhatIsThere) {
    std::string out = "[1,";
    write_string("x", out);
    write_string("\xFF", out);
    EXPECT_EQ(out, "[1,\"x\"\"" FFFD "\"");
}

// The number given to begin_row (7, then 2) does not appear in the output. Cells go out in push
// order, each escaped as write_string does.
TEST(WriteRowsTest, WritesCellsRowByRow) {
    Batch batch;
    batch.reset(3);
    batch.begin_row(7);
    batch.push_cell("a");
    batch.push_cell("b\"");
    batch.push_cell("");
    batch.begin_row(2);
    batch.push_cell("1");
    batch.push_cell("\xC3\xA9\n");
    batch.push_cell("");

    std::string out = "rows:";
    write_rows(batch, out);
    EXPECT_EQ(out, "rows:[[\"a\",\"b\\\"\",\"\"],[\"1\",\"\xC3\xA9\\n\",\"\"]]");
}

// An empty batch gives "[]". Rows without cells each give "[]", and empty cells still appear as ""
// strings.
TEST(WriteRowsTest, EmptyShapes) {
    Batch batch;
    batch.reset(3);
    std::string out;
    write_rows(batch, out);
    EXPECT_EQ(out, "[]");

    // reset(0) makes rows of zero cells, so each row is written as an empty array.
    batch.reset(0);
    batch.begin_row(0);
    batch.begin_row(1);
    out.clear();
    write_rows(batch, out);
    EXPECT_EQ(out, "[[],[]]");

    batch.reset(2);
    batch.begin_row(0);
    batch.push_cell("");
    batch.push_cell("");
    out.clear();
    write_rows(batch, out);
    EXPECT_EQ(out, R"([["",""]])");
}

// Names, kinds and notes as the C interface hands them out; notes come from Parquet columns.
TEST(PayloadsTest, HeadersAndColumnInfo) {
    // Headers use the same escaping, so the ill-formed last byte of the third name becomes U+FFFD.
    // column_info_json writes each kind as a type name with maxLen, and adds "note" only when the
    // optional note is set.
    std::vector<Column> columns(3);
    columns[0] = {"id", std::nullopt, 4, kKindInt};
    columns[1] = {"nom \"x\"", std::string("list : aper\xC3\xA7u"), 12, kKindText};
    columns[2] = {"caf\xE9", std::nullopt, 0, kKindEmpty};
    EXPECT_EQ(headers_json(columns), "[\"id\",\"nom \\\"x\\\"\",\"caf" FFFD "\"]");
    EXPECT_EQ(column_info_json(columns),
              R"([{"type":"int","maxLen":4},)"
              "{\"type\":\"text\",\"maxLen\":12,\"note\":\"list : aper\xC3\xA7u\"},"
              R"({"type":"empty","maxLen":0}])");
    // An empty column list gives an empty array from both writers.
    EXPECT_EQ(headers_json({}), "[]");
    EXPECT_EQ(column_info_json({}), "[]");
}

}  // namespace
}  // namespace csv_core
