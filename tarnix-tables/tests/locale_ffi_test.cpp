// French numbers and dates, and the separator, through the C header: the three readings, the
// detection of French files, sorts and statistics against a model written here, and the
// separator functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::TempDir;
using tarnix_test::finish_sort;
using tarnix_test::finish_stats;
using tarnix_test::Handle;
using tarnix_test::take;

const std::string kNbsp = "\xC2\xA0";
const std::string kNarrowNbsp = "\xE2\x80\xAF";
const std::string kMinus = "\xE2\x88\x92";

// The "type" of the only column of a file holding `cell` under `locale`.
std::string kind_of(TempDir& dir, const std::string& cell, const char* locale) {
    // The cell is written in quotes so that spaces, commas and separators stay inside the one
    // column; every call rewrites the same one.csv in `dir`.
    const std::string path = dir.write("one.csv", "h\n\"" + cell + "\"\n");
    // The 1 makes the first line the header; with 0 the headers come back as generated letters, as
    // the separator test shows.
    Handle t(tarnix_csv_open(path.c_str(), 1));
    // These two answers are never type names, so a failed open or a refused locale shows up in the
    // failing expectation instead of stopping the loop.
    if (t.table == nullptr) return "open failed";
    if (tarnix_csv_set_locale(t, locale) != 0) return "refused";
    const std::string info = take(tarnix_csv_column_info(t));
    // The key `"type":"` is 8 characters long, so `start` is the first character of the value; the
    // value runs to the next quote, e.g. `[{"type":"float",...` gives "float".
    const auto start = info.find("\"type\":\"") + 8;
    return info.substr(start, info.find('"', start) - start);
}

// Each cell is read under all three locales: "c" knows only plain numbers, "intl" adds ISO dates,
// and "fr" adds decimal commas, grouped thousands and day/month/year dates.
TEST(Locale, CellsReadUnderEachReading) {
    struct Case {
        std::string cell;
        const char* c;
        const char* intl;
        const char* fr;
    };
    // The rows fix the edges. A leading zero ("007") is text everywhere. Groups of three behind a
    // single space, no-break space or narrow one are an int up to 9 223 372 036 854 775 807; one
    // more is text. Impossible dates, hours 24:00 or minute 60, and trailing spaces are text.
    const std::vector<Case> cases = {
        {"1234", "int", "int", "int"},
        {"3.5", "float", "float", "float"},
        {"1e3", "float", "float", "float"},
        {"007", "text", "text", "text"},
        {"66333,16", "text", "text", "float"},
        {"-0,5", "text", "text", "float"},
        {"+0,5", "text", "text", "float"},
        {kMinus + "12,5", "text", "text", "float"},
        {"1 234", "text", "text", "int"},
        {"1 234,56", "text", "text", "float"},
        {"1" + kNbsp + "234" + kNbsp + "567", "text", "text", "int"},
        {"12" + kNarrowNbsp + "345,6", "text", "text", "float"},
        {"0 123", "text", "text", "text"},
        {"9 223 372 036 854 775 807", "text", "text", "int"},
        {"9 223 372 036 854 775 808", "text", "text", "text"},
        {"1 234,5,6", "text", "text", "text"},
        {"12,", "text", "text", "text"},
        {",5", "text", "text", "text"},
        {"1 23,4", "text", "text", "text"},
        {"1  234", "text", "text", "text"},
        {"1234 567", "text", "text", "text"},
        {"1 234" + kNbsp + "567", "text", "text", "text"},
        {" 1,5", "text", "text", "text"},
        {"1,5e3", "text", "text", "text"},
        {"1" + std::string(400, '0') + ",5", "text", "text", "text"},
        {"2024-12-31", "text", "date", "date"},
        {"2024-02-29", "text", "date", "date"},
        {"2023-02-29", "text", "text", "text"},
        {"2024-13-01", "text", "text", "text"},
        {"2024-1-01", "text", "text", "text"},
        {"2024-12-31T14:05", "text", "date", "date"},
        {"2024-12-31 14:05:09", "text", "date", "date"},
        {"31/12/2024", "text", "text", "date"},
        {"1/2/2024", "text", "text", "date"},
        {"08/10/2024 14:05", "text", "text", "date"},
        {"08/10/2024 9:05:59", "text", "text", "date"},
        {"08/10/2024T14:05", "text", "text", "text"},
        {"31/02/2024", "text", "text", "text"},
        {"12/2024", "text", "text", "text"},
        {"31/12/24", "text", "text", "text"},
        {"31/12/2024 24:00", "text", "text", "text"},
        {"31/12/2024 23:60", "text", "text", "text"},
        {"31/12/2024 ", "text", "text", "text"},
        {"24:00", "text", "text", "text"},
    };
    // One directory serves every case because kind_of overwrites its file each time.
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(kind_of(dir, c.cell, "c"), c.c) << c.cell;
        EXPECT_EQ(kind_of(dir, c.cell, "intl"), c.intl) << c.cell;
        EXPECT_EQ(kind_of(dir, c.cell, "fr"), c.fr) << c.cell;
    }
}

// Under "fr" column a (3.5, 3,5) and column d (1, 2,5) become float, b int, c date. Column e stays
// text because "x" is not a date. Each maxLen is the longest cell in bytes.
TEST(Locale, ColumnsMixingForms) {
    TempDir dir;
    const std::string path = dir.write(
        "mix.csv", "a;b;c;d;e\n3.5;1 234;2024-01-02;1;x\n3,5;12;31/12/2024;2,5;2024-01-02\n");
    Handle t(tarnix_csv_open(path.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const auto types = [&] { return take(tarnix_csv_column_info(t)); };
    // The "c" reading is kept before switching, so that going back to "c" can be checked to
    // restore exactly the same column info.
    const std::string c = types();
    ASSERT_EQ(tarnix_csv_set_locale(t, "fr"), 0);
    EXPECT_EQ(types(), R"([{"type":"float","maxLen":3},{"type":"int","maxLen":5},)"
                       R"({"type":"date","maxLen":10},{"type":"float","maxLen":3},)"
                       R"({"type":"text","maxLen":10}])");
    ASSERT_EQ(tarnix_csv_set_locale(t, "c"), 0);
    EXPECT_EQ(types(), c);
    // Under "c" not even the ISO cell makes its column a date.
    EXPECT_EQ(c.find("date"), std::string::npos);
}

// Only the three lowercase names are accepted. Case, region and other variants, an empty name, a
// null name or a null table all give -1.
TEST(Locale, NamesAndRefusals) {
    TempDir dir;
    const std::string path = dir.write("t.csv", "a\n1\n");
    Handle t(tarnix_csv_open(path.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    for (const char* name : {"c", "intl", "fr"}) EXPECT_EQ(tarnix_csv_set_locale(t, name), 0);
    for (const char* name : {"FR", "fr_FR", "", "en", "C"}) {
        EXPECT_EQ(tarnix_csv_set_locale(t, name), -1) << name;
    }
    EXPECT_EQ(tarnix_csv_set_locale(t, nullptr), -1);
    EXPECT_EQ(tarnix_csv_set_locale(nullptr, "fr"), -1);
}

// A column votes "fr" only when its cells read as French numbers or dates. One comma among words
// does not, and with no data the answer is "intl".
TEST(Locale, Detection) {
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"decimal commas", "n;montant\na;66333,16\nb;-5000,12\nc;12\n", "fr"},
        {"grouped thousands", "n;montant\na;1 234\nb;12\n", "fr"},
        {"French dates", "n;date\na;08/10/2024\nb;31/12/2024 14:05\n", "fr"},
        {"English numbers", "n,amount\na,66333.16\nb,-5000.12\n", "intl"},
        {"ISO dates only", "n,date\na,2024-10-08\nb,2024-12-31\n", "intl"},
        {"plain integers only", "n;id\na;12\nb;1234\n", "intl"},
        {"a comma among words", "n;note\na;12,5\nb;bonjour\n", "intl"},
        {"mixed forms in one column", "n;m\na;3.5\nb;3,5\n", "fr"},
        {"header only", "n;montant\n", "intl"},
        {"empty file", "", "intl"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.write("d.csv", c.text);
        Handle t(tarnix_csv_open(path.c_str(), 1));
        ASSERT_NE(t.table, nullptr) << c.what;
        EXPECT_EQ(take(tarnix_csv_detected_locale(t)), c.expected) << c.what;
        // Detection chooses nothing: the table still reads the engine's own way.
        EXPECT_EQ(take(tarnix_csv_column_info(t)).find("date"), std::string::npos) << c.what;
    }
}

// The model: French numbers and dates read here with the C library, not with the engine.
std::optional<double> model_number(std::string cell) {
    // Each space form is erased occurrence by occurrence until none is left.
    for (const std::string& space : {std::string(" "), kNbsp, kNarrowNbsp}) {
        for (size_t at; (at = cell.find(space)) != std::string::npos;) cell.erase(at, space.size());
    }
    if (cell.starts_with(kMinus)) cell = "-" + cell.substr(kMinus.size());
    std::replace(cell.begin(), cell.end(), ',', '.');
    // strtod on an empty string returns 0 with `end` at the terminator, so without this check a
    // blank cell would read as 0.
    if (cell.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(cell.c_str(), &end);
    // Trailing text after the number, as in "n/a", rejects the whole cell.
    if (*end != '\0') return std::nullopt;
    return value;
}

// The ISO form is tried first, then day/month/year; %n records how much of the cell the date used.
// A cell like "bientôt" or "" matches neither and gives none.
std::optional<long long> model_date(const std::string& cell) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    std::tm tm{};
    if (std::sscanf(cell.c_str(), "%d-%d-%d%n", &year, &month, &day, &used) == 3 ||
        std::sscanf(cell.c_str(), "%d/%d/%d%n", &day, &month, &year, &used) == 3) {
        // The date must be followed by nothing or by one separator character, either 'T' or a
        // space, which is skipped. After it come hour:minute and optional :seconds.
        const std::string rest = cell.substr(static_cast<size_t>(used));
        int more = 0;
        if (!rest.empty() &&
            std::sscanf(rest.c_str() + 1, "%d:%d%n:%d", &hour, &minute, &more, &second) < 2) {
            return std::nullopt;
        }
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // timegm reads the fields as UTC, so the key is free of any time-zone or daylight shift.
        return static_cast<long long>(timegm(&tm));
    }
    return std::nullopt;
}

// The display order the model gives: keyed rows by key (ties by row), then the others in row
// order, in both directions.
template <class Key>
std::vector<int64_t> model_order(const std::vector<std::string>& cells, bool ascending, Key key) {
    // Rows whose key is absent (blank or unreadable cells) go after the keyed rows, in row order,
    // whichever the direction.
    std::vector<int64_t> keyed, rest;
    for (size_t i = 0; i < cells.size(); ++i) {
        (key(cells[i]) ? keyed : rest).push_back(static_cast<int64_t>(i));
    }
    // A stable sort with a reversed comparison for descending keeps ties in row order both ways.
    // "10,5", "10.5" and "10,50" (rows 2, 6, 15) come out as 2, 6, 15 in either direction, and so
    // do "0" and "-0" (rows 12, 14).
    std::stable_sort(keyed.begin(), keyed.end(), [&](int64_t a, int64_t b) {
        return ascending ? *key(cells[a]) < *key(cells[b]) : *key(cells[b]) < *key(cells[a]);
    });
    keyed.insert(keyed.end(), rest.begin(), rest.end());
    return keyed;
}

// Checks use EXPECT because gtest's ASSERT can only be used in functions returning void. The
// result is the file row shown at each display position once the sort job is done.
std::vector<int64_t> sorted_rows(TarnixTable* t, int64_t column, bool ascending) {
    EXPECT_EQ(tarnix_table_sort_start(t, column, ascending ? 1 : 0), 0);
    EXPECT_EQ(finish_sort(t), TARNIX_JOB_DONE);
    std::vector<int64_t> rows;
    for (int64_t p = 0; p < tarnix_table_shown_count(t); ++p) {
        rows.push_back(tarnix_table_sort_row(t, p));
    }
    return rows;
}

// Sixteen amounts against twelve dates, so the table has sixteen rows. Ties, equal values written
// differently, blanks, one unreadable cell and every space and minus form are all present.
const std::vector<std::string> kAmounts = {"66333,16",   "-5000,12",
                                           "10,5",       "2,3",
                                           "",           "1 234,5",
                                           "10.5",       "-0,5",
                                           kMinus + "7", "1" + kNbsp + "000",
                                           "2,30",       "n/a",
                                           "0",          "12" + kNarrowNbsp + "345,678",
                                           "-0",         "10,50"};
const std::vector<std::string> kDates = {
    "08/10/2024",          "31/12/2024 14:05",    "1/1/2024", "",           "2024-10-08",
    "31/12/2024",          "31/12/2024 14:05:09", "bientôt",  "08/10/2024", "29/02/2024 0:00",
    "2023-12-31T23:59:59", "01/01/1970"};

// The header uses semicolons, so the commas in amounts stay inside their cell. The shorter column
// is filled with empty cells.
std::string french_file() {
    std::string text = "montant;date\n";
    for (size_t i = 0; i < std::max(kAmounts.size(), kDates.size()); ++i) {
        text += (i < kAmounts.size() ? kAmounts[i] : "") + ";" +
                (i < kDates.size() ? kDates[i] : "") + "\n";
    }
    return text;
}

// resize appends empty strings, matching the empty cells french_file writes for the missing dates.
std::vector<std::string> padded(std::vector<std::string> cells, size_t n) {
    cells.resize(n);
    return cells;
}

TEST(Locale, SortsFollowTheModel) {
    TempDir dir;
    const std::string path = dir.write("fr.csv", french_file());
    Handle t(tarnix_csv_open(path.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(tarnix_csv_set_locale(t, "fr"), 0);
    // The header line is not counted, so this is 16.
    const auto rows = static_cast<size_t>(tarnix_csv_row_count(t));
    const std::vector<std::string> amounts = padded(kAmounts, rows);
    const std::vector<std::string> dates = padded(kDates, rows);
    // "n/a" in the amounts and "bientôt" in the dates are in the sample: the columns are text
    // there, so the model's columns leave them out.
    EXPECT_EQ(take(tarnix_csv_column_info(t)), R"([{"type":"text","maxLen":12},)"
                                               R"({"type":"text","maxLen":19}])");
    // Without them both columns read whole.
    std::string clean = "montant;date\n";
    std::vector<std::string> a, d;
    for (size_t i = 0; i < rows; ++i) {
        // Each unreadable cell becomes blank in both the model and the clean file, so the row
        // numbers of the two stay aligned.
        a.push_back(amounts[i] == "n/a" ? "" : amounts[i]);
        d.push_back(dates[i] == "bientôt" ? "" : dates[i]);
        clean += a.back() + ";" + d.back() + "\n";
    }
    const std::string clean_path = dir.write("clean.csv", clean);
    Handle c(tarnix_csv_open(clean_path.c_str(), 1));
    ASSERT_NE(c.table, nullptr);
    ASSERT_EQ(tarnix_csv_set_locale(c, "fr"), 0);
    EXPECT_EQ(take(tarnix_csv_column_info(c)),
              R"([{"type":"float","maxLen":12},{"type":"date","maxLen":19}])");
    for (const bool ascending : {true, false}) {
        EXPECT_EQ(sorted_rows(c, 0, ascending), model_order(a, ascending, model_number))
            << ascending;
        EXPECT_EQ(sorted_rows(c, 1, ascending), model_order(d, ascending, model_date)) << ascending;
    }
    // The same file read the engine's own way sorts both columns as text: not the model's order.
    ASSERT_EQ(tarnix_csv_set_locale(c, "c"), 0);
    // Only a difference from the model is checked, not any particular text order.
    EXPECT_NE(sorted_rows(c, 0, true), model_order(a, true, model_number));
}

std::string stats_of(TarnixTable* t, int64_t column) {
    EXPECT_EQ(tarnix_table_stats_start(t, column), 0);
    EXPECT_EQ(finish_stats(t), TARNIX_JOB_DONE);
    return take(tarnix_table_stats_json(t));
}

// This returns the raw JSON value of a member, with quotes kept for strings, or "absent" if there
// is none. For a quoted value the search for ',' or '}' starts at its closing quote. That way
// `"min":"1 234,5"` is not cut at its comma.
std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "absent";
    const size_t start = at + key.size();
    const size_t end =
        json.find_first_of(",}", json[start] == '"' ? json.find('"', start + 1) : start);
    return json.substr(start, end - start);
}

// Under "fr" the sum of 1234.5, -0.5 and 10.25 is 1244.25, and the mean over those three cells is
// 414.75; the blank cell is not counted. Column n gives 1000 + 2 - 3 = 999, with mean 333.
TEST(Locale, StatisticsByValueWithSumAndMean) {
    TempDir dir;
    const std::string path = dir.write("s.csv",
                                       "montant;n;date;ville\n"
                                       "1 234,5;1 000;08/10/2024;Lyon\n"
                                       "-0,5;2;31/12/2023 23:59;Paris\n"
                                       "10,25;;01/01/2024;Nice\n"
                                       ";-3;;\n");
    Handle t(tarnix_csv_open(path.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    // The engine's own reading: text order, no sums.
    const std::string c_amounts = stats_of(t, 0);
    // Under "c" min and max follow text order: '-' sorts before '1', and "10,25" after "1 234,5"
    // since '0' follows ' '.
    EXPECT_EQ(member(c_amounts, "min"), "\"-0,5\"");
    EXPECT_EQ(member(c_amounts, "max"), "\"10,25\"");
    EXPECT_EQ(member(c_amounts, "sum"), "absent");
    ASSERT_EQ(tarnix_csv_set_locale(t, "fr"), 0);
    struct Case {
        int64_t column;
        const char* min;
        const char* max;
        const char* sum;
        const char* mean;
    };
    const std::vector<Case> cases = {
        {0, "\"-0,5\"", "\"1 234,5\"", "1244.25", "414.75"},
        {1, "\"-3\"", "\"1 000\"", "999", "333"},
        {2, "\"31/12/2023 23:59\"", "\"08/10/2024\"", "absent", "absent"},
        {3, "\"Lyon\"", "\"Paris\"", "absent", "absent"},
    };
    for (const Case& c : cases) {
        const std::string json = stats_of(t, c.column);
        EXPECT_EQ(member(json, "min"), c.min) << c.column;
        EXPECT_EQ(member(json, "max"), c.max) << c.column;
        EXPECT_EQ(member(json, "sum"), c.sum) << c.column;
        EXPECT_EQ(member(json, "mean"), c.mean) << c.column;
    }
    // Under "intl" the French amounts are text again, while the plain integers keep their sum.
    ASSERT_EQ(tarnix_csv_set_locale(t, "intl"), 0);
    EXPECT_EQ(member(stats_of(t, 0), "sum"), "absent");
}

TEST(Locale, SumOfNoNumberIsNull) {
    TempDir dir;
    // Sampled as numbers; the filter leaves no row, so no cell is a number.
    const std::string path = dir.write("n.csv", "a\n1,5\n2,5\n");
    Handle t(tarnix_csv_open(path.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(tarnix_csv_set_locale(t, "fr"), 0);
    // The filter is column, operator and operand joined by the ASCII unit separator 0x1F: column 0
    // contains "zzz", which no row does.
    ASSERT_EQ(tarnix_table_filter_start(t,
                                        "0\x1f"
                                        "contains\x1fzzz"),
              TARNIX_FILTER_STARTED);
    ASSERT_EQ(tarnix_test::finish_filter(t), TARNIX_JOB_DONE);
    ASSERT_EQ(tarnix_table_shown_count(t), 0);
    const std::string json = stats_of(t, 0);
    // With no number counted, the sum and mean are JSON null, not 0.
    EXPECT_EQ(member(json, "sum"), "null");
    EXPECT_EQ(member(json, "mean"), "null");
}

TEST(Separator, DetectionAndChoice) {
    struct Case {
        const char* what;
        std::string text;
        int32_t chosen;  // 0 detects
        int32_t delimiter;
        int64_t columns;
    };
    // Bars win only when every non-blank line splits on them and no comma competes. A quoted bar
    // does not count. An explicit choice holds even when the header also holds commas.
    const std::vector<Case> cases = {
        {"bars", "a|b|c\n1|2|3\n", 0, '|', 3},
        {"bars with blank lines", "a|b\n\n  \n1|2\n", 0, '|', 2},
        {"bars and a line without", "a|b\n1|2\nfin\n", 0, ',', 1},
        {"bars beside a comma", "a|b\n1,5|2\n", 0, ',', 2},
        {"bars inside quotes only", "\"a|b\"\n\"1|2\"\n", 0, ',', 1},
        {"commas in a semicolon header", "Prix,HT;Prix,TTC\n1;2\n", ';', ';', 2},
        {"tab chosen", "a\tb,c\n1\t2,3\n", '\t', '\t', 2},
        {"bar chosen", "a|b,c\n1|2,3\n", '|', '|', 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.write("s.csv", c.text);
        Handle t(tarnix_csv_open_with(path.c_str(), 1, c.chosen));
        ASSERT_NE(t.table, nullptr) << c.what;
        EXPECT_EQ(tarnix_csv_delimiter(t), c.delimiter) << c.what;
        EXPECT_EQ(tarnix_csv_column_count(t), c.columns) << c.what;
    }
}

TEST(Separator, RefusedBytesAndTypedFiles) {
    TempDir dir;
    const std::string path = dir.write("s.csv", "a;b\n1;2\n");
    // Each refused value fails the open. This covers a byte-range value, -1, and 256 + ';', whose
    // low byte alone would be a valid separator.
    for (const int32_t refused :
         {int32_t{':'}, int32_t{' '}, int32_t{'"'}, int32_t{-1}, int32_t{256 + ';'}}) {
        EXPECT_EQ(tarnix_csv_open_with(path.c_str(), 1, refused), nullptr) << refused;
        const std::string error = take(tarnix_table_open_error());
        EXPECT_NE(error.find("séparateur non pris en charge"), std::string::npos) << error;
    }
    // A good open clears the error; a missing file names its cause.
    Handle t(tarnix_csv_open_with(path.c_str(), 0, ';'));
    ASSERT_NE(t.table, nullptr);
    EXPECT_EQ(take(tarnix_table_open_error()), "");
    EXPECT_EQ(take(tarnix_csv_headers(t)), R"(["A","B"])");
    EXPECT_EQ(tarnix_csv_open_with((dir.path() / "absent.csv").c_str(), 1, 0), nullptr);
    EXPECT_NE(take(tarnix_table_open_error()), "");
}

TEST(Locale, ParquetTablesKeepTheirTypes) {
    // The fixture is found from this source's own path: cut at the last '/', then up two
    // directories to testdata.
    std::string fixture = __FILE__;
    fixture.resize(fixture.rfind('/'));
    fixture += "/../../testdata/parquet/groups_zstd.parquet";
    Handle t(tarnix_table_open(fixture.c_str()));
    ASSERT_NE(t.table, nullptr);
    const std::string types = take(tarnix_csv_column_info(t));
    // A Parquet table accepts only "c". It reports "c" as detected and -1 as its delimiter, and
    // its column types are left as they were.
    EXPECT_EQ(tarnix_csv_set_locale(t, "c"), 0);
    EXPECT_EQ(tarnix_csv_set_locale(t, "intl"), -1);
    EXPECT_EQ(tarnix_csv_set_locale(t, "fr"), -1);
    EXPECT_EQ(take(tarnix_csv_detected_locale(t)), "c");
    EXPECT_EQ(tarnix_csv_delimiter(t), -1);
    EXPECT_EQ(take(tarnix_csv_column_info(t)), types);
}

}  // namespace
