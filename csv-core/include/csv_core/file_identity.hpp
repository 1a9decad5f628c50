#pragma once
// What tells one state of a file from another: the file (device, inode) and the marks every write
// leaves on it (size, modification time). The change time is left out on purpose: it also moves
// when the file is merely unlinked, renamed or has its mode changed, none of which touches the
// bytes a reader holds.

#include <cstdint>
#include <optional>
#include <string>

namespace csv_core {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;

    // The identity of the open file `fd`, or nothing when fstat fails.
    static std::optional<FileIdentity> of_fd(int fd);
    // The identity of the file `path` names now (following links), or nothing.
    static std::optional<FileIdentity> of_path(const std::string& path);

    bool same_file(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity&) const = default;
};

}  // namespace csv_core
