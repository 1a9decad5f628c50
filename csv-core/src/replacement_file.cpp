// Creating, naming and renaming the temporary file that saves and exports write.

#include "replacement_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace csv_core {
namespace {

// Tries at a fresh name before giving up: a collision of 64 random bits means someone is
// guessing, and a few more tries will not help.
constexpr int kNameTries = 8;

uint64_t random_bits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) == sizeof bits) return bits;
    // No entropy source: still a name no earlier process can have picked for us.
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
           (counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
}

std::string random_name() {
    char name[40];
    std::snprintf(name, sizeof name, ".%016llx%s", static_cast<unsigned long long>(random_bits()),
                  kTempSuffix);
    return name;
}

// Whether an O_TMPFILE file can be given a name afterwards: that goes through /proc.
bool can_name_anonymous_files() {
    return ::access("/proc/self/fd", F_OK) == 0;
}

// The errors by which a file system says it cannot make unnamed files.
bool no_anonymous_files(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Opens `target`'s folder and returns its name inside it.
Result<int> open_folder(const std::string& target, std::string& base) {
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return IoError::from_errno(EISDIR, target);
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return IoError::from_errno(errno, target);
    return fd;
}

// Creates a file of a fresh random name in `folder`, never opening anything that was there.
Result<int> create_named(int folder, const std::string& target, std::string& name) {
    for (int i = 0; i < kNameTries; ++i) {
        name = random_name();
        const int fd = ::openat(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return IoError::from_errno(errno, target);
    }
    return IoError::from_errno(EEXIST, target);
}

}  // namespace

Result<std::unique_ptr<ReplacementFile>> ReplacementFile::create(const std::string& target,
                                                                 bool unnamed) {
    std::string base;
    Result<int> folder = open_folder(target, base);
    if (!folder.ok()) return folder.error();
    UniqueFd owned_folder(folder.value());
    const int dir = owned_folder.get();
    // 1. Try a file without a name: a killed process leaves nothing behind.
    std::string name;
    int fd = -1;
    if (unnamed && can_name_anonymous_files()) {
        fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && !no_anonymous_files(errno)) return IoError::from_errno(errno, target);
    }
    // 2. Otherwise a fresh random name.
    const bool anonymous = fd >= 0;
    if (!anonymous) {
        Result<int> named = create_named(dir, target, name);
        if (!named.ok()) return named.error();
        fd = named.value();
    }
    // 3. An existing target's permissions, before any of its contents are written. A failure
    // leaves the creation mode, as a new target would have.
    struct stat st {};
    if (::fstatat(dir, base.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    std::unique_ptr<ReplacementFile> file(
        new ReplacementFile(target, std::move(owned_folder), fd, anonymous));
    file->base_ = std::move(base);
    file->temp_ = std::move(name);
    return file;
}

ReplacementFile::ReplacementFile(std::string target, UniqueFd folder, int fd, bool anonymous)
    : target_(std::move(target)),
      folder_(std::move(folder)),
      writer_(std::make_unique<FileWriter>(fd)),
      fd_(fd),
      anonymous_(anonymous) {}

ReplacementFile::~ReplacementFile() {
    writer_.reset();
    if (!committed_) remove_temporary();
}

Status ReplacementFile::commit() {
    Status s = writer_->sync();
    if (s.ok() && anonymous_) s = give_name();
    if (s.ok()) s = writer_->close();
    fd_ = -1;
    if (s.ok() && ::renameat(folder_.get(), temp_.c_str(), folder_.get(), base_.c_str()) != 0) {
        s = IoError::from_errno(errno, target_);
    }
    if (!s.ok()) return s;
    committed_ = true;
    return Ok{};
}

Status ReplacementFile::give_name() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int i = 0; i < kNameTries; ++i) {
        std::string name = random_name();
        if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            anonymous_ = false;
            return Ok{};
        }
        if (errno != EEXIST) return IoError::from_errno(errno, target_);
    }
    return IoError::from_errno(EEXIST, target_);
}

void ReplacementFile::remove_temporary() {
    if (!temp_.empty()) (void)::unlinkat(folder_.get(), temp_.c_str(), 0);
}

}  // namespace csv_core
