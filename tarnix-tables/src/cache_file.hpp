#pragma once
// Private scratch files in the user's cache directory ($XDG_CACHE_HOME, else ~/.cache, then
// "tarnix-tables"), such as the UTF-8 copy of a UTF-16 file. Each file is created readable by its
// owner only and holds an exclusive lock for as long as it is open, so a file whose lock can be
// taken was left by a process that ended without removing it.

#include <cstdint>
#include <string>

#include "csv_core/result.hpp"

namespace tarnix_tables {

// The directory scratch files go to (not created); empty when neither variable gives one.
std::string cache_directory();

// Free bytes for an unprivileged user on the file system holding `directory`, or its nearest
// existing parent.
csv_core::Result<uint64_t> free_space(const std::string& directory);

// Removes the scratch files named with `prefix` in `directory` that no open file holds any more.
void remove_stale_cache_files(const std::string& directory, const std::string& prefix);

// A new scratch file, locked and open for writing; removed when this object goes.
class CacheFile {
  public:
    // Creates `directory` (owner only) if needed and a file "<prefix>XXXXXX<suffix>" in it.
    static csv_core::Result<CacheFile> create(const std::string& directory,
                                              const std::string& prefix, const std::string& suffix);

    CacheFile(CacheFile&& other) noexcept;
    CacheFile& operator=(CacheFile&& other) noexcept;
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;
    ~CacheFile();

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // Appends all of `bytes`, retrying short writes.
    csv_core::Status append(const uint8_t* bytes, uint64_t length);

  private:
    CacheFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    void release() noexcept;

    std::string path_;
    int fd_ = -1;
};

}  // namespace tarnix_tables
