#include "demo_data.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_table.hpp"
#include "test_files.hpp"

namespace tarnix_tools {
namespace {

using csv_core::testing::TempDir;

constexpr uint64_t kSmall = 400'000;

std::string read_file(const std::filesystem::path& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The table as the engine reads it, through the C interface.
struct Parsed {
    std::vector<ColumnInfo> columns;
    std::vector<std::vector<std::string>> rows;  // data rows, each with every column's cell
};

Parsed parse_all(const std::string& text) {
    TempDir dir;
    Parsed out;
    const auto table = EngineTable::open_csv(dir.write("demo.csv", text), true);
    if (!table) {
        ADD_FAILURE() << "the engine refused the demo table";
        return out;
    }
    for (int i = 0; i < 60000 && !table->index_complete(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(table->index_complete());
    out.columns = table->columns();
    out.rows = table->rows(0, table->row_count());
    return out;
}

TEST(DemoData, SameSeedSameBytesOtherSeedOtherBytes) {
    const std::string a = demo_csv_bytes(kSmall, 7);
    EXPECT_EQ(a, demo_csv_bytes(kSmall, 7));
    EXPECT_NE(a, demo_csv_bytes(kSmall, 8));
}

TEST(DemoData, StopsAtTheFirstWholeRowPastTheTarget) {
    const std::string text = demo_csv_bytes(kSmall, 1);
    ASSERT_GE(text.size(), kSmall);
    EXPECT_EQ(text.back(), '\n');
    const std::string shorter = demo_csv_bytes(kSmall - 1000, 1);
    EXPECT_EQ(text.compare(0, shorter.size(), shorter), 0);
    // The rows are a prefix of the same stream, so the text ends within one row of the target.
    EXPECT_LT(text.size() - kSmall, 400u);
}

TEST(DemoData, TinyTargetStillHasOneRow) {
    const Parsed parsed = parse_all(demo_csv_bytes(1, 1));
    ASSERT_EQ(parsed.rows.size(), 1u);
    EXPECT_EQ(parsed.rows[0][0], "1");
}

// Every row, quoted comments with commas, doubled quotes and line breaks included, reads as the
// nine columns of the header (a misquoted comma would add a column), and ids run 1, 2, 3... so no
// row was split or merged. Every comment holding a comma is quoted in the file, and only those.
TEST(DemoData, EveryRowParsesToTheNineColumns) {
    const Parsed parsed = parse_all(demo_csv_bytes(4'000'000, kDemoSeed));
    ASSERT_GT(parsed.rows.size(), 10'000u);
    std::vector<std::string> names;
    for (const ColumnInfo& column : parsed.columns) names.push_back(column.name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "date", "client", "ville", "code_postal",
                                               "montant", "quantité", "statut", "commentaire"}));
    size_t with_comma = 0;
    size_t with_quote = 0;
    size_t with_newline = 0;
    for (size_t r = 0; r < parsed.rows.size(); ++r) {
        const auto& row = parsed.rows[r];
        ASSERT_EQ(row.size(), 9u) << "row " << r;
        ASSERT_EQ(row[0], std::to_string(r + 1));
        const std::string& comment = row[8];
        if (comment.find(',') != std::string::npos) ++with_comma;
        if (comment.find('"') != std::string::npos) ++with_quote;
        if (comment.find('\n') != std::string::npos) ++with_newline;
    }
    const double rows = static_cast<double>(parsed.rows.size());
    EXPECT_NEAR(static_cast<double>(with_comma) / rows, 0.10, 0.02);
    EXPECT_NEAR(static_cast<double>(with_quote) / rows, 0.01, 0.004);
    EXPECT_NEAR(static_cast<double>(with_newline) / rows, 0.005, 0.003);
}

// The engine sees the columns the demo is meant to show: numbers where numbers are, text elsewhere
// (postal codes such as 06000 keep their leading zero, so they read as codes, not numbers).
TEST(DemoData, EngineInfersTheIntendedKinds) {
    const Parsed parsed = parse_all(demo_csv_bytes(kSmall, kDemoSeed));
    ASSERT_EQ(parsed.columns.size(), 9u);
    const char* expected[] = {"int",   "text", "text", "text", "text",
                              "float", "int",  "text", "text"};
    for (size_t c = 0; c < 9; ++c) EXPECT_EQ(parsed.columns[c].kind, expected[c]) << "column " << c;
}

TEST(DemoData, WritesTheSameBytesAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir.path() / "demo.csv";
    std::string error;
    ASSERT_TRUE(write_demo_csv(path.string(), 20'000'000, 3, &error)) << error;
    EXPECT_EQ(read_file(path), demo_csv_bytes(20'000'000, 3));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(DemoData, FailureLeavesNothingAndSaysWhy) {
    TempDir dir;
    const auto path = dir.path() / "missing-dir" / "demo.csv";
    std::string error;
    EXPECT_FALSE(write_demo_csv(path.string(), kSmall, 1, &error));
    EXPECT_NE(error.find("missing-dir"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

}  // namespace
}  // namespace tarnix_tools
