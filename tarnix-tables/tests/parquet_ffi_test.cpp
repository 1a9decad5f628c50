// Parquet tables through the public C header: opening, rows, column notes, read-only, and the
// background jobs over a file of several row groups.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffi_test_support.hpp"
#include "parquet_writer.hpp"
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

// Every refusal is said in French; the reader's own diagnostics stay out of it.
TEST(ParquetTable, RefusalsBecomeTheOpenError) {
    TempDir dir;
    const std::string whole = csv_core::testing::read_file(fixture("groups_zstd.parquet"));
    std::string bad_footer = "PAR1" + std::string(40, '\x19');
    bad_footer += std::string("\x20\0\0\0", 4) + "PAR1";  // 32 bytes of footer, all garbage
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"codec", fixture("codec_brotli.parquet"), "codec non pris en charge : Brotli"},
        {"encrypted", dir.write("e.parquet", "PARE" + std::string(20, 'x') + "PARE"),
         "fichier Parquet chiffré : non pris en charge"},
        {"shorter than a footer", dir.write("t.parquet", "PAR1...."), "fichier Parquet tronqué"},
        {"cut in half", dir.write("cut.parquet", whole.substr(0, whole.size() / 2)),
         "fichier Parquet tronqué : pas de marque PAR1 à la fin"},
        {"cut before its last byte", dir.write("cut1.parquet", whole.substr(0, whole.size() - 1)),
         "fichier Parquet tronqué : pas de marque PAR1 à la fin"},
        {"footer of garbage", dir.write("garbage.parquet", bad_footer),
         "fichier Parquet illisible : métadonnées du pied de fichier invalides"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarnix_table_open(c.path.c_str()), nullptr);
        EXPECT_EQ(take(tarnix_table_open_error()), c.message);
    }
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

namespace {

// XDG_CACHE_HOME pointed at a folder of the test's own while it lives.
class CacheHome {
  public:
    CacheHome() {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
        ::setenv("XDG_CACHE_HOME", root_.path().c_str(), 1);
    }
    ~CacheHome() {
        if (saved_) {
            ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> out;
        const auto dir = root_.path() / "tarnix-tables";
        if (!std::filesystem::exists(dir)) return out;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            out.push_back(entry.path());
        return out;
    }

  private:
    TempDir root_;
    std::optional<std::string> saved_;
};

// Column "t": "ligne N" padded to 120 bytes, in two row groups of one Zstd page each, over 17 MB
// decompressed: pages too large to read windows from at random rows.
std::string large_pages_file(const TempDir& dir) {
    using namespace tarnix_parquet::testkit;
    constexpr int64_t kRows = 150000;
    FileDesc desc;
    desc.schema = {
        SchemaNode::group("schema", std::nullopt, 1),
        SchemaNode::leaf("t", PhysicalType::ByteArray, Repetition::Required, ConvertedType::Utf8)};
    for (int64_t g = 0; g < 2; ++g) {
        std::vector<std::string> texts;
        for (int64_t i = 0; i < kRows; ++i) {
            std::string text = "ligne " + std::to_string(g * kRows + i);
            text.resize(120, '.');
            texts.push_back(std::move(text));
        }
        PageDesc page;
        page.num_values = static_cast<int32_t>(kRows);
        page.values = plain_bytes(texts);
        ColumnDesc column;
        column.path = {"t"};
        column.type = PhysicalType::ByteArray;
        column.codec = Codec::Zstd;
        column.pages = {page};
        desc.row_groups.push_back({kRows, {column}});
    }
    const Bytes bytes = build_file(desc);
    return dir.write("large_pages.parquet", std::string(bytes.begin(), bytes.end()));
}

}  // namespace

// The windows of a file cut in huge pages are copied into the cache directory while the table is
// open, in a file only its owner reads, and the copy goes with the table.
TEST(ParquetTable, LargePagesAreCopiedToTheCacheUntilTheTableGoes) {
    TempDir dir;
    const CacheHome cache;
    const std::string path = large_pages_file(dir);
    {
        Handle t(tarnix_table_open(path.c_str()));
        ASSERT_NE(t.table, nullptr) << take(tarnix_table_open_error());
        const auto files = cache.files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].filename().string().rfind("parquet-windows-", 0), 0u) << files[0];
        struct stat st {};
        ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        for (const int64_t row : {0, 149999, 150000, 299999, 123456, 7}) {
            std::string want = "ligne " + std::to_string(row);
            want.resize(120, '.');
            EXPECT_EQ(take(tarnix_csv_rows(t, row, 1)), "[[\"" + want + "\"]]") << row;
        }
    }
    EXPECT_TRUE(cache.files().empty());
    // A file of small pages is read as it is.
    Handle small(tarnix_table_open(fixture("groups_zstd.parquet").c_str()));
    ASSERT_NE(small.table, nullptr);
    EXPECT_TRUE(cache.files().empty());
}
