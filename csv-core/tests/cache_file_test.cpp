// The cache directory and its scratch files: the directory made owner only and refused unless it
// is the user's own and closed to others, files created private and locked and removed with
// their owner, and the leftovers of processes that ended told from files a live one holds.

#include "csv_core/cache_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "test_files.hpp"

namespace csv_core {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Sets both the access and the modification time of the path to the same fixed instant, without
// following a final symbolic link, so a cleanup sees the file as old. An ASSERT failure returns
// only from this helper, so the calling test goes on.
void make_old(const std::string& path) {
    const timespec old[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                             {.tv_sec = 1000000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

// Another process that holds the lock of a file, as a live table holds its copy's, until it is
// told to end.
class LockHolder {
  public:
    // Forks a child that opens the path read-only and tries a non-blocking exclusive flock, then
    // sends back 'y' or 'n' on the ready pipe and blocks on the done pipe. Because the parent
    // waits for that answer, the lock is held, or known to have failed, by the time the
    // constructor returns.
    explicit LockHolder(const std::string& path) {
        int ready[2];
        int done[2];
        // If either pipe cannot be made, no child is forked and locked() stays false, which the
        // callers' ASSERT turns into a failure.
        if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_NB makes the attempt fail at once, with the answer 'n', when another descriptor
            // already holds the lock, instead of waiting for it.
            const char answer = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            char byte = 0;
            (void)::read(done[0], &byte, 1);  // returns when the parent closes its end
            csv_core::testing::end_child(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        char answer = 0;
        // Only a child that was forked and answered 'y' counts as holding the lock; a child that
        // ended without writing gives a read of 0 bytes and counts as not locked.
        locked_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        // Keeping the write end of done open is what keeps the child, and with it the lock, alive.
        done_ = done[1];
    }
    // Closing done gives the child end-of-file, so it ends and its lock goes with it; waitpid then
    // reaps it, so the file is free once the destructor returns.
    ~LockHolder() {
        if (done_ >= 0) ::close(done_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    // A copy would close the same descriptor and wait on the same child a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool locked() const { return locked_; }

  private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool locked_ = false;
};

TEST(CacheFile, MadeOwnerOnlyPrivateLockedAndRemovedWithItsOwner) {
    TempDir root;
    // The intermediate "a" does not exist yet, so open has to create the missing parents as well.
    const std::string dir = (root.path() / "a" / "tarnix-tables").string();
    // umask returns the previous mask, which is restored right after the call so later code keeps
    // its usual mask.
    const mode_t umask_before = ::umask(0);  // even a umask that leaves everything open
    auto cache = CacheDirectory::open(dir);
    ::umask(umask_before);
    ASSERT_TRUE(cache.ok()) << cache.error().message;
    // Exactly 0700 despite a zero umask, so the mode does not follow the umask.
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
    std::string path;
    {
        // The generated name starts with the prefix and ends with the suffix, as the next check
        // shows.
        auto file = CacheFile::create(cache.value(), "utf16-", ".csv");
        ASSERT_TRUE(file.ok()) << file.error().message;
        path = file.value().path();
        EXPECT_TRUE(path.starts_with(dir + "/utf16-") && path.ends_with(".csv")) << path;
        // 0600 even under the zero umask that was in force when the directory was made.
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        const uint8_t bytes[] = {'a', ',', 'b', '\n'};
        ASSERT_TRUE(file.value().append(bytes, sizeof bytes).ok());
        EXPECT_EQ(fs::file_size(path), 4u);
        // The 4 bytes a,b\n are cut to the first two, a and the comma.
        ASSERT_TRUE(file.value().truncate(2).ok());
        EXPECT_EQ(fs::file_size(path), 2u);
        // Held: another open file cannot take the lock, so no cleanup removes it, old or not.
        make_old(path);
        // The prefix matches this file and its time has just been set to old, so only its lock
        // keeps it in place.
        cache.value().remove_stale("utf16-");
        EXPECT_TRUE(fs::exists(path));
    }
    // Leaving the scope destroys the CacheFile, and its file is removed with it.
    EXPECT_FALSE(fs::exists(path));
    // Opened again as it stands.
    EXPECT_TRUE(CacheDirectory::open(dir).ok());
}

TEST(CacheFile, AFileRenamedOverTheCopysNameIsNotRemovedWithIt) {
    TempDir root;
    auto cache = CacheDirectory::open((root.path() / "tarnix-tables").string());
    ASSERT_TRUE(cache.ok()) << cache.error().message;
    auto file = CacheFile::create(cache.value(), "utf16-", ".csv");
    ASSERT_TRUE(file.ok());
    const std::string path = file.value().path();
    const std::string other = root.write("other.csv", "not yours\n");
    // The rename replaces the copy's directory entry with another file, so the path now names a
    // file the CacheFile did not create.
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    { const CacheFile gone = std::move(file).value(); }
    EXPECT_EQ(csv_core::testing::read_file(path), "not yours\n");
}

TEST(CacheFile, TheDirectoryIsRefusedUnlessItIsTheUsersOwnAndClosedToOthers) {
    TempDir root;
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string plain_file = root.write("plain", "x");
    // make builds the rejected path inside a fresh folder for the case, and expected is a fragment
    // the error message must contain.
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> make;  // returns the directory to open
        const char* expected;
    };
    const Case cases[] = {
        {"a link to a directory",
         [&](const fs::path& at) {
             fs::create_directory_symlink(elsewhere, at / "tarnix-tables");
             return (at / "tarnix-tables").string();
         },
         "est un lien symbolique"},
        {"open to everyone",
         [](const fs::path& at) {
             fs::create_directories(at / "tarnix-tables");
             fs::permissions(at / "tarnix-tables", fs::perms::all);
             return (at / "tarnix-tables").string();
         },
         "peut être modifié par d'autres utilisateurs (droits 0777)"},
        {"open to its group",
         [](const fs::path& at) {
             fs::create_directories(at / "tarnix-tables");
             fs::permissions(at / "tarnix-tables", fs::perms::owner_all | fs::perms::group_all);
             return (at / "tarnix-tables").string();
         },
         "(droits 0770)"},
        {"owned by someone else",
         [](const fs::path& at) {
             fs::create_directories(at / "tarnix-tables");
             // Only root can give the directory to another uid; other users skip this case in the
             // loop, since their directory would be their own.
             if (::geteuid() == 0) (void)::chown((at / "tarnix-tables").c_str(), 54321, 54321);
             return (at / "tarnix-tables").string();
         },
         "appartient à un autre utilisateur (uid 54321)"},
        {"a file", [&](const fs::path&) { return plain_file; }, "n'est pas un dossier"},
        {"under a file", [&](const fs::path&) { return plain_file + "/tarnix-tables"; },
         "ne peut être créé, car "},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (std::string(c.name) == "owned by someone else" && ::geteuid() != 0) continue;
        // Folders are numbered only among the cases that run, so case0 is the link and case1 the
        // directory open to everyone, which the checks after the loop inspect.
        const fs::path at = root.path() / ("case" + std::to_string(n++));
        fs::create_directories(at);
        const std::string dir = c.make(at);
        const auto before = fs::status(dir).permissions();
        const auto opened = CacheDirectory::open(dir);
        ASSERT_FALSE(opened.ok()) << c.name;
        const std::string& message = opened.error().message;
        EXPECT_NE(message.find(dir), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
        // A refused directory keeps its mode: open does not chmod it into shape.
        EXPECT_EQ(fs::status(dir).permissions(), before) << c.name;
    }
    // The link itself stays a link, and the check after this one shows nothing was created in its
    // target.
    EXPECT_EQ(fs::symlink_status(root.path() / "case0" / "tarnix-tables").type(),
              fs::file_type::symlink);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(csv_core::testing::read_file(plain_file), "x");
    // The directory open to everyone got no scratch files.
    EXPECT_EQ(testing::files_in(root.path() / "case1" / "tarnix-tables"), 0u);

    // An empty path means no cache directory could be found, and the message names XDG_CACHE_HOME.
    const auto none = CacheDirectory::open("");
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().message.find("XDG_CACHE_HOME"), std::string::npos);
}

TEST(CacheFile, FilesNoLiveProcessHoldsGoWhateverTheirAge) {
    TempDir root;
    auto cache = CacheDirectory::open((root.path() / "tarnix-tables").string());
    ASSERT_TRUE(cache.ok());
    const fs::path dir = cache.value().path();
    struct Case {
        const char* name;
        bool old;
        // stays is the expected result of the first cleanup.
        bool held;  // by another live process
        bool stays;
    };
    const Case cases[] = {
        {"utf16-left.csv", true, false, false},  // an old crash's leftover
        {"utf16-new.csv", false, false, false},  // a crash a moment ago
        {"utf16-held.csv", true, true, true},    // another process's copy in use
        {"other-old.csv", true, false, true},    // not ours
    };
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        // The files are written directly rather than through CacheFile, so no lock in this process
        // keeps them.
        std::ofstream(path) << "x";
        if (c.old) make_old(path);
        if (c.held) {
            holders.push_back(std::make_unique<LockHolder>(path));
            // If the holder failed to lock, the held case would test nothing.
            ASSERT_TRUE(holders.back()->locked());
        }
    }
    // Only names with the prefix are candidates, and age does not decide: the unheld new file is
    // removed too.
    cache.value().remove_stale("utf16-");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.stays) << c.name;
    // Destroying the holders ends their processes and drops their locks.
    holders.clear();  // the holder ends: its file is a leftover now
    cache.value().remove_stale("utf16-");
    EXPECT_FALSE(fs::exists(dir / "utf16-held.csv"));
}

// A file between its creation and its lock is not taken for a leftover, however the removals of
// other threads fall.
TEST(CacheFile, AFileBeingMadeIsNeverTakenForALeftover) {
    TempDir root;
    auto cache = CacheDirectory::open((root.path() / "tarnix-tables").string());
    ASSERT_TRUE(cache.ok());
    std::atomic<bool> done{false};
    // A second CacheDirectory on the same path sweeps without pause on another thread, to hit the
    // gap between a file's creation and its lock.
    std::thread cleaner([&] {
        auto own = CacheDirectory::open(cache.value().path());
        while (own.ok() && !done.load()) own.value().remove_stale("utf16-");
    });
    int lost = 0;
    for (int i = 0; i < 2000; ++i) {
        auto file = CacheFile::create(cache.value(), "utf16-", ".csv");
        ASSERT_TRUE(file.ok()) << file.error().message;
        // A file swept up in that gap would be missing although create succeeded.
        if (!fs::exists(file.value().path())) ++lost;
    }
    done = true;
    cleaner.join();
    EXPECT_EQ(lost, 0);
    // Each file was removed by its own destructor at the end of its iteration, and the sweeper
    // left nothing behind.
    EXPECT_EQ(testing::files_in(cache.value().path()), 0u);
}

TEST(CacheFile, DirectoryFromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // XDG_CACHE_HOME is used only when it is absolute: a relative value falls back to HOME/.cache
    // just as an unset one does, and with neither variable set the result is empty.
    const Case cases[] = {
        {"/c", "/h", "/c/tarnix-tables"},
        {"relative", "/h", "/h/.cache/tarnix-tables"},
        {nullptr, "/h", "/h/.cache/tarnix-tables"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        const testing::ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        const testing::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(cache_directory(), c.expected);
    }
}

}  // namespace
}  // namespace csv_core
