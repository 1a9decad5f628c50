#include "csv_core/cache_file.hpp"
#include "csv_core/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace csv_core {
namespace {

constexpr const char* kSubdirectory = "/tarnix-tables";

std::string absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

IoError refusal(std::string message) {
    return IoError{.message = std::move(message), .kind = ErrorKind::InvalidInput};
}

int flock_retrying(int fd, int operation) {
    int rc = 0;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The first part of `path` that exists and is not a directory, or empty.
std::string first_non_directory(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return part;
        if (slash == std::string::npos) return {};
    }
}

std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Creates `path` and its missing parents: the parents as a user's folders are (0755), `path`
// itself owner only. Sets `created` when `path` was made here.
Status make_directories(const std::string& path, bool& created) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        const bool last = slash == std::string::npos;
        if (::mkdir(part.c_str(), last ? 0700 : 0755) == 0) {
            created = last;
        } else if (errno != EEXIST) {
            const int error = errno;
            const std::string blocking = first_non_directory(path);
            if (error == ENOTDIR && !blocking.empty()) {
                return refusal("le dossier de cache " + path + " ne peut être créé, car " +
                               blocking + " n'est pas un dossier");
            }
            return refusal("le dossier de cache " + path + " ne peut être créé dans " +
                           parent_of(part) + " (" + system_error_text(error) + ")");
        }
        if (last) return Ok{};
    }
}

// Why the directory open at `fd` must not be used, or empty when it may.
std::string unsafe_reason(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return "le dossier de cache " + path + " ne peut être lu (" + system_error_text(errno) +
               ")";
    }
    if (!S_ISDIR(st.st_mode)) return "le cache " + path + " n'est pas un dossier";
    if (st.st_uid != ::geteuid()) {
        return "le dossier de cache " + path + " appartient à un autre utilisateur (uid " +
               std::to_string(st.st_uid) + ") et n'est donc pas utilisé";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return "le dossier de cache " + path +
               " peut être modifié par d'autres utilisateurs (droits " + mode +
               ") et n'est donc pas utilisé";
    }
    return {};
}

// A name nobody can guess, so that no one can make it first.
std::string random_letters(size_t count) {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<unsigned char> noise(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(noise.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    std::string out;
    for (size_t i = 0; i < count; ++i) out += kAlphabet[noise[i] % (sizeof kAlphabet - 1)];
    return out;
}

// Whether `name` in `directory` still names the file open at `fd`.
bool names_file(int directory, const std::string& name, int fd) {
    struct stat at_name {};
    struct stat open_file {};
    return ::fstatat(directory, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &open_file) == 0 && at_name.st_dev == open_file.st_dev &&
           at_name.st_ino == open_file.st_ino;
}

// A descriptor of the directory open at `fd` with an open file description of its own, so that
// its lock is its own even against other descriptors of this process.
int reopen_directory(int fd) {
    return ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::string cache_directory() {
    std::string base = absolute_variable("XDG_CACHE_HOME");
    if (base.empty()) {
        const std::string home = absolute_variable("HOME");
        if (home.empty()) return {};
        base = home + "/.cache";
    }
    return base + kSubdirectory;
}

Result<CacheDirectory> CacheDirectory::open(const std::string& path) {
    if (path.empty()) {
        return refusal(
            "aucun dossier de cache, car ni XDG_CACHE_HOME ni HOME ne donne de chemin absolu");
    }
    bool created = false;
    if (const Status made = make_directories(path, created); !made.ok()) {
        return made.error();
    }
    // No link is followed at the last step: a link would send the copies wherever it points.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        struct stat st {};
        const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (link) {
            return refusal("le dossier de cache " + path +
                           " est un lien symbolique et n'est donc pas utilisé");
        }
        if (error == ENOTDIR) return refusal("le cache " + path + " n'est pas un dossier");
        return refusal("le dossier de cache " + path + " ne peut être ouvert (" +
                       system_error_text(error) + ")");
    }
    // A directory made here is owner only even under an unusual umask.
    if (created) ::fchmod(fd.get(), 0700);
    if (const std::string reason = unsafe_reason(fd.get(), path); !reason.empty()) {
        return refusal(reason);
    }
    return CacheDirectory(path, fd.release());
}

CacheDirectory::CacheDirectory(CacheDirectory&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

CacheDirectory& CacheDirectory::operator=(CacheDirectory&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

CacheDirectory::~CacheDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

Result<uint64_t> CacheDirectory::free_space() const {
    struct statvfs fs {};
    if (::fstatvfs(fd_, &fs) != 0) {
        return refusal("l'espace libre du dossier de cache " + path_ + " ne peut être lu (" +
                       system_error_text(errno) + ")");
    }
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

void CacheDirectory::remove_stale(const std::string& prefix) const {
    UniqueFd locked(reopen_directory(fd_));
    // Exclusive: no file of the directory is between its creation and its lock meanwhile.
    if (locked.get() < 0 || flock_retrying(locked.get(), LOCK_EX) != 0) return;
    UniqueFd listed(reopen_directory(fd_));
    DIR* dir = listed.get() >= 0 ? ::fdopendir(listed.get()) : nullptr;
    if (dir == nullptr) return;
    listed.release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix)) names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        const UniqueFd file(
            ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (file.get() < 0) continue;
        // Taking the lock proves no open file holds it; the unlink happens under it, so the file
        // removed is the one proved abandoned.
        if (flock_retrying(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (names_file(fd_, name, file.get())) ::unlinkat(fd_, name.c_str(), 0);
    }
}

Result<CacheFile> CacheFile::create(const CacheDirectory& directory, const std::string& prefix,
                                    const std::string& suffix) {
    UniqueFd dir(reopen_directory(directory.fd()));
    if (dir.get() < 0) {
        return refusal("le dossier de cache " + directory.path() + " ne peut être ouvert (" +
                       system_error_text(errno) + ")");
    }
    // Shared: other files may be made at once, but no removal of leftovers runs until this one
    // holds its lock.
    if (flock_retrying(dir.get(), LOCK_SH) != 0) {
        return refusal("le dossier de cache " + directory.path() + " ne peut être verrouillé (" +
                       system_error_text(errno) + ")");
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = prefix + random_letters(6) + suffix;
        UniqueFd fd(::openat(dir.get(), name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno == EEXIST) continue;
        if (fd.get() < 0) {
            return refusal("aucun fichier ne peut être créé dans le dossier de cache " +
                           directory.path() + " (" + system_error_text(errno) + ")");
        }
        // Nobody else has this new name open, so the lock is ours at once.
        if (flock_retrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::unlinkat(dir.get(), name.c_str(), 0);
            return refusal("le fichier " + directory.path() + "/" + name +
                           " ne peut être verrouillé (" + system_error_text(error) + ")");
        }
        flock_retrying(dir.get(), LOCK_UN);
        std::string path = directory.path() + "/" + name;
        return CacheFile(std::move(path), std::move(name), dir.release(), fd.release());
    }
    return refusal("aucun nom libre dans le dossier de cache " + directory.path());
}

CacheFile::CacheFile(CacheFile&& other) noexcept
    : path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      directory_fd_(std::exchange(other.directory_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)) {}

CacheFile& CacheFile::operator=(CacheFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        directory_fd_ = std::exchange(other.directory_fd_, -1);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

CacheFile::~CacheFile() {
    release();
}

void CacheFile::release() noexcept {
    if (fd_ >= 0) {
        // Unlinked while still locked, for the same reason as in remove_stale.
        if (names_file(directory_fd_, name_, fd_)) ::unlinkat(directory_fd_, name_.c_str(), 0);
        ::close(fd_);
        fd_ = -1;
    }
    if (directory_fd_ >= 0) ::close(directory_fd_);
    directory_fd_ = -1;
}

Status CacheFile::append(const uint8_t* bytes, uint64_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd_, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            return IoError{.code = error,
                           .message = "écriture impossible dans " + path_ + " (" +
                                      system_error_text(error) + ")"};
        }
        bytes += n;
        length -= static_cast<uint64_t>(n);
    }
    return Ok{};
}

Status CacheFile::truncate(uint64_t length) {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        const int error = errno;
        return IoError{.code = error,
                       .message = "le fichier " + path_ + " ne peut être raccourci (" +
                                  system_error_text(error) + ")"};
    }
    return Ok{};
}

}  // namespace csv_core
