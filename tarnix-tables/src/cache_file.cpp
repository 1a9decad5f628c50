/*
 * Keeps scratch files in a per-user cache directory. cache_directory picks the directory,
 * make_directories builds it, and CacheFile::create makes a uniquely named file there. create then
 * takes an exclusive flock on the file and holds the descriptor until release unlinks and closes
 * it. That lock is the signal shared between processes: remove_stale_cache_files deletes only
 * files whose lock it can take. free_space measures the room on the file system, climbing to the
 * nearest existing parent so it works before the directory exists.
 */
#include "cache_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

namespace tarnix_tables {
namespace {

constexpr const char* kSubdirectory = "/tarnix-tables";

std::string absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // Unset or relative values count as absent, so a relative XDG_CACHE_HOME falls back to HOME.
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

// Creates `path` and its missing parents; the last one readable by its owner only.
csv_core::Status make_directories(const std::string& path) {
    // The search starts at index 1 so the leading slash of an absolute path does not yield an
    // empty first part; for "/a/b" the parts are "/a", then "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // Only the last component gets 0700, and parents get 0755. EEXIST is accepted, so
        // directories that already exist keep their own mode.
        const mode_t mode = slash == std::string::npos ? 0700 : 0755;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return csv_core::IoError::from_errno(errno, part);
        if (slash == std::string::npos) return csv_core::Ok{};
    }
}

}  // namespace

std::string cache_directory() {
    std::string base = absolute_variable("XDG_CACHE_HOME");
    if (base.empty()) {
        const std::string home = absolute_variable("HOME");
        if (home.empty()) return {};
        // Example with HOME=/home/u and no XDG_CACHE_HOME: the result is
        // "/home/u/.cache/tarnix-tables".
        base = home + "/.cache";
    }
    return base + kSubdirectory;
}

csv_core::Result<uint64_t> free_space(const std::string& directory) {
    std::string at = directory;
    struct statvfs fs {};
    // On ENOENT the path is replaced by its parent and retried: "/c/x/y" becomes "/c/x", then
    // "/c", then "/". Any other error, or a failure on "/" itself, is returned.
    while (::statvfs(at.c_str(), &fs) != 0) {
        if (errno != ENOENT || at.size() <= 1) return csv_core::IoError::from_errno(errno, at);
        const size_t slash = at.find_last_of('/');
        at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
    }
    // f_bavail counts the blocks usable without privilege, measured in units of f_frsize.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

void remove_stale_cache_files(const std::string& directory, const std::string& prefix) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    // Names are gathered first and the directory is closed before any unlink, so no entries are
    // removed while readdir walks them.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix)) names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        // O_NOFOLLOW makes a symlink carrying the prefix fail to open and be skipped. O_NONBLOCK
        // keeps the open from waiting on a special file.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A file made this very moment may not hold its lock yet: leave it to the next start.
        struct stat st {};
        // A failed fstat also counts as recent. Example: mtime 1000 and now 1030 gives 1060 >
        // 1030, so the file stays.
        const bool recent = ::fstat(fd, &st) != 0 || st.st_mtime + 60 > ::time(nullptr);
        // Taking the lock proves no open file holds it; the unlink happens under it, so a file
        // made in between by another process cannot be the one removed.
        if (!recent && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
}

csv_core::Result<CacheFile> CacheFile::create(const std::string& directory,
                                              const std::string& prefix,
                                              const std::string& suffix) {
    // Empty is what cache_directory returns when neither variable gives a directory.
    if (directory.empty()) {
        return csv_core::IoError{.message = "aucun dossier de cache (HOME absent)",
                                 .kind = csv_core::ErrorKind::InvalidInput};
    }
    if (const csv_core::Status made = make_directories(directory); !made.ok()) {
        return made.error();
    }
    // mkostemps replaces the six X's just before the suffix, whose length it is told, and writes
    // the chosen name back into path.
    std::string path = directory + "/" + prefix + "XXXXXX" + suffix;
    const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return csv_core::IoError::from_errno(errno, directory);
    // The object owns the fd before the lock is tried, so if flock fails its destructor unlinks
    // and closes the new file.
    CacheFile file(std::move(path), fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return csv_core::IoError::from_errno(errno);
    return file;
}

// other's fd_ becomes -1, so its destructor does nothing.
CacheFile::CacheFile(CacheFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

CacheFile& CacheFile::operator=(CacheFile&& other) noexcept {
    if (this != &other) {
        // This object's own file is dropped first, which unlinks and closes it.
        release();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

CacheFile::~CacheFile() {
    release();
}

void CacheFile::release() noexcept {
    // -1 marks a moved-from or already released object.
    if (fd_ < 0) return;
    // Unlinked while still locked, for the same reason as in remove_stale_cache_files.
    ::unlink(path_.c_str());
    ::close(fd_);
    // Resetting fd_ makes a later release or the destructor a no-op.
    fd_ = -1;
}

csv_core::Status CacheFile::append(const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        // write may take fewer bytes than asked. The pointer and count then advance by n, and the
        // rest goes out on the next pass. EINTR is retried without advancing.
        const ssize_t n = ::write(fd_, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return csv_core::IoError::from_errno(errno, path_);
        }
        bytes += n;
        length -= static_cast<uint64_t>(n);
    }
    return csv_core::Ok{};
}

}  // namespace tarnix_tables
