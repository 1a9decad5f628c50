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

using csv_core::testing::read_file;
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
    {"é", '\xE9'}, {"è", '\xE8'}, {"ê", '\xEA'}, {"à", '\xE0'}, {"ç", '\xE7'}, {"ô", '\xF4'},
    {"ù", '\xF9'}, {"«", '\xAB'}, {"»", '\xBB'}, {"€", '\x80'}, {"œ", '\x9C'}, {"’", '\x92'},
    {"ë", '\xEB'}, {"É", '\xC9'}, {"…", '\x85'}, {"–", '\x96'}, {"Œ", '\x8C'}};

// Walks the UTF-8 text and, at each position, tries the entries of kCp1252 in order. A match
// pushes that entry's single byte and skips the character's UTF-8 bytes; otherwise one byte is
// copied unchanged. For example "12 €" becomes '1', '2', ' ', 0x80, and ASCII passes through
// untouched.
std::string to_cp1252(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        bool replaced = false;
        for (const auto& [text, byte] : kCp1252) {
            // compare clamps the length at the string's end, so a character cut off at the tail
            // never matches and falls to the byte copy below.
            if (utf8.compare(i, text.size(), text) == 0) {
                out.push_back(byte);
                i += text.size();
                replaced = true;
                break;
            }
        }
        // Any byte that does not begin a listed character is copied alone, so a character missing
        // from kCp1252 would stay in its UTF-8 bytes.
        if (!replaced) out.push_back(utf8[i++]);
    }
    return out;
}

// Semicolon-delimited rows, each holding characters from kCp1252, so its Windows-1252 form differs
// from this UTF-8 form. Two rows are in Orléans and only Jérôme's row holds "œuvre"; the later
// tests count on both.
const std::string kFrench =
    "nom;ville;prix;note\n"
    "Hélène;Orléans;12 €;« très bien »\n"
    "Jérôme;Besançon;7 €;l’œuvre\n"
    "Noël;Fontainebleau;9 €;côté où\n"
    "zoé;Paris;15 €;à voir\n"
    "Élise;Orléans;12 €;être\n";

TEST(Encoding, RecognisedAtOpen) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    };
    // Only two cases expect windows-1252: the converted French file, and Latin bytes after a UTF-8
    // byte-order mark. One stray byte among valid UTF-8, the byte 0x81, a NUL byte (kept by giving
    // the string its length of 10) or an empty file all keep utf-8.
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
        // Every case rewrites the same f.csv and opens it with a fresh Handle, so no case sees
        // another's table.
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
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement mark that lossy decoding puts in place
    // of row 0's Windows-1252 bytes.
    EXPECT_NE(take(tarnix_csv_rows(t, 0, 1)).find("\xEF\xBF\xBD"), std::string::npos);
    // Only the lowercase names "windows-1252" and "utf-8" are accepted. "latin-1", the uppercase
    // "UTF-8" and a null name all return -1.
    EXPECT_EQ(tarnix_csv_set_encoding(t, "latin-1"), -1);
    EXPECT_EQ(tarnix_csv_set_encoding(t, "UTF-8"), -1);
    EXPECT_EQ(tarnix_csv_set_encoding(t, nullptr), -1);
    EXPECT_EQ(tarnix_csv_set_encoding(t, "windows-1252"), 0);
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 1)), R"([["Hélène","Orléans","12 €","« très bien »"]])");
    // Switching back brings the replacement marks back: the setting only changes how the stored
    // bytes are read.
    EXPECT_EQ(tarnix_csv_set_encoding(t, "utf-8"), 0);
    EXPECT_NE(take(tarnix_csv_rows(t, 0, 1)).find("\xEF\xBF\xBD"), std::string::npos);
}

// Every text handed out, and every job result, equals that of the same table written in UTF-8.
TEST(Encoding, Windows1252TableReadsLikeItsUtf8Twin) {
    TempDir dir;
    const Handle w(tarnix_table_open(dir.write("w.csv", to_cp1252(kFrench)).c_str()));
    const Handle u(tarnix_table_open(dir.write("u.csv", kFrench).c_str()));
    // Only w is switched; u keeps its default UTF-8 reading, which is correct for its bytes.
    ASSERT_EQ(tarnix_csv_set_encoding(w, "windows-1252"), 0);
    for (TarnixTable* t : {w.table, u.table}) {
        // Both indexes must be complete before comparing, so that rows, column info and job
        // results come from the same full state on each side.
        ASSERT_TRUE(tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1) == 1);
    }
    // Applies one reader to both handles and compares the two results, naming the reading that
    // differs.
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
        // The spec's fields are separated by 0x1F: column 1, operator "in", then the value. The
        // unaccented "orleans" must match both Orléans rows, which gives the count of 2 checked
        // below.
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
    // The first match is row 1, whose note "l’œuvre" is found only if byte 0x9C is read as œ.
    EXPECT_EQ(tarnix_table_find_next(w, -1), 1);

    // Statistics for each of kFrench's four columns in turn, compared after each job.
    for (int64_t column = 0; column < 4; ++column) {
        for (TarnixTable* t : {w.table, u.table}) {
            ASSERT_EQ(tarnix_table_stats_start(t, column), 0);
            ASSERT_EQ(finish_stats(t), TARNIX_JOB_DONE);
        }
        same([](TarnixTable* t) { return take(tarnix_table_stats_json(t)); }, "statistics");
    }
}

// Values told apart only by the characters Windows-1252 keeps in 0x80-0x9F, so that every order,
// match and count depends on reading those bytes as the characters typed in UTF-8.
const std::string kSigns =
    "code;signe\n"
    "1;a’b\n"
    "2;a€\n"
    "3;a…\n"
    "4;aœ\n"
    "5;a–z\n"
    "6;ae\n"
    "7;A’B\n"
    "8;AŒ\n";

TEST(Encoding, HighPunctuationMatchesTextTypedInUtf8) {
    TempDir dir;
    const Handle w(tarnix_table_open(dir.write("w.csv", to_cp1252(kSigns)).c_str()));
    const Handle u(tarnix_table_open(dir.write("u.csv", kSigns).c_str()));
    ASSERT_EQ(take(tarnix_csv_detected_encoding(w)), "windows-1252");
    ASSERT_EQ(tarnix_csv_set_encoding(w, "windows-1252"), 0);
    for (TarnixTable* t : {w.table, u.table}) {
        ASSERT_TRUE(tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1) == 1);
    }
    const auto shown = [](TarnixTable* t) { return take(tarnix_table_sort_rows(t, 0, 20)); };

    struct Search {
        const char* text;
        int64_t rows;
    };
    // Counts per search: "’" hits rows 1 and 7. "a’b" also hits both, so the match ignores case.
    // "œ" hits rows 4 and 8 through Œ's lowercase, and "oe" hits the same two rows while "ae" in
    // row 6 does not.
    const Search searches[] = {{"€", 1},  {"’", 2}, {"a’b", 2}, {"…", 1},
                               {"–z", 1}, {"œ", 2}, {"oe", 2}};
    for (const Search& c : searches) {
        for (TarnixTable* t : {w.table, u.table}) {
            // The search is limited to column 1, the signs, so the code column never adds a match.
            ASSERT_EQ(tarnix_table_find_start(t, c.text, 1, 0), 0);
            ASSERT_EQ(finish_find(t), TARNIX_FIND_DONE);
            EXPECT_EQ(tarnix_table_find_count(t), c.rows) << "find " << c.text;
        }
        EXPECT_EQ(tarnix_table_find_next(w, -1), tarnix_table_find_next(u, -1)) << c.text;

        // Builds "1␟contains␟" plus the searched text, so the filter must keep exactly as many
        // rows as the find counted.
        const std::string spec = std::string(
                                     "1\x1f"
                                     "contains\x1f") +
                                 c.text;
        for (TarnixTable* t : {w.table, u.table}) {
            ASSERT_EQ(tarnix_table_filter_start(t, spec.c_str()), 0);
            ASSERT_EQ(finish_filter(t), TARNIX_JOB_DONE);
            EXPECT_EQ(tarnix_table_shown_count(t), c.rows) << "filter " << c.text;
        }
        EXPECT_EQ(shown(w), shown(u)) << "filter " << c.text;
    }
    for (TarnixTable* t : {w.table, u.table}) {
        // "in" with two values separated by 0x1F keeps rows 2 and 3, which makes the count of 2.
        ASSERT_EQ(tarnix_table_filter_start(t,
                                            "1\x1fin\x1f"
                                            "a€\x1f"
                                            "a…"),
                  0);
        ASSERT_EQ(finish_filter(t), TARNIX_JOB_DONE);
        EXPECT_EQ(tarnix_table_shown_count(t), 2);
        // Cancelling the filter before sorting lets both sorts order all eight rows.
        tarnix_table_filter_cancel(t);
    }
    // Sorting both ways checks that every high-range character compares as its UTF-8 twin does,
    // not only in one direction.
    for (const int32_t ascending : {1, 0}) {
        for (TarnixTable* t : {w.table, u.table}) {
            ASSERT_EQ(tarnix_table_sort_start(t, 1, ascending), 0);
            ASSERT_EQ(finish_sort(t), TARNIX_JOB_DONE);
        }
        EXPECT_EQ(shown(w), shown(u)) << "sort, ascending " << ascending;
    }
    for (TarnixTable* t : {w.table, u.table}) {
        ASSERT_EQ(tarnix_table_stats_start(t, 1), 0);
        ASSERT_EQ(finish_stats(t), TARNIX_JOB_DONE);
    }
    EXPECT_EQ(take(tarnix_table_stats_json(w)), take(tarnix_table_stats_json(u)));
}

TEST(Encoding, ControlBytesAndQuotesStillEscaped) {
    TempDir dir;
    // The quoted field holds é, an escaped quote, a backslash, a tab, byte 0x01 and œ.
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

    // Japanese characters have no Windows-1252 byte, so the edit is refused rather than stored
    // lossily.
    EXPECT_EQ(tarnix_csv_set_cell(t, 0, 3, "日本"), TARNIX_EDIT_UNREPRESENTABLE);
    // A four-byte UTF-8 character is refused as well, even beside text that could be stored.
    EXPECT_EQ(tarnix_csv_set_cell(t, 0, 3, "ok \xF0\x9F\x98\x80"), TARNIX_EDIT_UNREPRESENTABLE);
    // Refused edits leave the table unmodified.
    EXPECT_EQ(tarnix_csv_is_dirty(t), 0);

    // Every character of this value has an entry in kCp1252, so it can be stored.
    ASSERT_EQ(tarnix_csv_set_cell(t, 2, 3, "l’été à 9 €"), TARNIX_EDIT_OK);
    EXPECT_EQ(take(tarnix_csv_rows(t, 2, 1)), R"([["Noël","Fontainebleau","9 €","l’été à 9 €"]])");
    ASSERT_EQ(tarnix_csv_save(t), TARNIX_SAVE_OK);
    std::string expected = kFrench;
    // The expected file is kFrench with only Noël's note replaced, then converted whole: the saved
    // file is entirely Windows-1252, unedited rows included.
    expected.replace(expected.find("côté où"), std::string("côté où").size(), "l’été à 9 €");
    EXPECT_EQ(read_file(path), to_cp1252(expected));
}

}  // namespace
