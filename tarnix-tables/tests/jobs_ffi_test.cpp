// Jobs and the shown view, exercised only through the public C header.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::TempDir;
using csv_core::testing::wait_until;
using tarnix_test::finish_filter;
using tarnix_test::finish_find;
using tarnix_test::finish_sort;
using tarnix_test::finish_stats;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::wait_final;

// Source rows in display order.
std::vector<int64_t> shown_rows(TarnixTable* t) {
    // With nothing applied each position maps to its own row.
    std::vector<int64_t> rows;
    const int64_t n = tarnix_table_shown_count(t);
    for (int64_t p = 0; p < n; ++p) rows.push_back(tarnix_table_sort_row(t, p));
    return rows;
}

// Ten rows: n = 0..9 with values v = (7 * n) % 10, a name and a group letter.
std::string ten_rows() {
    // v = (7 * n) % 10 gives 0, 7, 4, 1, 8, 5, 2, 9, 6, 3 for n = 0..9, all distinct, so sorts on
    // v have no ties; names differ in case and accents, and row 7's is empty.
    std::string text = "n,v,name,group\n";
    const char* names[] = {"Zoé",   "Hélène", "Jérôme", "zoe",  "Paris",
                           "paris", "Lyon",   "",       "Noël", "PARIS"};
    for (int n = 0; n < 10; ++n) {
        text += std::to_string(n) + "," + std::to_string((7 * n) % 10) + "," + names[n] + "," +
                (n % 2 == 0 ? "a" : "b") + "\n";
    }
    return text;
}

// Joins predicate records with 0x1E, the ASCII record separator; a single record gets no
// separator.
std::string spec(std::initializer_list<std::string> records) {
    std::string out;
    for (const auto& r : records) {
        if (!out.empty()) out += '\x1e';
        out += r;
    }
    return out;
}

// Joins column, keyword and values with 0x1F, the ASCII unit separator: pred("3", "in", {"a"}) is
// "3", 0x1F, "in", 0x1F, "a".
std::string pred(const std::string& column, const std::string& keyword,
                 std::initializer_list<std::string> values = {}) {
    std::string out = column + '\x1f' + keyword;
    for (const auto& v : values) out += '\x1f' + v;
    return out;
}

TEST(SortFunctions, StatusAdoptionAndCancel) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", ten_rows()).c_str()));
    // Before any sort the status is 0 and the progress 0.
    EXPECT_EQ(tarnix_table_sort_status(t), 0);
    EXPECT_EQ(tarnix_table_sort_progress(t), 0.0);
    // Column -1 is refused with -1.
    EXPECT_EQ(tarnix_table_sort_start(t, -1, 1), -1);
    ASSERT_EQ(tarnix_table_sort_start(t, 1, 0), 0);  // by v, descending
    ASSERT_EQ(finish_sort(t), 3);
    // Once the status poll adopts the finished sort, the shown kind is 2; a filter alone gives 1
    // and nothing applied gives 0.
    EXPECT_EQ(tarnix_table_shown_kind(t), 2);
    // v = 9 at n = 7, 8 at n = 4, ...; v = 0 at n = 0.
    EXPECT_EQ(shown_rows(t), (std::vector<int64_t>{7, 4, 1, 8, 5, 2, 9, 6, 3, 0}));
    // Row 7, with the largest v, sits at position 0.
    EXPECT_EQ(tarnix_table_sort_position(t, 7), 0);
    EXPECT_EQ(take(tarnix_table_sort_rows(t, 0, 2)), R"([["7","9","","b"],["4","8","Paris","a"]])");
    EXPECT_EQ(take(tarnix_table_sort_rows(t, 0, 0)), "[]");
    // A start at the shown count returns an empty array.
    EXPECT_EQ(take(tarnix_table_sort_rows(t, 10, 5)), "[]");
    // Cancelling drops the order: the view is back in file order, where sort_row maps a position
    // to itself and one past the last to -1.
    tarnix_table_sort_cancel(t);
    EXPECT_EQ(tarnix_table_sort_status(t), 0);
    EXPECT_EQ(tarnix_table_shown_kind(t), 0);
    EXPECT_EQ(tarnix_table_sort_row(t, 7), 7);
    EXPECT_EQ(tarnix_table_sort_row(t, 10), -1);
    EXPECT_EQ(take(tarnix_table_sort_rows(t, 2, 3)), take(tarnix_csv_rows(t, 2, 3)));
}

TEST(SortFunctions, FinishedButUnpolledSortIsNotShown) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", ten_rows()).c_str()));
    ASSERT_EQ(tarnix_table_sort_start(t, 1, 1), 0);
    // The progress reaches 1 as the job finishes, and reading it adopts nothing.
    ASSERT_TRUE(wait_until([&] { return tarnix_table_sort_progress(t) == 1.0; }));
    // Though the job has finished, the view is still unsorted.
    EXPECT_EQ(tarnix_table_shown_kind(t), 0);
    // Polling the status is what adopts the result.
    EXPECT_EQ(wait_final([&] { return tarnix_table_sort_status(t); }, 3), 3);
    EXPECT_EQ(tarnix_table_shown_kind(t), 2);
}

TEST(ShownView, SortAndFiltersCompose) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", ten_rows()).c_str()));
    // Filter A: group a (even n), then a sort under it.
    ASSERT_EQ(tarnix_table_filter_start(t, pred("3", "in", {"a"}).c_str()), 0);
    ASSERT_EQ(finish_filter(t), 3);
    // A filter alone gives kind 1 and keeps file order.
    EXPECT_EQ(tarnix_table_shown_kind(t), 1);
    EXPECT_EQ(shown_rows(t), (std::vector<int64_t>{0, 2, 4, 6, 8}));
    // Row 3 is in group b, so it has no position.
    EXPECT_EQ(tarnix_table_sort_position(t, 3), -1);
    ASSERT_EQ(tarnix_table_sort_start(t, 1, 1), 0);  // by v ascending: 0,4,8,2,6 → n 0,2,4,6,8
    ASSERT_EQ(finish_sort(t), 3);
    EXPECT_EQ(tarnix_table_shown_kind(t), 2);
    EXPECT_EQ(shown_rows(t), (std::vector<int64_t>{0, 6, 2, 8, 4}));

    // Narrower filter B (group a and name contains "paris"): the order restricted to B.
    ASSERT_EQ(tarnix_table_filter_start(
                  t, spec({pred("3", "in", {"a"}), pred("2", "contains", {"PARIS"})}).c_str()),
              0);
    ASSERT_EQ(finish_filter(t), 3);
    EXPECT_EQ(tarnix_table_shown_kind(t), 2);
    EXPECT_EQ(shown_rows(t), (std::vector<int64_t>{4}));

    // Filter C reaching outside A: shown in file order.
    ASSERT_EQ(tarnix_table_filter_start(t, pred("2", "contains", {"paris"}).c_str()), 0);
    ASSERT_EQ(finish_filter(t), 3);
    EXPECT_EQ(tarnix_table_shown_kind(t), 1);
    EXPECT_EQ(shown_rows(t), (std::vector<int64_t>{4, 5, 9}));

    // Filter cleared: the order covered an old filter only, so the view is unsorted.
    tarnix_table_filter_cancel(t);
    EXPECT_EQ(tarnix_table_shown_kind(t), 0);
    EXPECT_EQ(tarnix_table_shown_count(t), 10);

    // A sort without filter, then a filter: the sorted order restricted to it.
    ASSERT_EQ(tarnix_table_sort_start(t, 1, 1), 0);
    ASSERT_EQ(finish_sort(t), 3);
    ASSERT_EQ(tarnix_table_filter_start(t, pred("3", "in", {"b"}).c_str()), 0);
    ASSERT_EQ(finish_filter(t), 3);
    EXPECT_EQ(tarnix_table_shown_kind(t), 2);
    EXPECT_EQ(shown_rows(t), (std::vector<int64_t>{3, 9, 5, 1, 7}));
}

TEST(FilterFunctions, StartCodesOfWellAndIllFormedFilterTexts) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", "a,b,c\n1,2,3\n").c_str()));
    std::string nine;
    // Nine copies of one predicate joined by record separators.
    for (int i = 0; i < 9; ++i) nine += (i ? "\x1e" : "") + pred("0", "notempty");
    struct Case {
        const char* name;
        std::string spec;
        int32_t code;
    };
    // 0 accepts, -1 marks a malformed predicate, -3 a text with no predicate and -2 too many.
    // Keywords are case-sensitive; the column may carry ASCII or Unicode spaces (an em space and a
    // no-break space here) but no sign; "in" takes no values, while "contains" needs one, even an
    // empty one.
    const Case cases[] = {
        {"contains", pred("0", "contains", {"abc"}), 0},
        {"column out of range", pred("99", "contains", {"abc"}), -1},
        {"keyword case", pred("0", "Contains", {"abc"}), -1},
        {"contains without text", pred("0", "contains"), -1},
        {"no keyword", "0", -1},
        {"signed column", pred("+1", "empty"), -1},
        {"empty spec", "", -3},
        {"separators only", "\x1e\x1e", -3},
        {"nine predicates", nine, -2},
        {"spaces around the column, in without values", pred(" 2 ", "in"), 0},
        {"unicode spaces around the column",
         pred("\xe2\x80\x83"
              "1\xc2\xa0",
              "empty"),
         0},
        {"contains with an empty text", pred("1", "contains", {""}), 0},
        {"not UTF-8", pred("0", "in", {"\xff"}), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnix_table_filter_start(t, c.spec.c_str()), c.code) << c.name;
    }
    // A null filter text is refused with -1.
    EXPECT_EQ(tarnix_table_filter_start(t, nullptr), -1);
}

TEST(FindFunctions, NavigationInDisplayOrder) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", ten_rows()).c_str()));
    EXPECT_EQ(tarnix_table_find_status(t), 0);
    // Searches "paris" in column 2, which matches rows 4, 5 and 9 whatever their case.
    ASSERT_EQ(tarnix_table_find_start(t, "paris", 2, 0), 0);  // rows 4, 5, 9
    ASSERT_EQ(finish_find(t), 2);
    EXPECT_EQ(tarnix_table_find_count(t), 3);
    // next gives the first match strictly after the given row, starts from the top at -1 and gives
    // -1 past the last; prev mirrors it.
    EXPECT_EQ(tarnix_table_find_next(t, -1), 4);
    EXPECT_EQ(tarnix_table_find_next(t, 5), 9);
    EXPECT_EQ(tarnix_table_find_next(t, 9), -1);
    EXPECT_EQ(tarnix_table_find_prev(t, 4), -1);
    EXPECT_EQ(tarnix_table_find_prev(t, 9), 5);
    // Row 6 lies after the matches at 4 and 5, giving rank 2.
    EXPECT_EQ(tarnix_table_find_rank(t, 6), 2);
    EXPECT_EQ(tarnix_table_find_contains(t, 9), 1);
    EXPECT_EQ(tarnix_table_find_contains(t, -1), 0);
    // Unsorted, unfiltered: positions are rows.
    EXPECT_EQ(tarnix_table_find_next_sorted(t, 4), 5);

    // Sorted by v descending: positions of rows 4, 5, 9 are 1, 4, 6.
    ASSERT_EQ(tarnix_table_sort_start(t, 1, 0), 0);
    ASSERT_EQ(finish_sort(t), 3);
    // Descending v puts rows 7, 4, 1, 8, 5, 2, 9, 6, 3, 0 at positions 0..9, so the matches sit at
    // 1, 4 and 6, and position 5 has two matches before it.
    EXPECT_EQ(tarnix_table_find_next_sorted(t, -1), 1);
    EXPECT_EQ(tarnix_table_find_next_sorted(t, 1), 4);
    EXPECT_EQ(tarnix_table_find_prev_sorted(t, 6), 4);
    EXPECT_EQ(tarnix_table_find_rank_sorted(t, 5), 2);
    EXPECT_EQ(tarnix_table_find_count_sorted(t), 3);

    // Filtered to group b (odd rows) and still sorted: only rows 5 and 9 are shown.
    ASSERT_EQ(tarnix_table_filter_start(t, pred("3", "in", {"b"}).c_str()), 0);
    ASSERT_EQ(finish_filter(t), 3);
    // The plain count still covers all three matches; the sorted count covers only the shown ones.
    EXPECT_EQ(tarnix_table_find_count(t), 3);
    EXPECT_EQ(tarnix_table_find_count_sorted(t), 2);
    const std::vector<int64_t> rows = shown_rows(t);
    const int64_t first = tarnix_table_find_next_sorted(t, -1);
    ASSERT_GE(first, 0);
    // Only checked to be one of the two shown matches.
    EXPECT_TRUE(rows[first] == 5 || rows[first] == 9);

    // Cancelling clears every find result, sorted or not.
    tarnix_table_find_cancel(t);
    EXPECT_EQ(tarnix_table_find_status(t), 0);
    EXPECT_EQ(tarnix_table_find_count_sorted(t), 0);
    EXPECT_EQ(tarnix_table_find_next_sorted(t, -1), -1);

    // A text of combining accents only is done at once with no match.
    ASSERT_EQ(tarnix_table_find_start(t, "\xcc\x81\xcc\x80", -1, 0), 0);
    EXPECT_EQ(tarnix_table_find_status(t), 2);
    EXPECT_EQ(tarnix_table_find_count(t), 0);
}

TEST(StatsFunctions, JsonOverAFilteredView) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", ten_rows()).c_str()));
    // Before any job the JSON is the literal null.
    EXPECT_EQ(take(tarnix_table_stats_json(t)), "null");
    // Column 4 of a four-column table and column -1 are both refused.
    EXPECT_EQ(tarnix_table_stats_start(t, 4), -1);
    EXPECT_EQ(tarnix_table_stats_start(t, -1), -1);
    ASSERT_EQ(tarnix_table_stats_start(t, 2), 0);
    ASSERT_EQ(finish_stats(t), 3);
    const std::string all = take(tarnix_table_stats_json(t));
    // rfind at 0 checks a prefix: 10 rows, 9 non-empty names, the empty one being row 7's.
    EXPECT_EQ(all.rfind("{\"column\":2,\"rows\":10,\"count\":9,\"empty\":1,", 0), 0u) << all;

    // Filtered to group a: rows 0 2 4 6 8 = Zoé, Jérôme, Paris, Lyon, Noël.
    ASSERT_EQ(tarnix_table_filter_start(t, pred("3", "in", {"a"}).c_str()), 0);
    ASSERT_EQ(finish_filter(t), 3);
    ASSERT_EQ(tarnix_table_stats_start(t, 2), 0);
    ASSERT_EQ(finish_stats(t), 3);
    const std::string json = take(tarnix_table_stats_json(t));
    // The five group-a names are non-empty and all different, so distinct is 5 and exact.
    EXPECT_EQ(json.rfind("{\"column\":2,\"rows\":5,\"count\":5,\"empty\":0,\"distinct\":5,"
                         "\"distinctExact\":true,",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("\"topExact\":true}"), std::string::npos) << json;
    // A refused start leaves the finished job in place.
    EXPECT_EQ(tarnix_table_stats_start(t, 4), -1);
    EXPECT_EQ(take(tarnix_table_stats_json(t)), json);
    // Cancelling resets the status to 0.
    tarnix_table_stats_cancel(t);
    EXPECT_EQ(tarnix_table_stats_status(t), 0);
}

TEST(StatsFunctions, EmptyColumn) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", "a,b\n1,\n2,\n").c_str()));
    ASSERT_EQ(tarnix_table_stats_start(t, 1), 0);
    ASSERT_EQ(finish_stats(t), 3);
    const std::string json = take(tarnix_table_stats_json(t));
    // A column of empty cells has null min and max and no top values.
    EXPECT_NE(json.find("\"min\":null,\"max\":null,\"top\":[]"), std::string::npos) << json;
}

TEST(JobLifecycle, StartsCancelsAndFreeWhileIndexing) {
    TempDir dir;
    std::string text = "id,name,city\n";
    // The city is "Paris" for every third row, 500000 of 1500000, and "Lyon" for the rest.
    for (int i = 0; i < 1500000; ++i) {
        text += std::to_string(i) + ",nom " + std::to_string(i % 977) + "," +
                (i % 3 ? "Lyon" : "Paris") + "\n";
    }
    const std::string path = dir.write("big.csv", text);
    const size_t threads = csv_core::testing::thread_baseline();
    for (int round = 0; round < 3; ++round) {
        TarnixTable* t = tarnix_table_open(path.c_str());
        ASSERT_NE(t, nullptr);
        // Each start returns 0 even while the previous job of its kind still runs; the polls below
        // are only required not to fail.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(tarnix_table_sort_start(t, i % 3, i % 2), 0);
            EXPECT_EQ(tarnix_table_find_start(t, "lyon", -1, i * 1000), 0);
            EXPECT_EQ(tarnix_table_filter_start(t, pred("2", "contains", {"par"}).c_str()), 0);
            EXPECT_EQ(tarnix_table_stats_start(t, 1), 0);
            // The second pass cancels all four jobs right after starting them.
            if (i == 1) {
                tarnix_table_sort_cancel(t);
                tarnix_table_filter_cancel(t);
                tarnix_table_find_cancel(t);
                tarnix_table_stats_cancel(t);
            }
            (void)tarnix_table_sort_status(t);
            (void)tarnix_table_filter_status(t);
            (void)tarnix_table_shown_count(t);
            (void)tarnix_table_find_next_sorted(t, -1);
            take(tarnix_table_sort_rows(t, 0, 20));
        }
        if (round == 2) {
            // Let the last jobs finish once, and check they agree.
            ASSERT_EQ(finish_filter(t), 3);
            ASSERT_EQ(finish_sort(t), 3);
            // Sorted or not depends on which filter result the last sort started under.
            EXPECT_NE(tarnix_table_shown_kind(t), 0);
            // 500000 shown rows, one for every third of the 1500000.
            EXPECT_EQ(tarnix_table_shown_count(t), 500000);
        }
        tarnix_csv_free(t);  // returns at once; jobs stop at their next check
    }
    // The thread count back at its baseline shows that the jobs and the indexing ended after each
    // free.
    EXPECT_TRUE(csv_core::testing::threads_settle_to(threads));
}

}  // namespace
