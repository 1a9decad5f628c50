// Windows-1252 files through the C header: recognition at open, the texts handed out once the
// table reads Windows-1252, and edits stored in that encoding.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::TempDir;
using tarnix_test::finish_filter;
using tarnix_test::finish_find;
using tarnix_test::finish_sort;
using tarnix_test::finish_stats;
using tarnix_test::Handle;
using tarnix_test::take;

// The characters the fixtures use beyond ASCII, with their Windows-1252 byte, written out here
// rather than taken from the engine.
const std::vector<std::pair<std::string, char>> kCp1252 = {
    {"é", '\xE9'}, {"è", '\xE8'}, {"ê", '\xEA'}, {"à", '\xE0'}, {"ç", '\xE7'},
    {"ô", '\xF4'}, {"ù", '\xF9'}, {"«", '\xAB'}, {"»", '\xBB'}, {"€", '\x80'},
    {"œ", '\x9C'}, {"’", '\x92'}, {"ë", '\xEB'}, {"É", '\xC9'}};

std::string to_cp1252(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool replaced = false;
        for (const auto& [text, byte] : kCp1252) {
            if (utf8.compare(i, text.size(), text) == 0) {
                out.push_back(byte);
                i += text.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(utf8[i++]);
    }
    return out;
}

const std::string kFrench =
    "nom;ville;prix;note\n"
    "Hélène;Orléans;12 €;« très bien »\n"
    "Jérôme;Besançon;7 €;l’œuvre\n"
    "Noël;Fontainebleau;9 €;côté où\n"
    "zoé;Paris;15 €;à voir\n"
    "Élise;Orléans;12 €;être\n";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Encoding, RecognisedAtOpen) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"Windows-1252 French", to_cp1252(kFrench), "windows-1252"},
        {"UTF-8 French", kFrench, "utf-8"},
        {"pure ASCII", "a,b\n1,2\n", "utf-8"},
        {"UTF-8 with one stray byte",
         "nom,ville\nHélène,Orl\xE9"
         "ans\n",
         "utf-8"},
        {"a byte Windows-1252 leaves undefined", "a,b\nx\x81y,\xE9t\xE9\n", "utf-8"},
        {"a NUL byte", std::string("a,b\n\xE9t\xE9,\0\n", 10), "utf-8"},
        {"with a UTF-8 byte-order mark", "\xEF\xBB\xBFnom\nH\xE9l\xE8ne\n", "windows-1252"},
        {"empty file", "", "utf-8"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const Handle t(tarnix_table_open(dir.write("f.csv", c.bytes).c_str()));
        ASSERT_NE(t.table, nullptr) << c.what;
        EXPECT_EQ(take(tarnix_csv_detected_encoding(t)), c.expected) << c.what;
    }
}

TEST(Encoding, SetEncodingNamesAndRefusals) {
    TempDir dir;
    const Handle t(tarnix_table_open(dir.write("f.csv", to_cp1252(kFrench)).c_str()));
    // Recognition alone changes nothing: the default stays lossy UTF-8.
    EXPECT_EQ(take(tarnix_csv_headers(t)), R"(["nom","ville","prix","note"])");
    EXPECT_NE(take(tarnix_csv_rows(t, 0, 1)).find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(tarnix_csv_set_encoding(t, "latin-1"), -1);
    EXPECT_EQ(tarnix_csv_set_encoding(t, "UTF-8"), -1);
    EXPECT_EQ(tarnix_csv_set_encoding(t, nullptr), -1);
    EXPECT_EQ(tarnix_csv_set_encoding(t, "windows-1252"), 0);
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 1)), R"([["Hélène","Orléans","12 €","« très bien »"]])");
    EXPECT_EQ(tarnix_csv_set_encoding(t, "utf-8"), 0);
    EXPECT_NE(take(tarnix_csv_rows(t, 0, 1)).find("\xEF\xBF\xBD"), std::string::npos);
}

// Every text handed out, and every job result, equals that of the same table written in UTF-8.
TEST(Encoding, Windows1252TableReadsLikeItsUtf8Twin) {
    TempDir dir;
    const Handle w(tarnix_table_open(dir.write("w.csv", to_cp1252(kFrench)).c_str()));
    const Handle u(tarnix_table_open(dir.write("u.csv", kFrench).c_str()));
    ASSERT_EQ(tarnix_csv_set_encoding(w, "windows-1252"), 0);
    for (TarnixTable* t : {w.table, u.table}) {
        ASSERT_TRUE(tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1) == 1);
    }
    const auto same = [&](auto read, const char* what) { EXPECT_EQ(read(w), read(u)) << what; };
    same([](TarnixTable* t) { return take(tarnix_csv_headers(t)); }, "headers");
    same([](TarnixTable* t) { return take(tarnix_csv_rows(t, 0, 10)); }, "rows");
    same([](TarnixTable* t) { return take(tarnix_csv_column_info(t)); }, "column info");

    for (TarnixTable* t : {w.table, u.table}) {
        ASSERT_EQ(tarnix_table_sort_start(t, 0, 1), 0);
        ASSERT_EQ(finish_sort(t), TARNIX_JOB_DONE);
    }
    same([](TarnixTable* t) { return take(tarnix_table_sort_rows(t, 0, 10)); }, "sorted rows");

    for (TarnixTable* t : {w.table, u.table}) {
        ASSERT_EQ(tarnix_table_filter_start(t, "1\x1fin\x1forleans"), 0);
        ASSERT_EQ(finish_filter(t), TARNIX_JOB_DONE);
    }
    same([](TarnixTable* t) { return take(tarnix_table_sort_rows(t, 0, 10)); }, "filtered rows");
    EXPECT_EQ(tarnix_table_shown_count(w), 2);

    for (TarnixTable* t : {w.table, u.table}) {
        ASSERT_EQ(tarnix_table_find_start(t, "œuvre", -1, 0), 0);
        ASSERT_EQ(finish_find(t), TARNIX_FIND_DONE);
    }
    same([](TarnixTable* t) { return tarnix_table_find_next(t, -1); }, "find");
    EXPECT_EQ(tarnix_table_find_next(w, -1), 1);

    for (int64_t column = 0; column < 4; ++column) {
        for (TarnixTable* t : {w.table, u.table}) {
            ASSERT_EQ(tarnix_table_stats_start(t, column), 0);
            ASSERT_EQ(finish_stats(t), TARNIX_JOB_DONE);
        }
        same([](TarnixTable* t) { return take(tarnix_table_stats_json(t)); }, "statistics");
    }
}

TEST(Encoding, ControlBytesAndQuotesStillEscaped) {
    TempDir dir;
    const Handle t(tarnix_table_open(dir.write("f.csv", "a\n\"\xE9\"\"\\\t\x01\x9C\"\n").c_str()));
    ASSERT_EQ(tarnix_csv_set_encoding(t, "windows-1252"), 0);
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 1)), "[[\"é\\\"\\\\\\t\\u0001œ\"]]");
}

TEST(Encoding, EditsStoredAsWindows1252) {
    TempDir dir;
    const std::string original = to_cp1252(kFrench);
    const std::string path = dir.write("f.csv", original);
    const Handle t(tarnix_table_open(path.c_str()));
    ASSERT_EQ(tarnix_csv_set_encoding(t, "windows-1252"), 0);
    ASSERT_TRUE(tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1) == 1);

    EXPECT_EQ(tarnix_csv_set_cell(t, 0, 3, "日本"), TARNIX_EDIT_UNREPRESENTABLE);
    EXPECT_EQ(tarnix_csv_set_cell(t, 0, 3, "ok \xF0\x9F\x98\x80"), TARNIX_EDIT_UNREPRESENTABLE);
    EXPECT_EQ(tarnix_csv_is_dirty(t), 0);

    ASSERT_EQ(tarnix_csv_set_cell(t, 2, 3, "l’été à 9 €"), TARNIX_EDIT_OK);
    EXPECT_EQ(take(tarnix_csv_rows(t, 2, 1)), R"([["Noël","Fontainebleau","9 €","l’été à 9 €"]])");
    ASSERT_EQ(tarnix_csv_save(t), TARNIX_SAVE_OK);
    std::string expected = kFrench;
    expected.replace(expected.find("côté où"), std::string("côté où").size(), "l’été à 9 €");
    EXPECT_EQ(read_file(path), to_cp1252(expected));
}

}  // namespace
