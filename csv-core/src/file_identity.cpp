/*
 * Reads a file's device, inode, size and modification time in nanoseconds from fstat or stat; each
 * lookup yields nullopt when the call fails or, for of_fd, when the descriptor is negative.
 */
#include "csv_core/file_identity.hpp"

#include <sys/stat.h>

namespace csv_core {
namespace {

int64_t nanoseconds(const struct timespec& t) {
    // Whole seconds scaled to nanoseconds plus the nanosecond part: 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
}

FileIdentity from_stat(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size), nanoseconds(st.st_mtim)};
}

}  // namespace

std::optional<FileIdentity> FileIdentity::of_fd(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return from_stat(st);
}

std::optional<FileIdentity> FileIdentity::of_path(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return from_stat(st);
}

}  // namespace csv_core
