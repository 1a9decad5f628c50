#include "demo_data.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "csv_core/document.hpp"
#include "csv_core/parse.hpp"

namespace tarnix_tools {
namespace {

constexpr uint64_t kSmall = 400'000;

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tarnix-demo-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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

struct Parsed {
    std::vector<std::vector<std::string>> rows;  // header first
    std::vector<bool> comment_quoted;            // per data row, raw field starts with a quote
};

Parsed parse_all(const std::string& text) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    Parsed out;
    csv_core::RowBuf buf;
    for (uint64_t pos = 0; pos < text.size(); pos = buf.next_start) {
        csv_core::parse_row(data, text.size(), pos, ',', buf);
        std::vector<std::string> fields;
        for (size_t f = 0; f < buf.field_count(); ++f) fields.emplace_back(buf.field(f));
        if (!out.rows.empty() && buf.field_count() == 9) {
            out.comment_quoted.push_back(data[buf.fields[8].raw_start] == '"');
        }
        out.rows.push_back(std::move(fields));
        if (buf.next_start <= pos) break;
    }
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
    ASSERT_EQ(parsed.rows.size(), 2u);
    EXPECT_EQ(parsed.rows[1][0], "1");
}

// Every row, quoted comments with commas, doubled quotes and line breaks included, parses to the
// nine columns of the header, and ids run 1, 2, 3... so no row was split or merged.
TEST(DemoData, EveryRowParsesToTheNineColumns) {
    const Parsed parsed = parse_all(demo_csv_bytes(4'000'000, kDemoSeed));
    ASSERT_GT(parsed.rows.size(), 10'000u);
    EXPECT_EQ(parsed.rows[0],
              (std::vector<std::string>{"id", "date", "client", "ville", "code_postal", "montant",
                                        "quantité", "statut", "commentaire"}));
    size_t quoted = 0;
    size_t with_quote = 0;
    size_t with_newline = 0;
    for (size_t r = 1; r < parsed.rows.size(); ++r) {
        const auto& row = parsed.rows[r];
        ASSERT_EQ(row.size(), 9u) << "row " << r;
        ASSERT_EQ(row[0], std::to_string(r));
        const std::string& comment = row[8];
        if (parsed.comment_quoted[r - 1]) {
            ++quoted;
            EXPECT_NE(comment.find(','), std::string::npos) << "row " << r;
        }
        if (comment.find('"') != std::string::npos) ++with_quote;
        if (comment.find('\n') != std::string::npos) ++with_newline;
    }
    const double rows = static_cast<double>(parsed.rows.size() - 1);
    EXPECT_NEAR(static_cast<double>(quoted) / rows, 0.10, 0.02);
    EXPECT_NEAR(static_cast<double>(with_quote) / rows, 0.01, 0.004);
    EXPECT_NEAR(static_cast<double>(with_newline) / rows, 0.005, 0.003);
}

// The engine sees the columns the demo is meant to show: numbers where numbers are, text elsewhere
// (postal codes such as 06000 keep their leading zero, so they read as codes, not numbers).
TEST(DemoData, EngineInfersTheIntendedKinds) {
    const std::string text = demo_csv_bytes(kSmall, kDemoSeed);
    const auto doc =
        csv_core::CsvDocument::from_bytes(std::vector<uint8_t>(text.begin(), text.end()), true);
    ASSERT_EQ(doc->column_count(), 9u);
    const auto info = doc->column_info();
    const csv_core::ColumnKind expected[] = {
        csv_core::kKindInt,  csv_core::kKindText, csv_core::kKindText,
        csv_core::kKindText, csv_core::kKindText, csv_core::kKindFloat,
        csv_core::kKindInt,  csv_core::kKindText, csv_core::kKindText};
    for (size_t c = 0; c < 9; ++c) EXPECT_EQ(info[c].kind, expected[c]) << "column " << c;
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
