#pragma once
// Helpers for tests: a temporary directory removed at the end of the test, and byte helpers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace csv_core::testing {

// A fresh directory under the system's temporary directory, removed with its contents on
// destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to a file named `name` in the directory and returns its path.
    std::string write(const std::string& name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

std::vector<uint8_t> to_bytes(std::string_view text);

// Names in `dir` that end like the temporary files saves and exports write (".tarnix-tmp"),
// sorted: what a finished or failed write must not leave behind.
std::vector<std::string> temporaries_in(const std::filesystem::path& dir);

// What someone else can leave at the name a temporary file could have: a symbolic link to a
// file of theirs, a hard link to it, or a directory holding a copy of it.
enum class Planted { Symlink, HardLink, Directory };
const char* planted_name(Planted kind);
// Leaves `kind` at `at`, naming or holding `victim`.
void plant(Planted kind, const std::filesystem::path& at, const std::filesystem::path& victim);
// Whether `at` is still exactly what plant() left there, and `victim` still holds `contents`.
bool plant_untouched(Planted kind, const std::filesystem::path& at,
                     const std::filesystem::path& victim, const std::string& contents);
// Every byte of the file at `path`; empty when it cannot be read.
std::string read_file(const std::string& path);
// Entries of the directory `dir`; 0 when it does not exist.
size_t files_in(const std::filesystem::path& dir);

// Sets an environment variable, or unsets it with null, for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Number of threads of this process (from /proc/self/task).
size_t thread_count();
// Whether a thread of this process has the name `name`.
bool thread_named(const std::string& name);

// The thread count to come back to: taken after one thread has come and gone, since some runtimes
// (the sanitizers) start a helper thread of their own at the first thread creation.
size_t thread_baseline();

// Waits up to a few seconds for the process to be back to `threads` threads.
bool threads_settle_to(size_t threads);

// Polls `done` every millisecond until it holds, for at most 20 s (far beyond what a loaded machine
// needs); returns its last answer. Tests wait for a state this way rather than sleeping and hoping.
bool wait_until(const std::function<bool()>& done);

}  // namespace csv_core::testing
