// Exporting the shown view through the public C header: the file re-read equals the rows shown,
// unedited CSV rows keep their bytes, and refusals, failures and cancels leave no file behind.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "ffi_test_support.hpp"
#include "other_user.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::Planted;
using csv_core::testing::read_file;
using csv_core::testing::TempDir;
using csv_core::testing::temporaries_in;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::wait_final;

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

int32_t finish_export(TarnixTable* t) {
    return wait_final([&] { return tarnix_table_export_status(t); }, TARNIX_JOB_DONE);
}

// Exports `t` to `path` and waits for the job's end; its final status.
int32_t export_to(TarnixTable* t, const std::string& path) {
    if (tarnix_table_export_start(t, path.c_str()) != TARNIX_EXPORT_STARTED) return -1;
    return finish_export(t);
}

// The shown view of `t`, headers then rows, in the payload the interface reads rows with.
std::string shown_of(TarnixTable* t) {
    return take(tarnix_csv_headers(t)) +
           take(tarnix_table_sort_rows(t, 0, tarnix_table_shown_count(t)));
}

// The same for a CSV file opened with a header.
std::string reread(const std::string& path) {
    Handle t(tarnix_csv_open(path.c_str(), 1));
    if (t.table == nullptr) return "<unreadable>";
    return shown_of(t);
}

int32_t filter(TarnixTable* t, const std::string& column, const std::string& needle) {
    const std::string spec = column + '\x1f' + "contains" + '\x1f' + needle;
    if (tarnix_table_filter_start(t, spec.c_str()) != 0) return -1;
    return tarnix_test::finish_filter(t);
}

int32_t sort(TarnixTable* t, int64_t column) {
    if (tarnix_table_sort_start(t, column, 1) != 0) return -1;
    return tarnix_test::finish_sort(t);
}

// Quoted fields, spaces kept around a field, CRLF, and a last row without its terminator.
constexpr const char* kSource =
    "id,name,city\r\n"
    "3,\"Zo\xc3\xa9, A\",lyon\r\n"
    "1, spaced ,paris\r\n"
    "2,\"q\"\"x\",LYON\r\n"
    "5,\"two\r\nlines\",Lyon-Est\r\n"
    "4,last,nice";

TEST(ExportView, FileReadBackEqualsTheShownView) {
    struct Case {
        const char* name;
        std::function<void(TarnixTable*)> arrange;
    };
    const Case cases[] = {
        {"file order", [](TarnixTable*) {}},
        {"filtered", [](TarnixTable* t) { ASSERT_EQ(filter(t, "2", "lyon"), TARNIX_JOB_DONE); }},
        {"sorted", [](TarnixTable* t) { ASSERT_EQ(sort(t, 1), TARNIX_JOB_DONE); }},
        {"sorted under a filter",
         [](TarnixTable* t) {
             ASSERT_EQ(filter(t, "2", "lyon"), TARNIX_JOB_DONE);
             ASSERT_EQ(sort(t, 0), TARNIX_JOB_DONE);
         }},
        {"edited and sorted",
         [](TarnixTable* t) {
             ASSERT_EQ(tarnix_csv_set_cell(t, 1, 1, "new, \"quoted\""), 0);
             ASSERT_EQ(tarnix_csv_set_cell(t, 4, 2, "edited last"), 0);
             ASSERT_EQ(sort(t, 0), TARNIX_JOB_DONE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
        ASSERT_NE(t.table, nullptr);
        c.arrange(t);
        const std::string out = (dir.path() / "out.csv").string();
        ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
        EXPECT_EQ(reread(out), shown_of(t));
        EXPECT_EQ(tarnix_table_export_rows(t), tarnix_table_shown_count(t));
        EXPECT_TRUE(temporaries_in(dir.path()).empty());
    }
}

TEST(ExportView, UneditedCsvRowsKeepTheirBytes) {
    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const std::string out = (dir.path() / "out.csv").string();
    // File order: the whole file, the last row given the file's terminator.
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out), std::string(kSource) + "\r\n");

    // Edited rows are re-encoded, the others copied as they were, in the sorted order.
    ASSERT_EQ(tarnix_csv_set_cell(t, 2, 2, "a\"b"), 0);
    ASSERT_EQ(sort(t, 0), TARNIX_JOB_DONE);
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out),
              "id,name,city\r\n"
              "1, spaced ,paris\r\n"
              "2,\"q\"\"x\",\"a\"\"b\"\r\n"
              "3,\"Zo\xc3\xa9, A\",lyon\r\n"
              "4,last,nice\r\n"
              "5,\"two\r\nlines\",Lyon-Est\r\n");
}

// Enough rows for the view's rows to span many index checkpoints: long runs of a filter, short
// runs of a sort that keeps stretches of the file together, line breaks inside quoted fields,
// and an edit cutting a run.
TEST(ExportView, ManyRowsComeOutInTheViewsOrderWithTheirBytes) {
    constexpr int kRows = 1000;
    std::vector<std::string> lines;
    std::string source = "id,key,tag,note\n";
    for (int i = 0; i < kRows; ++i) {
        // Sorted by key, blocks of ten rows keep their file order and come out last block first.
        const int key = (kRows / 10 - 1 - i / 10) * 10 + i % 10;
        const std::string tag = (i / 100) % 2 == 0 ? "keep" : "drop";
        const std::string note = i % 7 == 0 ? "\"two\nlines\"" : "plain";
        lines.push_back(std::to_string(i) + "," + std::to_string(key) + "," + tag + "," + note +
                        "\n");
        source += lines.back();
    }
    auto expected = [&](auto keep, bool by_key) {
        std::vector<int> order;
        for (int i = 0; i < kRows; ++i) {
            if (keep(i)) order.push_back(i);
        }
        if (by_key) {
            std::stable_sort(order.begin(), order.end(),
                             [](int a, int b) { return a / 10 > b / 10; });
        }
        std::string out = "id,key,tag,note\n";
        for (const int i : order) out += lines[static_cast<size_t>(i)];
        return out;
    };
    auto every = [](int) { return true; };
    auto kept = [](int i) { return (i / 100) % 2 == 0; };

    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", source).c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const std::string out = (dir.path() / "out.csv").string();
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out), source);
    ASSERT_EQ(filter(t, "2", "keep"), TARNIX_JOB_DONE);
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out), expected(kept, false));
    ASSERT_EQ(sort(t, 1), TARNIX_JOB_DONE);
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out), expected(kept, true));

    tarnix_table_filter_cancel(t);
    ASSERT_EQ(sort(t, 1), TARNIX_JOB_DONE);
    ASSERT_EQ(tarnix_csv_set_cell(t, 505, 2, "E"), 0);
    lines[505] = "505," + std::to_string((kRows / 10 - 1 - 50) * 10 + 5) + ",E,plain\n";
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out), expected(every, true));
    EXPECT_EQ(tarnix_table_export_rows(t), kRows);
}

TEST(ExportView, SemicolonSourceKeepsItsDelimiterInEditedRows) {
    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", "a;b\n1;x\n2;y\n").c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(tarnix_csv_set_cell(t, 1, 0, "p;q"), 0);
    const std::string out = (dir.path() / "out.csv").string();
    ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
    EXPECT_EQ(read_file(out), "a;b\n1;x\n\"p;q\";y\n");
}

// The parquet fixtures sit in testdata/parquet, beside this file's directory.
std::string parquet_fixture(const std::string& name) {
    std::string here = __FILE__;
    here.resize(here.rfind('/'));
    return here + "/../../testdata/parquet/" + name;
}

// groups_zstd.parquet: 6000 rows over several row groups; s = "name-" + (i * 7919 % 6000), so a
// sort by s scatters the rows over every group; n = i % 1000 with every fourth null.
TEST(ExportView, ParquetRowsAsTheGridShowsThem) {
    struct Case {
        const char* name;
        std::function<void(TarnixTable*)> arrange;
        bool filtered;
    };
    const Case cases[] = {
        {"file order", [](TarnixTable*) {}, false},
        {"filtered", [](TarnixTable* t) { ASSERT_EQ(filter(t, "2", "99"), TARNIX_JOB_DONE); },
         true},
        {"sorted", [](TarnixTable* t) { ASSERT_EQ(sort(t, 1), TARNIX_JOB_DONE); }, false},
        {"sorted under a filter",
         [](TarnixTable* t) {
             ASSERT_EQ(filter(t, "2", "99"), TARNIX_JOB_DONE);
             ASSERT_EQ(sort(t, 1), TARNIX_JOB_DONE);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle t(tarnix_table_open(parquet_fixture("groups_zstd.parquet").c_str()));
        ASSERT_NE(t.table, nullptr);
        c.arrange(t);
        TempDir dir;
        const std::string out = (dir.path() / "out.csv").string();
        ASSERT_EQ(export_to(t, out), TARNIX_JOB_DONE);
        const int64_t shown = tarnix_table_shown_count(t);
        EXPECT_GT(shown, 0);
        EXPECT_EQ(shown < 6000, c.filtered);
        EXPECT_EQ(tarnix_table_export_rows(t), shown);
        EXPECT_EQ(reread(out), shown_of(t));
        EXPECT_EQ(read_file(out).find('\r'), std::string::npos);
    }
}

TEST(ExportView, RefusalsStartNothing) {
    TempDir dir;
    const std::string own = dir.write("in.csv", kSource);
    Handle t(tarnix_csv_open(own.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const std::string sub = (dir.path() / "sub").string();
    std::filesystem::create_directory(sub);
    struct Case {
        const char* path;
        int32_t code;
    };
    const std::string own_other_spelling = (dir.path() / "." / "in.csv").string();
    const Case cases[] = {
        {nullptr, TARNIX_EXPORT_INVALID_PATH},
        {"", TARNIX_EXPORT_INVALID_PATH},
        {"bad\xff.csv", TARNIX_EXPORT_INVALID_PATH},
        {sub.c_str(), TARNIX_EXPORT_INVALID_PATH},
        {own.c_str(), TARNIX_EXPORT_OWN_FILE},
        {own_other_spelling.c_str(), TARNIX_EXPORT_OWN_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "<null>");
        EXPECT_EQ(tarnix_table_export_start(t, c.path), c.code);
        EXPECT_EQ(tarnix_table_export_status(t), TARNIX_JOB_NONE);
    }
    EXPECT_EQ(tarnix_table_export_start(nullptr, "x.csv"), TARNIX_EXPORT_NO_TABLE);
    EXPECT_EQ(read_file(own), kSource);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

// A target that holds a file already: what a failed export must leave as it was.
constexpr const char* kPrevious = "previous contents\n";

TEST(ExportView, FailuresLeaveNoFileAndTheTargetUntouched) {
    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
    ASSERT_NE(t.table, nullptr);

    const std::string missing = (dir.path() / "missing" / "out.csv").string();
    EXPECT_EQ(export_to(t, missing), TARNIX_JOB_CANCELLED);
    EXPECT_EQ(take(tarnix_table_export_error(t)), missing + " : fichier ou dossier introuvable");
    EXPECT_EQ(tarnix_table_export_rows(t), -1);
    EXPECT_FALSE(exists(missing));

    // A folder the exporting user may not write to. Permissions do not bind root: the export
    // then runs as a throw-away user.
    const csv_core::testing::OtherUser other;
    if (!other.available()) GTEST_SKIP() << other.why_not();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::filesystem::path locked = dir.path() / "locked";
    std::filesystem::create_directory(locked);
    const std::string target = (locked / "out.csv").string();
    { std::ofstream(target) << kPrevious; }
    ::chmod(locked.c_str(), 0555);
    const std::string source = (dir.path() / "in.csv").string();
    const int result = other.run([&] {
        Handle mine(tarnix_csv_open(source.c_str(), 1));
        if (mine.table == nullptr) return 1;
        if (export_to(mine, target) != TARNIX_JOB_CANCELLED) return 2;
        return take(tarnix_table_export_error(mine)) == target + " : permission refusée" ? 0 : 3;
    });
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(target), kPrevious);
    EXPECT_TRUE(temporaries_in(locked).empty());
}

// Whatever someone left at the name the temporary file once had (the target's name followed by
// .tarnix-tmp) is neither followed, nor truncated, nor moved onto the export.
TEST(ExportView, NothingPlantedBesideTheTargetIsTouched) {
    for (const Planted kind : {Planted::Symlink, Planted::HardLink, Planted::Directory}) {
        SCOPED_TRACE(csv_core::testing::planted_name(kind));
        TempDir dir;
        Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
        ASSERT_NE(t.table, nullptr);
        const std::string victim = dir.write("victim.txt", "PRECIOUS\n");
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        const std::string target = (dir.path() / "out.csv").string();
        csv_core::testing::plant(kind, target + ".tarnix-tmp", victim);
        ASSERT_EQ(export_to(t, target), TARNIX_JOB_DONE);
        EXPECT_EQ(reread(target), shown_of(t));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
        EXPECT_TRUE(
            csv_core::testing::plant_untouched(kind, target + ".tarnix-tmp", victim, "PRECIOUS\n"));
        EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{"out.csv.tarnix-tmp"});
    }
}

// Targets named up to the file system's limit of 255 bytes; a longer name fails naming the
// target itself.
TEST(ExportView, NamesAtTheLengthLimit) {
    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    for (const size_t length : {size_t{240}, size_t{250}, size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string target = (dir.path() / (std::string(length - 4, 'x') + ".csv")).string();
        ASSERT_EQ(export_to(t, target), TARNIX_JOB_DONE);
        EXPECT_EQ(reread(target), shown_of(t));
    }
    const std::string too_long = (dir.path() / (std::string(252, 'y') + ".csv")).string();
    EXPECT_EQ(export_to(t, too_long), TARNIX_JOB_CANCELLED);
    EXPECT_EQ(take(tarnix_table_export_error(t)).find(".tarnix-tmp"), std::string::npos);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

// A new export gets the creation mask's permissions; an existing target keeps its own.
TEST(ExportView, Permissions) {
    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const mode_t mask = ::umask(027);
    const std::string fresh = (dir.path() / "new.csv").string();
    const int32_t fresh_status = export_to(t, fresh);
    ::umask(mask);
    ASSERT_EQ(fresh_status, TARNIX_JOB_DONE);
    const std::string kept = dir.write("kept.csv", kPrevious);
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    ASSERT_EQ(export_to(t, kept), TARNIX_JOB_DONE);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(reread(kept), shown_of(t));
}

// Root exporting into a folder another user owns: that user's link at the old temporary name
// cannot make the export overwrite a root-only file.
TEST(ExportView, AnotherUsersFolderCannotRedirectTheExport) {
    const csv_core::testing::OtherUser other;
    if (!other.distinct()) GTEST_SKIP() << "another user can only be made by root (useradd)";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    Handle t(tarnix_csv_open(dir.write("in.csv", kSource).c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const std::string victim = dir.write("root-only.txt", "PRECIOUS\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::filesystem::path shared = dir.path() / "theirs";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), other.uid(), static_cast<gid_t>(-1)), 0);
    const std::string target = (shared / "out.csv").string();
    ASSERT_EQ(other.run([&] {
        return ::symlink(victim.c_str(), (target + ".tarnix-tmp").c_str()) == 0 ? 0 : 1;
    }),
              0);
    ASSERT_EQ(export_to(t, target), TARNIX_JOB_DONE);
    EXPECT_EQ(reread(target), shown_of(t));
    EXPECT_TRUE(csv_core::testing::plant_untouched(Planted::Symlink, target + ".tarnix-tmp", victim,
                                                   "PRECIOUS\n"));
}

// The table's file changed after it was read: the export stops, says so of that file, and the
// target keeps what it held.
TEST(ExportView, ChangedSourceFailsTheExportAndSaysWhichFile) {
    TempDir dir;
    const std::string source = dir.write("in.csv", kSource);
    Handle t(tarnix_csv_open(source.c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    const std::string target = dir.write("out.csv", kPrevious);
    { std::ofstream(source, std::ios::app) << "\n6,added,nantes\n"; }
    EXPECT_EQ(export_to(t, target), TARNIX_JOB_CANCELLED);
    EXPECT_EQ(take(tarnix_table_export_error(t)),
              source + " a été modifié sur le disque pendant l'export : rien n'a été écrit");
    EXPECT_EQ(read_file(target), kPrevious);
}

// A table of `rows` rows with a text column to sort on, large enough that a cancel lands before
// the export ends.
std::string many_rows(int64_t rows) {
    std::string text = "id,name\n";
    for (int64_t i = 0; i < rows; ++i) {
        text += std::to_string(i) + ",name-" + std::to_string((i * 7919) % rows) + "\n";
    }
    return text;
}

TEST(ExportView, CancelRemovesTheTemporaryFile) {
    TempDir dir;
    Handle t(tarnix_csv_open(dir.write("in.csv", many_rows(400000)).c_str(), 1));
    ASSERT_NE(t.table, nullptr);
    ASSERT_EQ(sort(t, 1), TARNIX_JOB_DONE);
    const std::string target = dir.write("out.csv", kPrevious);
    ASSERT_EQ(tarnix_table_export_start(t, target.c_str()), TARNIX_EXPORT_STARTED);
    tarnix_table_export_cancel(t);
    const int32_t status = finish_export(t);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
    if (status == TARNIX_JOB_DONE) GTEST_SKIP() << "the export ended before the cancel";
    EXPECT_EQ(status, TARNIX_JOB_CANCELLED);
    EXPECT_EQ(take(tarnix_table_export_error(t)), "<null>");
    EXPECT_EQ(read_file(target), kPrevious);
}

// A full disk, met in a child process whose file size limit is below the export's size.
TEST(ExportView, FullDiskLeavesNoFileAndTheTargetUntouched) {
    TempDir dir;
    const std::string source = dir.write("in.csv", many_rows(20000));
    const std::string target = dir.write("out.csv", kPrevious);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TarnixTable* t = tarnix_csv_open(source.c_str(), 1);
        if (t == nullptr) csv_core::testing::end_child(2);
        const int32_t status = export_to(t, target);
        // The file size limit stands for the disk: the system says the file grew too big.
        const bool failed = status == TARNIX_JOB_CANCELLED &&
                            take(tarnix_table_export_error(t)) == target + " : fichier trop gros";
        csv_core::testing::end_child(failed ? 0 : 3);
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(read_file(target), kPrevious);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

}  // namespace
