#pragma once
// Private scratch files in the user's cache directory ($XDG_CACHE_HOME, else ~/.cache, then
// "tarnix-tables"), such as the UTF-8 copy of a UTF-16 file.
//
// The directory is only used when it is a real directory of this user that nobody else may write
// to: anyone who could add, rename or link files in it could make a copy land elsewhere or change
// what a table reads. Every file is made and removed relative to the directory's descriptor, and
// read back through the descriptor that wrote it, never by name.
//
// Each file is created readable by its owner only and holds an exclusive lock for as long as it
// is open, so a file whose lock can be taken was left by a process that ended without removing
// it. Between its creation and its lock a file is unlocked: creators hold the directory's lock
// shared for that moment, and the removal of leftovers holds it exclusively.

#include <cstdint>
#include <string>

#include "csv_core/result.hpp"

namespace csv_core {

// The directory scratch files go to (not created); empty when neither variable gives one.
std::string cache_directory();

// The cache directory, open and checked; closed when this object goes.
class CacheDirectory {
  public:
    // Opens `path` (cache_directory()), first creating it (owner only) and its missing parents
    // when it does not exist. Refused, with a French message naming it, when `path` is empty or
    // is not a directory of this user that no one else may write to (a symbolic link is refused
    // whatever it points to).
    static Result<CacheDirectory> open(const std::string& path);

    CacheDirectory(CacheDirectory&& other) noexcept;
    CacheDirectory& operator=(CacheDirectory&& other) noexcept;
    CacheDirectory(const CacheDirectory&) = delete;
    CacheDirectory& operator=(const CacheDirectory&) = delete;
    ~CacheDirectory();

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Free bytes for an unprivileged user on the directory's file system.
    Result<uint64_t> free_space() const;
    // Removes the files named with `prefix` that no open file holds any more, whatever their
    // age: the lock, not the clock, tells whether their writer lives.
    void remove_stale(const std::string& prefix) const;

  private:
    CacheDirectory(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_ = -1;
};

// A new scratch file, locked and open for reading and writing; removed when this object goes.
class CacheFile {
  public:
    // Creates a file "<prefix>XXXXXX<suffix>" (X: random letters and digits) in `directory`.
    static Result<CacheFile> create(const CacheDirectory& directory, const std::string& prefix,
                                    const std::string& suffix);

    CacheFile(CacheFile&& other) noexcept;
    CacheFile& operator=(CacheFile&& other) noexcept;
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;
    ~CacheFile();

    // For messages and tests: what the file is named now (the file is never opened by it).
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Appends all of `bytes`, retrying short writes; the error names the cache directory.
    Status append(const uint8_t* bytes, uint64_t length);
    // Cuts the file to `length` bytes.
    Status truncate(uint64_t length);

  private:
    CacheFile(std::string path, std::string name, int directory_fd, int fd)
        : path_(std::move(path)), name_(std::move(name)), directory_fd_(directory_fd), fd_(fd) {}
    void release() noexcept;

    std::string path_;
    std::string name_;
    int directory_fd_ = -1;  // our own descriptor of the directory, for the removal
    int fd_ = -1;
};

}  // namespace csv_core
