// Display positions of rows and of find matches in sorted and filtered views, checked against
// answers worked out from the shown rows alone, through the public C header.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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
using tarnix_test::Handle;
using tarnix_test::wait_final;

// Random rows: n, a key k with many ties, a word (cobalt rare, amber common) and a group letter.
struct RandomTable {
    std::string csv;
    std::vector<bool> cobalt;  // per row: the word holds "cobalt"
    std::vector<bool> amber;
};

RandomTable random_table(uint64_t rows, uint32_t seed) {
    std::mt19937 random(seed);
    RandomTable t;
    t.csv = "n,k,word,group\n";
    for (uint64_t n = 0; n < rows; ++n) {
        const uint32_t pick = random() % 64;
        const char* word = pick == 0 ? "Cobalt" : pick < 32 ? "amber" : "slate";
        t.cobalt.push_back(pick == 0);
        t.amber.push_back(pick != 0 && pick < 32);
        t.csv += std::to_string(n) + "," + std::to_string(random() % 500) + "," + word + "," +
                 static_cast<char>('a' + random() % 3) + "\n";
    }
    return t;
}

std::string group_in(std::initializer_list<const char*> letters) {
    std::string out = std::string("3") + '\x1f' + "in";
    for (const char* letter : letters) out += std::string("\x1f") + letter;
    return out;
}

// Compares every position answer of the table with the one worked out from its shown rows (read
// one by one by position) and the rows that hold the word.
void expect_brute_force_answers(TarnixTable* t, const std::vector<bool>& holds,
                                const std::string& label) {
    const int64_t shown = tarnix_table_shown_count(t);
    const auto rows = static_cast<int64_t>(holds.size());
    std::vector<int64_t> position_of(static_cast<size_t>(rows), -1);
    std::vector<int64_t> hits;  // display positions of matching rows, ascending
    for (int64_t p = 0; p < shown; ++p) {
        const int64_t row = tarnix_table_sort_row(t, p);
        ASSERT_GE(row, 0) << label;
        position_of[static_cast<size_t>(row)] = p;
        if (holds[static_cast<size_t>(row)]) hits.push_back(p);
    }
    for (int64_t row = 0; row < rows + 3; ++row) {
        const int64_t expected = row < rows ? position_of[static_cast<size_t>(row)] : -1;
        ASSERT_EQ(tarnix_table_sort_position(t, row), expected) << label << " row " << row;
    }
    ASSERT_EQ(tarnix_table_find_count_sorted(t), static_cast<int64_t>(hits.size())) << label;
    for (int64_t p = -1; p <= shown + 1; ++p) {
        const auto above = std::upper_bound(hits.begin(), hits.end(), p);
        const auto below = std::lower_bound(hits.begin(), hits.end(), p);
        ASSERT_EQ(tarnix_table_find_next_sorted(t, p), above == hits.end() ? -1 : *above)
            << label << " position " << p;
        ASSERT_EQ(tarnix_table_find_prev_sorted(t, p), below == hits.begin() ? -1 : *(below - 1))
            << label << " position " << p;
        const int64_t rank =
            std::lower_bound(hits.begin(), hits.end(), std::max<int64_t>(p, 0)) - hits.begin();
        ASSERT_EQ(tarnix_table_find_rank_sorted(t, p), rank) << label << " position " << p;
    }
}

// Each way of reaching a sorted or filtered view, with a rare word (few matches: each looked up)
// and a common one (many: found by walking the view).
TEST(ShownLookups, AgreeWithTheShownRowsInEveryView) {
    TempDir dir;
    const RandomTable data = random_table(6000, 14);
    const std::string path = dir.write("t.csv", data.csv);
    struct Step {
        enum Kind { Sort, Filter } kind;
        int64_t column = 0;
        bool ascending = true;
        std::string filter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t kind;
    };
    const std::vector<Case> cases = {
        {"sorted", {{Step::Sort, 1, true, ""}}, 2},
        {"sorted descending by text", {{Step::Sort, 2, false, ""}}, 2},
        {"filtered", {{Step::Filter, 0, true, group_in({"a"})}}, 1},
        {"sorted, then filtered",
         {{Step::Sort, 1, true, ""}, {Step::Filter, 0, true, group_in({"b"})}},
         2},
        {"filtered, then sorted",
         {{Step::Filter, 0, true, group_in({"a", "c"})}, {Step::Sort, 1, false, ""}},
         2},
        {"filtered, sorted, then narrowed",
         {{Step::Filter, 0, true, group_in({"a", "c"})},
          {Step::Sort, 1, true, ""},
          {Step::Filter, 0, true, group_in({"c"})}},
         2},
        {"sorted, filtered, then filtered again",
         {{Step::Sort, 1, true, ""},
          {Step::Filter, 0, true, group_in({"b"})},
          {Step::Filter, 0, true, group_in({"a", "b"})}},
         2},
    };
    for (const Case& c : cases) {
        Handle t(tarnix_table_open(path.c_str()));
        ASSERT_NE(t.table, nullptr);
        for (const Step& step : c.steps) {
            if (step.kind == Step::Sort) {
                ASSERT_EQ(tarnix_table_sort_start(t, step.column, step.ascending ? 1 : 0), 0);
                ASSERT_EQ(finish_sort(t), 3) << c.name;
            } else {
                ASSERT_EQ(tarnix_table_filter_start(t, step.filter.c_str()), 0);
                ASSERT_EQ(finish_filter(t), 3) << c.name;
            }
        }
        ASSERT_EQ(tarnix_table_shown_kind(t), c.kind) << c.name;
        const struct {
            const char* text;
            const std::vector<bool>& holds;
        } words[] = {{"cobalt", data.cobalt}, {"amber", data.amber}};
        for (const auto& word : words) {
            ASSERT_EQ(tarnix_table_find_start(t, word.text, 2, 0), 0);
            ASSERT_EQ(finish_find(t), 2);
            expect_brute_force_answers(t, word.holds, std::string(c.name) + ", " + word.text);
        }
    }
}

// Sort, filter and find start while the table may still be being indexed; the view's answers are
// asked for all along and must match the shown rows once every job is done.
TEST(ShownLookups, AgreeWhenJobsRanDuringIndexing) {
    TempDir dir;
    const RandomTable data = random_table(200000, 7);
    const std::string path = dir.write("big.csv", data.csv);
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(tarnix_table_find_start(t, "cobalt", -1, 1000), 0);
    ASSERT_EQ(tarnix_table_sort_start(t, 1, 1), 0);
    ASSERT_EQ(tarnix_table_filter_start(t, group_in({"b", "c"}).c_str()), 0);
    const int32_t last = wait_final(
        [&] {
            (void)tarnix_table_find_rank_sorted(t, 10);
            (void)tarnix_table_sort_position(t, 5);
            const int32_t sort = tarnix_table_sort_status(t);
            const int32_t filter = tarnix_table_filter_status(t);
            const int32_t find = tarnix_table_find_status(t);
            return sort >= 3 && filter >= 3 && find >= 2 ? 3 : 0;
        },
        3);
    ASSERT_EQ(last, 3);
    ASSERT_EQ(tarnix_table_sort_status(t), 3);
    ASSERT_EQ(tarnix_table_filter_status(t), 3);
    // Whichever finished first, the sort and the filter both apply now.
    ASSERT_EQ(tarnix_table_shown_kind(t), 2);
    expect_brute_force_answers(t, data.cobalt, "after indexing");
}

}  // namespace
