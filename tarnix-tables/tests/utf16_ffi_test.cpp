// UTF-16 files through the C header: read through a UTF-8 copy in the cache directory, read-only,
// equal to the same table written in UTF-8; refused when the copy might not fit.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::TempDir;
using tarnix_test::finish_find;
using tarnix_test::finish_sort;
using tarnix_test::finish_stats;
using tarnix_test::Handle;
using tarnix_test::take;

// The same table twice, as a spreadsheet's "Unicode text" export writes it (tabs, CRLF).
const std::string kUtf8 =
    "nom\tville\tprix\r\n"
    "Hélène\tOrléans\t12 €\r\n"
    "Jérôme\tBesançon\t7 €\r\n"
    "Noël\tl’Haÿ-les-Roses\t9 €\r\n"
    "Zoé\tParis 😀\t15 €\r\n";
const std::u16string kUtf16 =
    u"nom\tville\tprix\r\n"
    u"Hélène\tOrléans\t12 €\r\n"
    u"Jérôme\tBesançon\t7 €\r\n"
    u"Noël\tl’Haÿ-les-Roses\t9 €\r\n"
    u"Zoé\tParis 😀\t15 €\r\n";

// `text` with its byte-order mark, in little- or big-endian order.
std::string utf16_file(const std::u16string& text, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

size_t files_in(const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir)) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Every test gets a cache directory of its own.
class Utf16Table : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CACHE_HOME");
        if (old != nullptr) saved_ = old;
        ::setenv("XDG_CACHE_HOME", cache_root_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    std::filesystem::path copies() const { return cache_root_.path() / "tarnix-tables"; }

    TempDir dir_;
    TempDir cache_root_;
    std::optional<std::string> saved_;
};

bool indexed(TarnixTable* t) {
    return tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1) == 1;
}

TEST_F(Utf16Table, ReadsLikeItsUtf8TwinInBothByteOrders) {
    const Handle u(tarnix_table_open(dir_.write("u.csv", kUtf8).c_str()));
    ASSERT_TRUE(indexed(u));
    for (const bool big : {false, true}) {
        const std::string bytes = utf16_file(kUtf16, big);
        const Handle w(tarnix_table_open(dir_.write("w.txt", bytes).c_str()));
        ASSERT_NE(w.table, nullptr) << take(tarnix_table_open_error());
        ASSERT_TRUE(indexed(w));
        EXPECT_EQ(take(tarnix_csv_detected_encoding(w)), big ? "utf-16be" : "utf-16le");
        EXPECT_EQ(tarnix_table_capabilities(w), TARNIX_CAP_CSV);
        EXPECT_EQ(tarnix_csv_index_progress(w), 1.0);
        EXPECT_EQ(tarnix_csv_file_size(w), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(tarnix_csv_row_count(w), 4);

        const auto same = [&](auto read, const char* what) {
            EXPECT_EQ(read(w), read(u)) << what << (big ? " BE" : " LE");
        };
        same([](TarnixTable* t) { return take(tarnix_csv_headers(t)); }, "headers");
        same([](TarnixTable* t) { return take(tarnix_csv_rows(t, 0, 10)); }, "rows");
        same([](TarnixTable* t) { return take(tarnix_csv_column_info(t)); }, "column info");
        for (TarnixTable* t : {w.table, u.table}) {
            ASSERT_EQ(tarnix_table_sort_start(t, 1, 0), 0);
            ASSERT_EQ(finish_sort(t), TARNIX_JOB_DONE);
            ASSERT_EQ(tarnix_table_find_start(t, "orleans", -1, 0), 0);
            ASSERT_EQ(finish_find(t), TARNIX_FIND_DONE);
            ASSERT_EQ(tarnix_table_stats_start(t, 2), 0);
            ASSERT_EQ(finish_stats(t), TARNIX_JOB_DONE);
        }
        same([](TarnixTable* t) { return take(tarnix_table_sort_rows(t, 0, 10)); }, "sorted");
        same([](TarnixTable* t) { return tarnix_table_find_next(t, -1); }, "find");
        same([](TarnixTable* t) { return take(tarnix_table_stats_json(t)); }, "statistics");
        tarnix_table_sort_cancel(u);

        // Read-only, and already UTF-8: no edit, no other reading of its bytes.
        EXPECT_EQ(tarnix_csv_set_cell(w, 0, 0, "x"), TARNIX_EDIT_REFUSED);
        EXPECT_EQ(tarnix_csv_set_encoding(w, "windows-1252"), -1);
        EXPECT_EQ(tarnix_csv_set_encoding(w, "utf-8"), 0);
        EXPECT_EQ(files_in(copies()), 1u);
    }
    // Each copy went with its table.
    EXPECT_EQ(files_in(copies()), 0u);
}

TEST_F(Utf16Table, UnpairedSurrogatesAndAnOddLastByteBecomeReplacements) {
    const std::u16string text = u"a\tb\nx\xD800y\tz\xDC00\n\xD83D";
    std::string bytes = utf16_file(text, false);
    bytes.push_back('q');  // half a unit
    const Handle t(tarnix_table_open(dir_.write("w.txt", bytes).c_str()));
    ASSERT_NE(t.table, nullptr);
    ASSERT_TRUE(indexed(t));
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 5)), R"([["x�y","z�"],["��",""]])");
}

TEST_F(Utf16Table, EmptyAfterTheMarkAndTheCsvOpenerToo) {
    const Handle empty(tarnix_table_open(dir_.write("e.txt", "\xFF\xFE").c_str()));
    ASSERT_NE(empty.table, nullptr);
    ASSERT_TRUE(indexed(empty));
    EXPECT_EQ(tarnix_csv_row_count(empty), 0);
    EXPECT_EQ(tarnix_csv_column_count(empty), 0);

    const Handle headless(
        tarnix_csv_open(dir_.write("w.txt", utf16_file(u"a\tb\n1\t2\n", true)).c_str(), 0));
    ASSERT_NE(headless.table, nullptr);
    ASSERT_TRUE(indexed(headless));
    EXPECT_EQ(take(tarnix_csv_detected_encoding(headless)), "utf-16be");
    EXPECT_EQ(take(tarnix_csv_rows(headless, 0, 5)), R"([["a","b"],["1","2"]])");
}

TEST_F(Utf16Table, LargerThanTheCacheFreeSpaceIsRefusedBeforeWriting) {
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(cache_root_.path().c_str(), &fs), 0);
    const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    // A sparse file: its size is past the free space while it takes almost none of it.
    const std::string path = dir_.write("big.txt", utf16_file(u"a\tb\n", false));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(free_bytes + (uint64_t{1} << 30))), 0);

    EXPECT_EQ(tarnix_table_open(path.c_str()), nullptr);
    const std::string error = take(tarnix_table_open_error());
    EXPECT_NE(error.find("pas assez d'espace libre"), std::string::npos) << error;
    EXPECT_NE(error.find(copies().string()), std::string::npos) << error;
    EXPECT_EQ(files_in(copies()), 0u);
}

}  // namespace
