// UTF-16 files through the C header: read through a UTF-8 copy in the cache directory, read-only,
// equal to the same table written in UTF-8; refused when the copy might not fit; a copy that
// cannot be written whole ends the table at its last whole row, says why, and gives its space
// back when the table goes.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cache_test_support.hpp"
#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::TempDir;
using tarnix_test::files_in;
using tarnix_test::finish_find;
using tarnix_test::finish_sort;
using tarnix_test::finish_stats;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::utf16_file;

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
        EXPECT_EQ(tarnix_csv_source_error(w), nullptr);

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

TEST_F(Utf16Table, KeepsTheChosenSeparatorAndReadingForItsCopy) {
    struct Case {
        std::u16string text;
        int32_t delimiter;  // 0 detects: the bar wins only where no comma is
        const char* types;
    };
    const std::vector<Case> cases = {
        {u"montant|date\n1 234,5|31/12/2024\n-0,5|08/10/2024\n", '|',
         R"([{"type":"float","maxLen":7},{"type":"date","maxLen":10}])"},
        {u"montant|date\n1 234|31/12/2024\n-5|08/10/2024\n", 0,
         R"([{"type":"int","maxLen":5},{"type":"date","maxLen":10}])"},
    };
    for (const Case& c : cases) {
        const Handle w(tarnix_csv_open_with(dir_.write("w.txt", utf16_file(c.text, false)).c_str(),
                                            1, c.delimiter));
        ASSERT_NE(w.table, nullptr) << take(tarnix_table_open_error());
        // Chosen while the copy may still be written: kept for the document it becomes.
        ASSERT_EQ(tarnix_csv_set_locale(w, "fr"), 0);
        ASSERT_TRUE(indexed(w));
        EXPECT_EQ(tarnix_csv_delimiter(w), '|') << c.delimiter;
        EXPECT_EQ(take(tarnix_csv_detected_locale(w)), "fr") << c.delimiter;
        EXPECT_EQ(take(tarnix_csv_column_info(w)), c.types) << c.delimiter;
    }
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

using tarnix_test::cjk_table;
using tarnix_test::free_bytes;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// UTF-16 bytes per row of cjk_table(rows, 40), about.
constexpr uint64_t kCjkRowBytes = 92;

TEST_F(Utf16Table, RefusedWhenItsLargestCopyMayNotFitThoughTheFileWould) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system for the cache needs root";
    const fs::path small = cache_root_.path() / "small";
    const tarnix_test::Tmpfs tmpfs(small, uint64_t{2} << 20);
    ASSERT_TRUE(tmpfs.mounted());
    const tarnix_test::ScopedEnv env("XDG_CACHE_HOME", small.c_str());
    const uint64_t free_before = free_bytes(small);

    // CJK text: its copy is one and a half times the file, more than the free space.
    const std::string big =
        dir_.write("big.txt", utf16_file(cjk_table(free_before * 4 / 5 / kCjkRowBytes, 40), false));
    ASSERT_LT(fs::file_size(big), free_before);
    ASSERT_GT(fs::file_size(big) * 3 / 2, free_before);
    EXPECT_EQ(tarnix_table_open(big.c_str()), nullptr);
    const std::string error = take(tarnix_table_open_error());
    EXPECT_TRUE(contains(error, "pas assez d'espace libre pour convertir ce fichier UTF-16"))
        << error;
    EXPECT_TRUE(contains(error, "peut atteindre")) << error;
    EXPECT_TRUE(contains(error, (small / "tarnix-tables").string())) << error;
    EXPECT_EQ(files_in(small / "tarnix-tables"), 0u);

    // One whose largest copy fits is read whole, and its space is given back with it.
    const size_t rows = free_before / 2 / kCjkRowBytes;
    const std::string fits = dir_.write("fits.txt", utf16_file(cjk_table(rows, 40), false));
    {
        const Handle t(tarnix_table_open(fits.c_str()));
        ASSERT_NE(t.table, nullptr) << take(tarnix_table_open_error());
        ASSERT_TRUE(indexed(t));
        EXPECT_EQ(tarnix_csv_row_count(t), static_cast<int64_t>(rows));
        EXPECT_EQ(tarnix_csv_source_error(t), nullptr);
        EXPECT_LT(free_bytes(small), free_before);
    }
    EXPECT_TRUE(csv_core::testing::wait_until([&] { return free_bytes(small) == free_before; }));
}

// A write refused part way (here a file size limit: EFBIG) is what a full disk does to the copy.
TEST_F(Utf16Table, ACopyCutShortEndsAtItsLastWholeRowAndSaysWhy) {
    const std::u16string text = cjk_table(2000, 20);
    const std::string original = utf16_file(text, false);
    const std::string path = dir_.write("cjk.txt", original);
    const std::string twin_bytes = tarnix_test::utf8(text);
    const Handle twin(tarnix_table_open(dir_.write("cjk.csv", twin_bytes).c_str()));
    ASSERT_TRUE(indexed(twin));
    constexpr uint64_t kLimit = 50000;
    ASSERT_GT(twin_bytes.size(), 2 * kLimit);

    Handle t(nullptr);
    {
        const tarnix_test::FileSizeLimit limit(kLimit);
        t.table = tarnix_table_open(path.c_str());
        ASSERT_NE(t.table, nullptr);
        ASSERT_TRUE(indexed(t));
    }
    // The rows copied, each whole, and no more.
    const int64_t rows = tarnix_csv_row_count(t);
    EXPECT_GT(rows, 100);
    EXPECT_LT(rows, 2000);
    EXPECT_EQ(tarnix_csv_index_progress(t), 1.0);
    EXPECT_EQ(take(tarnix_csv_headers(t)), take(tarnix_csv_headers(twin)));
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 5000)), take(tarnix_csv_rows(twin, 0, rows)));
    ASSERT_EQ(files_in(copies()), 1u);
    const fs::path copy = fs::directory_iterator(copies())->path();
    const std::string copied = csv_core::testing::read_file(copy.string());
    EXPECT_LE(copied.size(), kLimit);
    EXPECT_TRUE(copied.ends_with('\n'));
    EXPECT_EQ(copied, twin_bytes.substr(0, copied.size()));

    const std::string reason = take(tarnix_csv_source_error(t));
    EXPECT_TRUE(contains(reason, "Lecture incomplète de " + path)) << reason;
    EXPECT_TRUE(contains(reason, "dossier de cache " + copies().string() + " (fichier trop gros)"))
        << reason;
    EXPECT_EQ(take(tarnix_csv_source_error(t)), reason);  // it stays

    tarnix_csv_free(t.table);
    t.table = nullptr;
    EXPECT_EQ(files_in(copies()), 0u);
    EXPECT_EQ(csv_core::testing::read_file(path), original);
}

// Two copies at once for a cache that holds one: whatever the timing, each table is refused,
// whole, or cut short with its reason, never short in silence; every byte comes back after.
TEST_F(Utf16Table, CopiesRacingForAFullCacheEndEarlyAndSaySo) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system for the cache needs root";
    const fs::path small = cache_root_.path() / "small";
    const tarnix_test::Tmpfs tmpfs(small, uint64_t{8} << 20);
    ASSERT_TRUE(tmpfs.mounted());
    const tarnix_test::ScopedEnv env("XDG_CACHE_HOME", small.c_str());
    const uint64_t free_before = free_bytes(small);
    // Each copy alone fits; both do not.
    const size_t rows = free_before * 2 / 5 / kCjkRowBytes;
    const std::string paths[] = {
        dir_.write("a.txt", utf16_file(cjk_table(rows, 40), false)),
        dir_.write("b.txt", utf16_file(cjk_table(rows, 40), true)),
    };
    ASSERT_LE(fs::file_size(paths[0]) * 3 / 2, free_before);
    ASSERT_GT(fs::file_size(paths[0]) * 3, free_before);

    TarnixTable* tables[2] = {};
    std::string errors[2];
    for (int i = 0; i < 2; ++i) {
        tables[i] = tarnix_table_open(paths[i].c_str());
        if (tables[i] == nullptr) errors[i] = take(tarnix_table_open_error());
    }
    int whole = 0;
    for (int i = 0; i < 2; ++i) {
        if (tables[i] == nullptr) {
            EXPECT_TRUE(contains(errors[i], "pas assez d'espace libre")) << errors[i];
            continue;
        }
        ASSERT_TRUE(indexed(tables[i]));
        const int64_t n = tarnix_csv_row_count(tables[i]);
        char* reason = tarnix_csv_source_error(tables[i]);
        if (reason == nullptr) {
            EXPECT_EQ(n, static_cast<int64_t>(rows)) << paths[i];
            ++whole;
            continue;
        }
        const std::string text = take(reason);
        EXPECT_LT(n, static_cast<int64_t>(rows)) << text;
        EXPECT_TRUE(contains(text, "Lecture incomplète de " + paths[i])) << text;
        EXPECT_TRUE(contains(text, "(plus de place sur le disque)")) << text;
    }
    EXPECT_LE(whole, 1);
    for (TarnixTable* t : tables) tarnix_csv_free(t);
    EXPECT_TRUE(csv_core::testing::wait_until([&] { return free_bytes(small) == free_before; }));
    EXPECT_EQ(files_in(small / "tarnix-tables"), 0u);
}

// A copy that is written but cannot be read as a table says why instead of showing nothing.
TEST_F(Utf16Table, ACopyThatCannotBeReadAsATableSaysWhy) {
    std::u16string header;
    for (int i = 0; i <= 2000000; ++i) header += u"a\t";
    header += u"\n1\n";
    const std::string path = dir_.write("wide.txt", utf16_file(header, false));
    const Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    ASSERT_TRUE(indexed(t));
    EXPECT_EQ(tarnix_csv_row_count(t), 0);
    const std::string reason = take(tarnix_csv_source_error(t));
    EXPECT_TRUE(contains(reason, "Lecture impossible de " + path + " : en-tête trop large"))
        << reason;
}

}  // namespace
