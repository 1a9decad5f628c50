// The cache folder through the C header: refused, with a French message naming it, unless it is
// a real directory of the user closed to others (links, open folders, another user's folder, no
// folder at all); the UTF-16 copy read through the descriptor that wrote it whatever its name
// comes to name; the copies of a process that crashed removed at the next open that makes one,
// those of a live process kept.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache_test_support.hpp"
#include "child_process.hpp"
#include "ffi_test_support.hpp"
#include "other_user.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

extern char** environ;

namespace {

using csv_core::testing::read_file;
using csv_core::testing::TempDir;
using tarnix_test::cjk_table;
using tarnix_test::files_in;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::utf16_file;
namespace fs = std::filesystem;

constexpr const char* kHoldVariable = "TARNIX_TEST_HOLD_TABLE";

// This program run as TableHolder's other process: opens the file, writes its row count and first
// rows once indexed, holds the table until its input closes, then writes them again.
[[noreturn]] void hold_table(const char* path) {
    TarnixTable* t = tarnix_table_open(path);
    if (t == nullptr) {
        std::printf("refused %s\n", take(tarnix_table_open_error()).c_str());
        std::fflush(stdout);
        csv_core::testing::end_child(2);
    }
    const auto say = [&] {
        std::printf("%lld %s\n", static_cast<long long>(tarnix_csv_row_count(t)),
                    take(tarnix_csv_rows(t, 0, 2)).c_str());
        std::fflush(stdout);
    };
    tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1);
    say();
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    say();
    tarnix_csv_free(t);
    csv_core::testing::end_child(0);
}

const bool kHolder = [] {
    if (const char* path = std::getenv(kHoldVariable)) hold_table(path);
    return false;
}();

// Another process of this program holding a table open over `path`, as a second window would.
class TableHolder {
  public:
    explicit TableHolder(const std::string& path) {
        std::vector<std::string> variables;
        for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
        variables.push_back(std::string(kHoldVariable) + "=" + path);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        char name[] = "table-holder";
        char* argv[] = {name, nullptr};
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execve("/proc/self/exe", argv, envp.data());
            csv_core::testing::end_child(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~TableHolder() { crash(); }
    TableHolder(const TableHolder&) = delete;
    TableHolder& operator=(const TableHolder&) = delete;

    // The next line the holder writes (without its end), empty when it wrote none.
    std::string line() const {
        std::string text;
        char c = 0;
        while (::read(output_, &c, 1) == 1 && c != '\n') text += c;
        return text;
    }
    // Ends the holder as a crash would: no table freed, no file removed.
    void crash() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    // Lets the holder free its table and end; its last line.
    std::string finish() {
        ::close(std::exchange(input_, -1));
        std::string last = line();
        wait();
        return last;
    }

  private:
    void wait() {
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        if (input_ >= 0) ::close(std::exchange(input_, -1));
        if (output_ >= 0) ::close(std::exchange(output_, -1));
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

bool indexed(TarnixTable* t) {
    return tarnix_test::wait_final([&] { return tarnix_csv_index_complete(t); }, 1) == 1;
}

class CacheFolder : public ::testing::Test {
  protected:
    fs::path copies() const { return cache_root_.path() / "tarnix-tables"; }
    std::string utf16(const std::string& name, size_t rows = 3) const {
        return dir_.write(name, utf16_file(cjk_table(rows, 40), false));
    }

    TempDir dir_;
    TempDir cache_root_;
    tarnix_test::ScopedEnv xdg_{"XDG_CACHE_HOME", cache_root_.path().c_str()};
};

TEST_F(CacheFolder, RefusedWithAFrenchMessageNamingItUnlessTheUsersOwnAndClosed) {
    const fs::path root = cache_root_.path();
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string plain_file = cache_root_.write("f", "not a folder");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::optional<std::string> xdg;  // none: unset, as HOME is then
        std::string expected;
    };
    const Case cases[] = {
        {"a link", [&] { fs::create_directory_symlink(elsewhere, root / "l" / "tarnix-tables"); },
         (root / "l").string(),
         "le dossier de cache " + (root / "l" / "tarnix-tables").string() +
             " est un lien symbolique et n'est donc pas utilisé"},
        {"open to all",
         [&] {
             fs::create_directories(root / "o" / "tarnix-tables");
             fs::permissions(root / "o" / "tarnix-tables", fs::perms::all);
         },
         (root / "o").string(),
         "le dossier de cache " + (root / "o" / "tarnix-tables").string() +
             " peut être modifié par d'autres utilisateurs (droits 0777) et n'est donc pas "
             "utilisé"},
        {"XDG_CACHE_HOME naming a file", [] {}, plain_file,
         "le dossier de cache " + plain_file + "/tarnix-tables ne peut être créé, car " +
             plain_file + " n'est pas un dossier"},
        {"no HOME", [] {}, std::nullopt,
         "aucun dossier de cache, car ni XDG_CACHE_HOME ni HOME ne donne de chemin absolu"},
    };
    const std::string file = utf16("w.txt");
    const std::string csv = dir_.write("plain.csv", "a,b\n1,2\n");
    for (const Case& c : cases) {
        fs::create_directories(root / "l");
        c.prepare();
        const tarnix_test::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg ? c.xdg->c_str() : nullptr);
        const tarnix_test::ScopedEnv home("HOME", c.xdg ? std::getenv("HOME") : nullptr);
        EXPECT_EQ(tarnix_table_open(file.c_str()), nullptr) << c.name;
        EXPECT_EQ(take(tarnix_table_open_error()), c.expected) << c.name;
        // A file that needs no copy opens as before.
        const Handle t(tarnix_table_open(csv.c_str()));
        EXPECT_NE(t.table, nullptr) << c.name;
    }
    // Nothing written anywhere, nothing changed.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(fs::symlink_status(root / "l" / "tarnix-tables").type(), fs::file_type::symlink);
    EXPECT_TRUE(fs::is_empty(root / "o" / "tarnix-tables"));
    EXPECT_EQ(fs::status(root / "o" / "tarnix-tables").permissions(), fs::perms::all);
    EXPECT_EQ(read_file(plain_file), "not a folder");
}

TEST_F(CacheFolder, AFolderAnotherUserMadeFirstInASharedPlaceIsRefused) {
    const csv_core::testing::OtherUser other;
    if (!other.distinct()) GTEST_SKIP() << "another user can only be made by root (useradd)";
    const fs::path shared = cache_root_.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all);
    const std::string file = utf16("w.txt");
    for (const mode_t mode : {mode_t{0777}, mode_t{0755}, mode_t{0700}}) {
        const fs::path folder = shared / "tarnix-tables";
        // The other user is first to make the folder, as it sees fit.
        ASSERT_EQ(other.run([&] {
            return ::mkdir(folder.c_str(), mode) == 0 && ::chmod(folder.c_str(), mode) == 0 ? 0 : 1;
        }),
                  0);
        const tarnix_test::ScopedEnv xdg("XDG_CACHE_HOME", shared.c_str());
        EXPECT_EQ(tarnix_table_open(file.c_str()), nullptr);
        EXPECT_EQ(take(tarnix_table_open_error()), "le dossier de cache " + folder.string() +
                                                       " appartient à un autre utilisateur (uid " +
                                                       std::to_string(other.uid()) +
                                                       ") et n'est donc pas utilisé");
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other.uid());
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_TRUE(fs::is_empty(folder));
        ASSERT_EQ(other.run([&] { return ::rmdir(folder.c_str()) == 0 ? 0 : 1; }), 0);
    }
}

// Whatever comes to sit at the copy's name while it is written, the table reads what it wrote.
TEST_F(CacheFolder, TheCopyIsReadThroughTheDescriptorThatWroteIt) {
    const std::u16string text = cjk_table(60000, 40);
    const std::string path = dir_.write("w.txt", utf16_file(text, false));
    const std::string original = read_file(path);
    const Handle twin(tarnix_table_open(dir_.write("w.csv", tarnix_test::utf8(text)).c_str()));
    ASSERT_TRUE(indexed(twin));
    const std::string planted = dir_.write("planted.csv", "x,y\nplanted,rows\n");

    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr) << take(tarnix_table_open_error());
    ASSERT_EQ(files_in(copies()), 1u);
    const fs::path copy = fs::directory_iterator(copies())->path();
    ASSERT_EQ(::rename(planted.c_str(), copy.c_str()), 0);

    ASSERT_TRUE(indexed(t));
    EXPECT_EQ(tarnix_csv_row_count(t), 60000);
    EXPECT_EQ(take(tarnix_csv_headers(t)), take(tarnix_csv_headers(twin)));
    EXPECT_EQ(take(tarnix_csv_rows(t, 59990, 10)), take(tarnix_csv_rows(twin, 59990, 10)));
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
    EXPECT_EQ(tarnix_csv_source_error(t), nullptr);
    tarnix_csv_free(std::exchange(t.table, nullptr));
    // The planted file is not the table's to remove.
    EXPECT_EQ(read_file(copy.string()), "x,y\nplanted,rows\n");
    EXPECT_EQ(read_file(path), original);
}

// A run that crashed left its copy; the next open that makes a copy, a moment later, removes it
// first, so that a cache with room for one copy takes the new one.
TEST_F(CacheFolder, ACrashedRunsCopyGoesAtTheNextOpenThatMakesOne) {
    const size_t rows = (uint64_t{1} << 20) * 2 / 3 / 92;  // a copy of about 1 MiB
    const std::string file = utf16("w.txt", rows);
    const uint64_t copy_size = fs::file_size(file) * 3 / 2;
    // With root, a cache that holds the new copy but not the leftover too.
    const fs::path small = cache_root_.path() / "small";
    const tarnix_test::Tmpfs tmpfs(small, copy_size * 8 / 5);
    const fs::path cache_home = tmpfs.mounted() ? small : cache_root_.path();
    const tarnix_test::ScopedEnv xdg("XDG_CACHE_HOME", cache_home.c_str());
    const fs::path folder = cache_home / "tarnix-tables";
    if (!tmpfs.mounted()) std::printf("(no small file system without root: room not checked)\n");

    // This process has opened a copy before: the removal is not once per process.
    { const Handle earlier(tarnix_table_open(utf16("earlier.txt").c_str())); }

    std::string first_rows;
    {
        const Handle twin(
            tarnix_table_open(dir_.write("w.csv", tarnix_test::utf8(cjk_table(rows, 40))).c_str()));
        first_rows = take(tarnix_csv_rows(twin, 0, 2));
    }
    TableHolder crashing(file);
    ASSERT_EQ(crashing.line(), std::to_string(rows) + " " + first_rows);
    ASSERT_EQ(files_in(folder), 1u);
    const fs::path leftover = fs::directory_iterator(folder)->path();
    crashing.crash();
    ASSERT_TRUE(fs::exists(leftover));
    if (tmpfs.mounted()) {
        ASSERT_LT(tarnix_test::free_bytes(small), copy_size);
    }

    {
        const Handle again(tarnix_table_open(file.c_str()));
        ASSERT_NE(again.table, nullptr) << take(tarnix_table_open_error());
        EXPECT_FALSE(fs::exists(leftover));
        ASSERT_TRUE(indexed(again));
        EXPECT_EQ(tarnix_csv_row_count(again), static_cast<int64_t>(rows));
        EXPECT_EQ(tarnix_csv_source_error(again), nullptr);
    }
    EXPECT_EQ(files_in(folder), 0u);
}

TEST_F(CacheFolder, TheCopyOfALiveProcessStaysAndReadsOn) {
    const std::string file = utf16("w.txt", 50);
    TableHolder live(file);
    const std::string before = live.line();
    ASSERT_TRUE(before.starts_with("50 [[")) << before;
    ASSERT_EQ(files_in(copies()), 1u);
    const fs::path held = fs::directory_iterator(copies())->path();

    // Old or new, a copy whose lock is held stays.
    const timespec old[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                             {.tv_sec = 1000000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, held.c_str(), old, 0), 0);
    {
        const Handle mine(tarnix_table_open(utf16("other.txt").c_str()));
        ASSERT_NE(mine.table, nullptr);
        EXPECT_TRUE(fs::exists(held));
        EXPECT_EQ(files_in(copies()), 2u);
    }
    EXPECT_EQ(live.finish(), before);
    EXPECT_EQ(files_in(copies()), 0u);
}

}  // namespace
