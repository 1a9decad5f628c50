/*
 * Exercises how CsvDocument writes its edits back: to_bytes re-encodes only edited rows and copies
 * every other byte as read, while save and save_as replace the target through a temporary and then
 * shift the row index instead of rebuilding it. Failure cases check that a refused or broken save
 * leaves the file, the document's edits and the folder as they were. Cases that change user,
 * folder permissions or file-size limits run in a forked child, which reports the first failed
 * check as a small exit code. The last group plants links and folders at the name a temporary once
 * had, or saves names at the length limit, and checks that the save neither touches the plant nor
 * needs room for a suffix.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_process.hpp"
#include "csv_core/document.hpp"
#include "csv_core/json.hpp"
#include "other_user.hpp"
#include "test_files.hpp"

namespace csv_core {
namespace {

using csv_core::testing::read_file;

using testing::Planted;
using testing::TempDir;
using testing::temporaries_in;
using testing::to_bytes;

// Empty for a bare file name, since parent_path then has nothing to return.
std::filesystem::path folder_of(const std::string& path) {
    return std::filesystem::path(path).parent_path();
}

std::string as_string(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// EXPECT rather than ASSERT because ASSERT_* only works in functions returning void; a failed open
// is reported and yields nullptr, so callers that depend on the document assert on the pointer.
std::unique_ptr<CsvDocument> open_doc(const std::string& path) {
    auto r = CsvDocument::open(path, true);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? std::move(r).value() : nullptr;
}

// Header plus `rows` records whose third field holds a comma and is therefore quoted; with rows =
// 2 the text is id,name,note then 0,name 0,"n, 0" then 1,name 1,"n, 1", each line ended by `eol`.
std::string numbered(uint64_t rows, const char* eol = "\n") {
    std::string text = std::string("id,name,note") + eol;
    for (uint64_t i = 0; i < rows; ++i) {
        text += std::to_string(i) + ",name " + std::to_string(i) + ",\"n, " + std::to_string(i) +
                "\"" + eol;
    }
    return text;
}

// Row 0 is the first line after the header, and column may lie beyond the fields the row has.
struct Edit {
    int64_t row, column;
    std::string value;
};

TEST(WriteTo, EncodesOnlyEditedRows) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<Edit> edits;
        std::string expected;
    };
    // Each case starts from input, applies the edits in the listed order and compares the whole
    // encoding: a column past the row's end is reached through empty fields, a value holding the
    // delimiter, a quote or a line feed is quoted with quotes doubled, a field quoted in the input
    // stays quoted unless it was empty, and line endings, a missing final terminator, the
    // byte-order mark and the semicolon delimiter all carry over.
    const Case cases[] = {
        {"column past the row", "h1,h2,h3,h4\na,b\n", {{0, 3, "x"}}, "h1,h2,h3,h4\na,b,,x\n"},
        {"delimiter quotes", "h,i\na,b\n", {{0, 1, "x,y"}}, "h,i\na,\"x,y\"\n"},
        {"quote doubled", "h,i\na,b\n", {{0, 0, "say \"hi\""}}, "h,i\n\"say \"\"hi\"\"\",b\n"},
        {"newline quotes", "h,i\na,b\n", {{0, 0, "x\ny"}}, "h,i\n\"x\ny\",b\n"},
        {"quoted field stays quoted", "h,i\n\"a\",b\n", {{0, 0, "z"}}, "h,i\n\"z\",b\n"},
        {"empty quoted field is not kept quoted", "h,i\n\"\",b\n", {{0, 0, "z"}}, "h,i\nz,b\n"},
        {"plain stays plain", "h,i\na,b\n", {{0, 1, "z"}}, "h,i\na,z\n"},
        {"other fields keep their bytes",
         "h,i,j\n\"ab\"cd,x,\"q\"\"\"\n",
         {{0, 1, "y"}},
         "h,i,j\n\"ab\"cd,y,\"q\"\"\"\n"},
        {"crlf kept", "h,i\r\na,b\r\nc,d\r\n", {{0, 1, "B"}}, "h,i\r\na,B\r\nc,d\r\n"},
        {"no final terminator", "h,i\na,b\nc,d", {{1, 0, "C"}}, "h,i\na,b\nC,d"},
        {"byte-order mark kept", "\xEF\xBB\xBFh,i\na,b\n", {{0, 0, "A"}}, "\xEF\xBB\xBFh,i\nA,b\n"},
        {"semicolon file", "h;i\na;b\n", {{0, 1, "1,5;2"}}, "h;i\na;\"1,5;2\"\n"},
        {"several rows and cells",
         "h,i\na,b\nc,d\ne,f\n",
         {{2, 0, "E"}, {0, 1, "B"}, {0, 0, "A"}},
         "h,i\nA,B\nc,d\nE,f\n"},
    };
    for (const Case& c : cases) {
        auto doc = CsvDocument::from_bytes(to_bytes(c.input), true);
        for (const Edit& e : c.edits)
            ASSERT_TRUE(doc->set_cell(e.row, e.column, e.value)) << c.name;
        EXPECT_EQ(as_string(doc->to_bytes()), c.expected) << c.name;
    }
}

TEST(Save, ShiftsCheckpointsWithoutReindexing) {
    TempDir dir;
    // 5000 rows give the index several checkpoints; the three edits change row lengths by +5 (name
    // 39 to name 39 plus), -6 (the quoted n, 2000 becomes a still-quoted x) and -5 (name 4999 to
    // last), so checkpoints after each edit must move by a different total.
    const std::string path = dir.write("t.csv", numbered(5000));
    auto doc = open_doc(path);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->set_cell(39, 1, "name 39 plus"));  // physical row 40, five bytes longer
    ASSERT_TRUE(doc->set_cell(2000, 2, "x"));           // shorter
    ASSERT_TRUE(doc->set_cell(4999, 1, "last"));
    // Taken before saving: the file on disk must afterwards equal what to_bytes produced for the
    // edited document.
    const std::string expected = as_string(doc->to_bytes());
    // The generation must rise across the save even though is_dirty turns false.
    const uint64_t generation = doc->edit_generation();
    ASSERT_TRUE(doc->save().ok());
    EXPECT_FALSE(doc->is_dirty());
    EXPECT_GT(doc->edit_generation(), generation);
    EXPECT_EQ(read_file(path), expected);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());

    // The shifted index equals a fresh index of the new file.
    auto fresh = open_doc(path);
    // The shifted checkpoints must equal those a fresh open computes over the saved bytes, so rows
    // before, between and after the edits resolve to the same offsets in both.
    EXPECT_EQ(doc->core()->checkpoints, fresh->core()->checkpoints);
    EXPECT_EQ(doc->row_count().count, 5000u);
    EXPECT_EQ(doc->cell(63, 1), "name 63");  // physical row 64, checkpoint 2
    EXPECT_EQ(doc->cell(39, 1), "name 39 plus");
    EXPECT_EQ(doc->cell(2000, 2), "x");
    EXPECT_EQ(rows_json(*doc, 4998, 5), rows_json(*fresh, 4998, 5));
}

TEST(Save, CleanDocumentLeavesTheFileAlone) {
    TempDir dir;
    const std::string path = dir.write("t.csv", "a,b\n1,2\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto doc = open_doc(path);
    ASSERT_TRUE(doc->set_cell(0, 0, "9"));
    doc->discard_edits();
    // Edits made and then discarded leave nothing to write; the 20 ms pause makes any rewrite show
    // up as a different modification time, and an unchanged inode rules out a replacement by
    // rename.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(doc->save().ok());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_FALSE(doc->is_dirty());
}

TEST(Save, WithoutPathFails) {
    auto doc = CsvDocument::from_bytes(to_bytes("a\n1\n"), true);
    ASSERT_TRUE(doc->set_cell(0, 0, "2"));
    // from_bytes gives no path to save to; the failure must keep the document dirty so the edit is
    // not lost.
    const Status s = doc->save();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(s.error().code, 0);
    EXPECT_EQ(s.error().message, "no path");
    EXPECT_TRUE(doc->is_dirty());
}

TEST(Save, KeepsPermissionsAndSaveAsMovesThePath) {
    TempDir dir;
    const std::string path = dir.write("t.csv", "a,b\n1,2\n");
    // An unusual mode, so a default mode on the new file would not match it and the check shows
    // the target's permissions were carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto doc = open_doc(path);
    ASSERT_TRUE(doc->set_cell(0, 0, "7"));
    ASSERT_TRUE(doc->save().ok());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // save_as both writes copy.csv and makes it the document's path, so the later save of a second
    // edit goes there while t.csv keeps the state of the first save.
    const std::string other = (dir.path() / "copy.csv").string();
    ASSERT_TRUE(doc->save_as(other).ok());
    EXPECT_EQ(doc->path(), other);
    ASSERT_TRUE(doc->set_cell(0, 1, "8"));
    ASSERT_TRUE(doc->save().ok());
    EXPECT_EQ(read_file(other), "a,b\n7,8\n");
    EXPECT_EQ(read_file(path), "a,b\n7,2\n");
}

TEST(Save, OldCoreStaysReadableForItsHolders) {
    TempDir dir;
    const std::string path = dir.write("t.csv", numbered(100));
    auto doc = open_doc(path);
    // A shared pointer taken before the save: after save swaps in a core for the new file, this
    // one must still expose the bytes it was opened with.
    const auto old_core = doc->core();
    ASSERT_TRUE(doc->set_cell(0, 1, "changed"));
    ASSERT_TRUE(doc->save().ok());
    EXPECT_NE(doc->core(), old_core);
    const std::string before = numbered(100);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(old_core->bytes()), old_core->size()),
              before);
}

TEST(Save, RefusedWhileIndexing) {
    TempDir dir;
    // Two million rows make progressive indexing slow enough that an immediate save usually meets
    // an unfinished index.
    const std::string path = dir.write("big.csv", numbered(2000000));
    auto r = CsvDocument::open_progressive(path, true);
    ASSERT_TRUE(r.ok());
    auto& doc = *r.value();
    ASSERT_TRUE(doc.set_cell(0, 0, "x"));
    // Sampled before save, since indexing may finish during it; if it had already finished, the
    // refusal cannot be tested and the case is skipped.
    const bool indexing = !doc.index_complete();
    const Status s = doc.save();
    if (!indexing) GTEST_SKIP() << "indexing finished before the save could be tried";
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::IndexIncomplete);
    EXPECT_EQ(s.error().code, 0);
    EXPECT_EQ(s.error().message, "index incomplete");
    EXPECT_TRUE(doc.is_dirty());
    // A refused save must not even leave a temporary behind.
    EXPECT_TRUE(temporaries_in(folder_of(path)).empty());
    doc.wait_indexed();
    // Once the index is complete the same pending edit saves.
    EXPECT_TRUE(doc.save().ok());
}

// Runs `body` in a child process and returns its exit code (or 128 + signal).
template <class F>
int in_child(F body) {
    const pid_t pid = ::fork();
    // The child hands the result of body to end_child rather than returning into the test
    // framework.
    if (pid == 0) csv_core::testing::end_child(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // As a shell reports it: a killed child gives 128 plus its signal, for example 137 for
    // SIGKILL, so a crash cannot pass for a check's code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A failed save must leave the file, the edits and the directory as they were.
int failed_save_is_harmless(const std::string& path, const std::string& original) {
    // Returns 0 when every check passes, else the code of the first that failed: 10 open, 11 edit,
    // 12 save wrongly succeeded, 13 file changed, 14 edit lost, 15 temporary left behind.
    auto r = CsvDocument::open(path, true);
    if (!r.ok()) return 10;
    auto& doc = *r.value();
    // The 200,000-byte value makes the kept edit recognisable by its size afterwards.
    if (!doc.set_cell(0, 1, std::string(200000, 'x'))) return 11;
    const Status s = doc.save();
    if (s.ok()) return 12;
    if (read_file(path) != original) return 13;
    if (!doc.is_dirty() || doc.cell(0, 1).size() != 200000) return 14;
    if (!temporaries_in(folder_of(path)).empty()) return 15;
    return 0;
}

TEST(SaveFailure, TargetDirectoryMissing) {
    TempDir dir;
    auto doc = open_doc(dir.write("t.csv", "a\n1\n"));
    ASSERT_TRUE(doc->set_cell(0, 0, "2"));
    // The folder of the save_as target does not exist: the error must be Io with ENOENT, and the
    // document keeps its old path and its edit.
    const Status s = doc->save_as((dir.path() / "no" / "t.csv").string());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind, ErrorKind::Io);
    EXPECT_EQ(s.error().code, ENOENT);
    EXPECT_TRUE(doc->is_dirty());
    EXPECT_EQ(doc->path(), (dir.path() / "t.csv").string());
}

TEST(SaveFailure, ReadOnlyDirectory) {
    TempDir dir;
    const std::filesystem::path sub = dir.path() / "ro";
    std::filesystem::create_directory(sub);
    const std::string original = numbered(1000);
    const std::string path = (sub / "t.csv").string();
    std::ofstream(path, std::ios::binary) << original;
    ::chmod(path.c_str(), 0644);
    ::chmod(sub.c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);
    // The file stays writable (0644) while its folder is 0555, so the save can fail only for want
    // of a new entry in the folder; the parent is 0755 so the unprivileged child can still reach
    // the file.
    const int code = in_child([&] {
        // Permissions do not bind root: drop to an unprivileged user first.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 20;
        return failed_save_is_harmless(path, original);
    });
    ::chmod(sub.c_str(), 0755);
    EXPECT_EQ(code, 0);
}

TEST(SaveFailure, OutOfSpaceHalfway) {
    TempDir dir;
    const std::string original = numbered(200000);  // about 6 MiB
    const std::string path = dir.write("t.csv", original);
    const int code = in_child([&] {
        // Writes past 2 MiB fail with EFBIG, as on a full disk, after part of the file is out.
        ::signal(SIGXFSZ, SIG_IGN);
        // 2 << 20 bytes bounds every file the child writes, so the temporary's write fails partway
        // through a save of about 6 MiB; ignoring the signal turns what would be a kill into an
        // error return.
        const rlimit limit{2 << 20, 2 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 21;
        return failed_save_is_harmless(path, original);
    });
    EXPECT_EQ(code, 0);
}

TEST(SaveFailure, KilledMidSaveLeavesOldOrNewFile) {
    TempDir dir;
    // Large enough that writing the new file takes long enough for the kills below to land during
    // the save.
    const std::string original = numbered(1500000);  // about 45 MiB
    const std::string path = dir.write("t.csv", original);
    std::string expected;
    {
        auto doc = open_doc(path);
        // Fifteen edits, one every 100,000 rows; the expected bytes come from an in-process
        // document given the same edits the child makes.
        for (int64_t r = 0; r < 1500000; r += 100000) ASSERT_TRUE(doc->set_cell(r, 1, "edited"));
        expected = as_string(doc->to_bytes());
    }
    // Rising delays aim the SIGKILL at different points of the child's open, edit and save.
    for (int delay_ms : {1, 5, 15, 40, 80}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            auto r = CsvDocument::open(path, true);
            if (!r.ok()) csv_core::testing::end_child(1);
            for (int64_t row = 0; row < 1500000; row += 100000)
                (void)r.value()->set_cell(row, 1, "edited");
            csv_core::testing::end_child(r.value()->save().ok() ? 0 : 2);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string now = read_file(path);
        // Whenever the kill lands, the file must be the whole old text or the whole new one, never
        // a mix or a truncation.
        EXPECT_TRUE(now == original || now == expected) << "after " << delay_ms << " ms";
        if (now == expected) {
            // The next rounds start from the original again.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
        }
        // Where the file system cannot make unnamed files a killed save leaves its named one.
        for (const std::string& name : temporaries_in(dir.path())) {
            std::filesystem::remove(dir.path() / name);
        }
    }
}

// Saves `path` with one edit; an empty text when it worked, else what went wrong.
std::string save_one_edit(const std::string& path, const std::string& target = {}) {
    auto r = CsvDocument::open(path, true);
    if (!r.ok()) return "open: " + r.error().message;
    auto& doc = *r.value();
    // Indexing is awaited first, since save refuses an incomplete index; the edit turns 1,2 into
    // 1,3 in every table these tests write.
    doc.wait_indexed();
    if (!doc.set_cell(0, 1, "3")) return "edit refused";
    const Status s = target.empty() ? doc.save() : doc.save_as(target);
    return s.ok() ? "" : "save: " + s.error().message;
}

// Whatever someone left at the name the temporary file once had (the target's name followed by
// .tarnix-tmp) is neither followed, nor truncated, nor moved onto the saved file.
TEST(SaveTemporary, NothingPlantedBesideTheTargetIsTouched) {
    // Each kind of plant, for save and for save_as, in a fresh folder: the victim holds known text
    // at mode 0600, and the plant sits at the old temporary name beside the target.
    for (const Planted kind : {Planted::Symlink, Planted::HardLink, Planted::Directory}) {
        for (const bool save_as : {false, true}) {
            SCOPED_TRACE(std::string(testing::planted_name(kind)) + (save_as ? ", save as" : ""));
            TempDir dir;
            const std::string victim = dir.write("victim.txt", "PRECIOUS\n");
            ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
            const std::string source = dir.write("t.csv", "a,b\n1,2\n");
            const std::string target = save_as ? (dir.path() / "out.csv").string() : source;
            testing::plant(kind, target + ".tarnix-tmp", victim);
            ASSERT_EQ(save_one_edit(source, save_as ? target : ""), "");
            EXPECT_EQ(read_file(target), "a,b\n1,3\n");
            // symlink_status does not follow links, so this shows the target ended up a regular
            // file rather than a link.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
            EXPECT_TRUE(
                testing::plant_untouched(kind, target + ".tarnix-tmp", victim, "PRECIOUS\n"));
            struct stat st {};
            ASSERT_EQ(::stat(victim.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            const std::string planted =
                std::filesystem::path(target).filename().string() + ".tarnix-tmp";
            // The only temporary-looking name left is the plant itself: the save's own temporary
            // is gone and the plant was not renamed.
            EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{planted});
        }
    }
}

// Names up to the file system's limit of 255 bytes can be saved and saved as: the temporary's
// name does not grow with the target's.
TEST(SaveTemporary, NamesAtTheLengthLimit) {
    for (const size_t length : {size_t{240}, size_t{250}, size_t{255}}) {
        SCOPED_TRACE(length);
        TempDir dir;
        // length - 4 letters plus .csv give a name of exactly `length` bytes; at 255 no suffix
        // fits at all, so a temporary named after the target could not be created.
        const std::string name = std::string(length - 4, 'n') + ".csv";
        const std::string path = dir.write(name, "a,b\n1,2\n");
        ASSERT_EQ(save_one_edit(path), "");
        EXPECT_EQ(read_file(path), "a,b\n1,3\n");
        const std::string other = (dir.path() / (std::string(length - 4, 'o') + ".csv")).string();
        ASSERT_EQ(save_one_edit(path, other), "");
        EXPECT_EQ(read_file(other), "a,b\n1,3\n");
        EXPECT_TRUE(temporaries_in(dir.path()).empty());
    }
}

// Root saving into a folder another user owns: that user's link at the old temporary name
// cannot make the save overwrite a root-only file.
TEST(SaveTemporary, AnotherUsersFolderCannotRedirectTheSave) {
    const testing::OtherUser other;
    if (!other.distinct()) GTEST_SKIP() << "another user can only be made by root (useradd)";
    TempDir dir;
    // 0711 lets the other user pass through the test folder without listing it; names inside their
    // own subfolder are theirs to control.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    const std::string victim = dir.write("root-only.txt", "PRECIOUS\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::filesystem::path shared = dir.path() / "theirs";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), other.uid(), static_cast<gid_t>(-1)), 0);
    const std::string path = (shared / "t.csv").string();
    // The other user writes the table and plants the link, as that user.
    ASSERT_EQ(other.run([&] {
        // Runs as the other user, so the table and the link beside it belong to them, and the link
        // points at a file only root can read.
        std::ofstream(path) << "a,b\n1,2\n";
        return ::symlink(victim.c_str(), (path + ".tarnix-tmp").c_str()) == 0 ? 0 : 1;
    }),
              0);
    // Root now saves the table inside the other user's folder; the save must succeed and the link
    // must still lead to an unchanged victim.
    ASSERT_EQ(save_one_edit(path), "");
    EXPECT_EQ(read_file(path), "a,b\n1,3\n");
    EXPECT_TRUE(
        testing::plant_untouched(Planted::Symlink, path + ".tarnix-tmp", victim, "PRECIOUS\n"));
}

}  // namespace
}  // namespace csv_core
