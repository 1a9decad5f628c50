// Scratch files in the cache directory: created private and locked, removed with their owner,
// and a crashed process's leftovers told from files another process still holds.

#include "cache_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_files.hpp"

namespace tarnix_tables {
namespace {

using csv_core::testing::TempDir;
namespace fs = std::filesystem;

// Sets both the access and modification times to a fixed second count far in the past, so the file
// counts as old to any age check; an ASSERT here returns only from this helper, not from the
// calling test.
void make_old(const std::string& path) {
    const timespec old[2] = {{.tv_sec = 1000000000, .tv_nsec = 0},
                             {.tv_sec = 1000000000, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

TEST(CacheFile, CreatedPrivateLockedAndRemovedWithItsOwner) {
    TempDir root;
    const std::string dir = (root.path() / "a" / "tarnix-tables").string();
    std::string path;
    {
        // The parent "a" does not exist yet, so create must make the missing directories; the
        // checks below expect mode 0700 on the folder and 0600 on the file.
        auto file = CacheFile::create(dir, "utf16-", ".csv");
        ASSERT_TRUE(file.ok()) << file.error().message;
        path = file.value().path();
        EXPECT_TRUE(path.starts_with(dir + "/utf16-") && path.ends_with(".csv")) << path;
        EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        const uint8_t bytes[] = {'a', ',', 'b', '\n'};
        ASSERT_TRUE(file.value().append(bytes, sizeof bytes).ok());
        // The four appended bytes are on disk at once, before the object is destroyed.
        EXPECT_EQ(fs::file_size(path), 4u);
        // Held: another open file cannot take the lock, so no cleanup removes it.
        make_old(path);
        // Even an old file stays while its CacheFile is alive.
        remove_stale_cache_files(dir, "utf16-");
        EXPECT_TRUE(fs::exists(path));
    }
    // Leaving the scope destroys the CacheFile, and that removes its file.
    EXPECT_FALSE(fs::exists(path));
}

TEST(CacheFile, StaleFilesGoOthersStay) {
    TempDir root;
    const std::string dir = root.path().string();
    struct Case {
        const char* name;
        bool old;
        bool stays;
    };
    // A file goes only when it has the prefix and is old; a new prefixed file or an old file
    // without the prefix stays.
    const Case cases[] = {
        {"utf16-left.csv", true, false},  // a crash's leftover
        {"utf16-new.csv", false, true},   // may be a file being made this moment
        {"other-old.csv", true, true},    // not ours
    };
    for (const Case& c : cases) {
        const std::string path = root.write(c.name, "x");
        if (c.old) make_old(path);
    }
    remove_stale_cache_files(dir, "utf16-");
    for (const Case& c : cases) EXPECT_EQ(fs::exists(root.path() / c.name), c.stays) << c.name;
    // A directory that does not exist must neither throw nor crash; there is no result to check.
    remove_stale_cache_files((root.path() / "missing").string(), "utf16-");  // no directory
}

TEST(CacheFile, DirectoryFromTheEnvironment) {
    // The values are kept so that both variables can be restored, since setenv changes them for
    // the whole process and for later tests.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_xdg = xdg ? xdg : "";
    const std::string saved_home = home ? home : "";
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // An absolute XDG_CACHE_HOME wins; a relative one is ignored in favour of HOME/.cache; with
    // neither set, the result is empty.
    const Case cases[] = {
        {"/c", "/h", "/c/tarnix-tables"},
        {"relative", "/h", "/h/.cache/tarnix-tables"},
        {nullptr, "/h", "/h/.cache/tarnix-tables"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        c.xdg ? ::setenv("XDG_CACHE_HOME", c.xdg, 1) : ::unsetenv("XDG_CACHE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(cache_directory(), c.expected);
    }
    xdg ? ::setenv("XDG_CACHE_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
    // An empty directory path, as cache_directory gives when no variable is usable, must make
    // create fail.
    EXPECT_FALSE(CacheFile::create("", "utf16-", ".csv").ok());
}

}  // namespace
}  // namespace tarnix_tables
