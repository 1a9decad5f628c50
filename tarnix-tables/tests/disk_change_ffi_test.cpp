// Files that another process changes while a table holds them: truncated, overwritten in place
// or replaced by a rename. Nothing may crash, saves must refuse without touching anything, and
// the table must say that its file changed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "ffi_test_support.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::read_file;
using csv_core::testing::TempDir;
using tarnix_test::finish_find;
using tarnix_test::finish_sort;
using tarnix_test::finish_stats;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::wait_final;

// About 5 MB: enough for the index to run in the background and for the cut to fall many pages
// before the end of the mapping.
std::string big_csv() {
    std::string text = "id,name,amount\n";
    for (int i = 0; i < 300000; ++i) {
        text +=
            std::to_string(i) + ",name-" + std::to_string(i) + "," + std::to_string(i % 977) + "\n";
    }
    return text;
}

// Sets the file's times an hour back, so that any later write moves them even when it lands in
// the same clock tick as the fixture's own writing.
void age(const std::string& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[0].tv_sec -= 3600;
    times[1].tv_sec -= 3600;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Runs `change` in a child process (system calls only) and waits for it to succeed.
void in_child(const std::function<bool()>& change) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) csv_core::testing::end_child(change() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool truncate_to_half(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && ::truncate(path.c_str(), st.st_size / 2) == 0;
}

// Rewrites 1 MiB in the middle with other rows of the same bytes count: same size, other rows.
bool overwrite_middle(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    std::string block(1 << 20, 'x');
    for (size_t i = 63; i < block.size(); i += 64) block[i] = '\n';
    const bool ok =
        ::pwrite(fd, block.data(), block.size(), 2 << 20) == static_cast<ssize_t>(block.size());
    return ::close(fd) == 0 && ok;
}

bool rename_other_over(const std::string& path) {
    const std::string other = path + ".other";
    const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const char text[] = "written,by\nanother,program\n";
    const bool ok = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
    return ::close(fd) == 0 && ok && ::rename(other.c_str(), path.c_str()) == 0;
}

void wait_indexed(TarnixTable* t) {
    ASSERT_EQ(wait_final([&] { return tarnix_csv_index_complete(t); }, 1), 1);
}

// Every kind of job runs to an end (done, or cancelled because the file changed) without a crash.
void run_every_job(TarnixTable* t) {
    ASSERT_EQ(tarnix_table_sort_start(t, 2, 1), 0);
    EXPECT_GE(finish_sort(t), TARNIX_JOB_DONE);
    ASSERT_EQ(tarnix_table_find_start(t, "name-29999", -1, 0), 0);
    EXPECT_GE(finish_find(t), TARNIX_FIND_DONE);
    ASSERT_EQ(tarnix_table_stats_start(t, 1), 0);
    EXPECT_GE(finish_stats(t), TARNIX_JOB_DONE);
    ASSERT_EQ(tarnix_table_filter_start(t,
                                        "1\x1f"
                                        "contains\x1f"
                                        "name-1"),
              0);
    EXPECT_GE(wait_final([&] { return tarnix_table_filter_status(t); }, TARNIX_JOB_DONE),
              TARNIX_JOB_DONE);
}

struct ChangeCase {
    const char* name;
    bool (*change)(const std::string& path);
    int32_t save_as_code;  // the table's own file is intact after a rename over its path
};

class DiskChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DiskChange, NoCrashAndSavesRefuseWithoutTouchingAnything) {
    TempDir dir;
    const std::string path = dir.write("t.csv", big_csv());
    age(path);
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    wait_indexed(t);
    const int64_t rows = tarnix_csv_row_count(t);
    EXPECT_EQ(tarnix_csv_file_size(t), static_cast<int64_t>(read_file(path).size()));
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
    ASSERT_EQ(tarnix_csv_set_cell(t, 0, 1, "edited"), 0);

    in_child([&] { return GetParam().change(path); });
    const std::string on_disk = read_file(path);

    // Rows near the old end, and every job, with the file changed under them.
    EXPECT_NE(take(tarnix_csv_rows(t, rows - 600, 600)), "<null>");
    run_every_job(t);
    EXPECT_EQ(tarnix_csv_row_count(t), rows);
    // The size is the path's, read anew; the table reads on what it mapped.
    EXPECT_EQ(tarnix_csv_file_size(t), static_cast<int64_t>(on_disk.size()));
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 1);

    EXPECT_EQ(tarnix_csv_save(t), TARNIX_SAVE_CHANGED_ON_DISK);
    const std::string copy = (dir.path() / "copy.csv").string();
    EXPECT_EQ(tarnix_csv_save_as(t, copy.c_str()), GetParam().save_as_code);
    EXPECT_EQ(read_file(path), on_disk);
    EXPECT_FALSE(std::filesystem::exists(path + ".tarnix-tmp"));
    EXPECT_EQ(tarnix_csv_is_dirty(t), GetParam().save_as_code == TARNIX_SAVE_OK ? 0 : 1);
    if (GetParam().save_as_code == TARNIX_SAVE_OK) {
        // The untouched file the table read went to the new path, with the edit.
        EXPECT_EQ(read_file(copy).substr(0, 30), "id,name,amount\n0,edited,0\n1,na");
        EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
    } else {
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_FALSE(std::filesystem::exists(copy + ".tarnix-tmp"));
        EXPECT_EQ(take(tarnix_csv_rows(t, 0, 1)), R"([["0","edited","0"]])");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DiskChange,
    ::testing::Values(ChangeCase{"Truncated", truncate_to_half, TARNIX_SAVE_CHANGED_ON_DISK},
                      ChangeCase{"OverwrittenInPlace", overwrite_middle,
                                 TARNIX_SAVE_CHANGED_ON_DISK},
                      ChangeCase{"RenamedOver", rename_other_over, TARNIX_SAVE_OK}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(DiskChange, VanishedBytesReadAsEmptyRows) {
    TempDir dir;
    const std::string path = dir.write("t.csv", big_csv());
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    wait_indexed(t);
    const int64_t rows = tarnix_csv_row_count(t);
    in_child([&] { return ::truncate(path.c_str(), 0) == 0; });
    // Past the cut no cell holds anything; rows keep their count and their width.
    const std::string tail = take(tarnix_csv_rows(t, rows - 2, 2));
    EXPECT_EQ(tail, R"([["","",""],["","",""]])");
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 1);
}

TEST(DiskChange, UnchangedFileAndOwnSavesAreNotChanges) {
    TempDir dir;
    const std::string path = dir.write("t.csv", "a,b\n1,2\n3,4\n");
    age(path);
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(tarnix_csv_set_cell(t, 1, 0, "9"), 0);
    EXPECT_EQ(tarnix_csv_save(t), TARNIX_SAVE_OK);
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
    EXPECT_EQ(tarnix_csv_file_size(t), static_cast<int64_t>(read_file(path).size()));
    // After its own save the table watches the new file: a change to that one counts.
    in_child([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        const bool ok = fd >= 0 && ::write(fd, "5,6\n", 4) == 4;
        return ::close(fd) == 0 && ok;
    });
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 1);
    ASSERT_EQ(tarnix_csv_set_cell(t, 0, 0, "8"), 0);
    EXPECT_EQ(tarnix_csv_save(t), TARNIX_SAVE_CHANGED_ON_DISK);
    EXPECT_EQ(read_file(path), "a,b\n1,2\n9,4\n5,6\n");
}

TEST(DiskChange, EmptyFileThatGrows) {
    TempDir dir;
    const std::string path = dir.write("e.csv", "");
    age(path);
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
    in_child([&] { return ::truncate(path.c_str(), 100) == 0; });
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 1);
    EXPECT_EQ(tarnix_csv_file_size(t), 100);
    EXPECT_EQ(tarnix_csv_row_count(t), 0);
}

// The size shown for a file is what its path holds at each call, whatever the table reads: it
// follows a file that grows and is 0 once the file is gone.
TEST(DiskChange, FileSizeIsThePathsAtEachCall) {
    TempDir dir;
    const std::string path = dir.write("t.csv", "a,b\n1,2\n");
    age(path);
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    EXPECT_EQ(tarnix_csv_file_size(t), 8);
    in_child([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        const bool ok = fd >= 0 && ::write(fd, "3,4\n5,6\n", 8) == 8;
        return ::close(fd) == 0 && ok;
    });
    EXPECT_EQ(tarnix_csv_file_size(t), 16);
    EXPECT_EQ(tarnix_csv_row_count(t), 1);
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 1);
    in_child([&] { return ::unlink(path.c_str()) == 0; });
    EXPECT_EQ(tarnix_csv_file_size(t), 0);
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 1)), R"([["1","2"]])");
}

std::string fixture(const std::string& name) {
    std::string here = __FILE__;
    here.resize(here.rfind('/'));
    return here + "/../../testdata/parquet/" + name;
}

TEST(DiskChange, TruncatedParquetIsMarkedChanged) {
    TempDir dir;
    const std::string path = dir.write("t.parquet", read_file(fixture("groups_zstd.parquet")));
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr) << take(tarnix_table_open_error());
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
    in_child([&] { return truncate_to_half(path); });
    const std::string rows = take(tarnix_csv_rows(t, 5990, 10));
    EXPECT_EQ(rows.substr(0, 2), "[[");
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 1);
    ASSERT_EQ(tarnix_table_stats_start(t, 0), 0);
    EXPECT_GE(finish_stats(t), TARNIX_JOB_DONE);
}

// Room for `count` more descriptors than the process holds now, raising the soft limit when the
// hard one allows; false when it does not.
bool descriptors_for(rlim_t count) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t wanted = count + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
        limit.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    }
    return true;
}

// The guard watches every mapping however many tables are open: with thousands of tables held
// (opened from several threads at once, so that the registry grows under concurrent
// registrations), truncating the file of the last one opened still reads as vanished rows.
TEST(DiskChange, TruncationIsCaughtWithTenThousandTablesOpen) {
    constexpr int kTables = 10000;
    constexpr int kThreads = 4;
    if (!descriptors_for(kTables)) GTEST_SKIP() << "the descriptor limit is below " << kTables;
    TempDir dir;
    const std::string small = dir.write("small.csv", "a,b\n1,2\n");
    std::vector<std::vector<TarnixTable*>> held(kThreads);
    std::vector<std::thread> openers;
    for (int k = 0; k < kThreads; ++k) {
        openers.emplace_back([&, k] {
            for (int i = k; i < kTables - 1; i += kThreads)
                held[k].push_back(tarnix_table_open(small.c_str()));
        });
    }
    for (auto& opener : openers) opener.join();
    for (const auto& tables : held)
        for (TarnixTable* t : tables) ASSERT_NE(t, nullptr) << take(tarnix_table_open_error());

    const std::string path = dir.write("last.csv", big_csv());
    {
        Handle last(tarnix_table_open(path.c_str()));
        ASSERT_NE(last.table, nullptr) << take(tarnix_table_open_error());
        wait_indexed(last);
        const int64_t rows = tarnix_csv_row_count(last);
        in_child([&] { return ::truncate(path.c_str(), 0) == 0; });
        EXPECT_EQ(take(tarnix_csv_rows(last, rows - 2, 2)), R"([["","",""],["","",""]])");
        EXPECT_EQ(tarnix_table_changed_on_disk(last), 1);
        // The others read as before.
        EXPECT_EQ(take(tarnix_csv_rows(held[1].back(), 0, 1)), R"([["1","2"]])");
        EXPECT_EQ(tarnix_table_changed_on_disk(held[1].back()), 0);
    }
    for (const auto& tables : held)
        for (TarnixTable* t : tables) tarnix_csv_free(t);
}

// A SIGBUS that does not come from a table's mapping still reaches the handler that was there
// before the engine's, or ends the process as it would have.
TEST(DiskChangeDeathTest, ForeignFaultsGoToThePreviousHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    const std::string table_path = dir.write("t.csv", "a\n1\n");
    const std::string other = dir.write("other.bin", std::string(1 << 16, 'x'));
    auto fault_outside_tables = [&] {
        Handle t(tarnix_table_open(table_path.c_str()));
        const int fd = ::open(other.c_str(), O_RDWR);
        auto* bytes =
            static_cast<volatile char*>(::mmap(nullptr, 1 << 16, PROT_READ, MAP_SHARED, fd, 0));
        if (::ftruncate(fd, 0) != 0) csv_core::testing::end_child(3);
        (void)bytes[1 << 15];
    };
    EXPECT_DEATH(fault_outside_tables(), "");
    EXPECT_EXIT(
        {
            struct sigaction before {};
            before.sa_flags = SA_SIGINFO;
            before.sa_sigaction = [](int, siginfo_t*, void*) { csv_core::testing::end_child(42); };
            ::sigemptyset(&before.sa_mask);
            ::sigaction(SIGBUS, &before, nullptr);
            fault_outside_tables();
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
