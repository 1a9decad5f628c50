// Parquet tables through the public C header: opening, rows, column notes, read-only, and the
// background jobs over a file of several row groups.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::TempDir;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::wait_final;

// testdata/parquet, next to this file's directory (generate.mjs there says what the files hold).
std::string fixture(const std::string& name) {
    std::string here = __FILE__;
    here.resize(here.rfind('/'));
    return here + "/../../testdata/parquet/" + name;
}

std::string pred(const std::string& column, const std::string& keyword,
                 std::initializer_list<std::string> values = {}) {
    std::string out = column + '\x1f' + keyword;
    for (const auto& v : values) out += '\x1f' + v;
    return out;
}

// groups_zstd.parquet: 6000 rows in several row groups; id = i, s = "name-" + (i * 7919 % 6000),
// n = i % 1000 with every fourth null, l a list, d = (i % 100) / 4.
TEST(ParquetTable, OpensReadOnlyWithNotes) {
    Handle t(tarnix_table_open(fixture("groups_zstd.parquet").c_str()));
    ASSERT_NE(t.table, nullptr) << take(tarnix_table_open_error());
    EXPECT_EQ(tarnix_csv_row_count(t), 6000);
    EXPECT_EQ(tarnix_csv_column_count(t), 5);
    EXPECT_EQ(tarnix_csv_index_complete(t), 1);
    EXPECT_EQ(tarnix_table_capabilities(t), 0);
    EXPECT_EQ(take(tarnix_csv_headers(t)), R"(["id","s","n","l","d"])");
    const std::string info = take(tarnix_csv_column_info(t));
    EXPECT_NE(info.find(R"({"type":"int","maxLen":4,"note":"int64"})"), std::string::npos) << info;
    EXPECT_NE(info.find(R"("note":"list : aperçu non pris en charge")"), std::string::npos) << info;
    EXPECT_NE(info.find(R"("type":"float")"), std::string::npos) << info;
    EXPECT_EQ(
        take(tarnix_csv_rows(t, 1, 2)),
        R"([["1","name-1919","1","[list · 1]","0.25"],["2","name-3838","2","[list · 2]","0.5"]])");
    EXPECT_EQ(tarnix_csv_set_cell(t, 0, 0, "x"), -1);
}

TEST(ParquetTable, RefusalsBecomeTheOpenError) {
    TempDir dir;
    EXPECT_EQ(tarnix_table_open(fixture("codec_brotli.parquet").c_str()), nullptr);
    EXPECT_EQ(take(tarnix_table_open_error()), "codec non pris en charge : Brotli");
    EXPECT_EQ(
        tarnix_table_open(dir.write("e.parquet", "PARE" + std::string(20, 'x') + "PARE").c_str()),
        nullptr);
    EXPECT_EQ(take(tarnix_table_open_error()), "fichier Parquet chiffré : non pris en charge");
    EXPECT_EQ(tarnix_table_open(dir.write("t.parquet", "PAR1....").c_str()), nullptr);
    EXPECT_EQ(take(tarnix_table_open_error()), "fichier Parquet tronqué");
}

TEST(ParquetTable, JobsOverSeveralRowGroups) {
    Handle t(tarnix_table_open(fixture("groups_zstd.parquet").c_str()));
    ASSERT_NE(t.table, nullptr);

    ASSERT_EQ(tarnix_table_sort_start(t, 0, 0), 0);  // by id, descending
    ASSERT_EQ(wait_final([&] { return tarnix_table_sort_status(t); }, 3), 3);
    EXPECT_EQ(tarnix_table_sort_row(t, 0), 5999);
    EXPECT_EQ(tarnix_table_sort_row(t, 5999), 0);
    EXPECT_EQ(tarnix_table_sort_row(t, 3000), 2999);

    // d = 24.75 exactly when i % 100 = 99: 60 rows, spread over every row group.
    ASSERT_EQ(tarnix_table_filter_start(t, pred("4", "in", {"24.75"}).c_str()), 0);
    ASSERT_EQ(wait_final([&] { return tarnix_table_filter_status(t); }, 3), 3);
    EXPECT_EQ(tarnix_table_shown_count(t), 60);
    EXPECT_EQ(tarnix_table_sort_row(t, 0), 5999);  // still sorted by id, descending

    ASSERT_EQ(tarnix_table_find_start(t, "name-5999", 1, 0), 0);
    ASSERT_EQ(wait_final([&] { return tarnix_table_find_status(t); }, 2), 2);
    EXPECT_GE(tarnix_table_find_count(t), 1);

    ASSERT_EQ(tarnix_table_stats_start(t, 2), 0);
    ASSERT_EQ(wait_final([&] { return tarnix_table_stats_status(t); }, 3), 3);
    const std::string stats = take(tarnix_table_stats_json(t));
    // Over the 60 filtered rows: n is null when (i + 4) % 9 = 0, 7 of them.
    EXPECT_NE(stats.find(R"("rows":60,"count":53,"empty":7)"), std::string::npos) << stats;
}

}  // namespace
