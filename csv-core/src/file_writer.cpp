// Buffered writes, kernel copies and the final sync of a file being written.

#include "file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace csv_core {

FileWriter::~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

Status FileWriter::write(std::span<const uint8_t> bytes) {
    // A write that would overflow the buffer flushes it first, so bytes already buffered always
    // reach the file before the new ones.
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
        if (Status s = flush(); !s.ok()) return s;
    }
    // Spans of 1 MiB or more skip the buffer: 2 MiB goes straight to write_all, while 100 bytes
    // are appended.
    if (bytes.size() >= kWriteBuffer) return write_all(bytes.data(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return Ok{};
}

Status FileWriter::copy_from(int from, uint64_t start, uint64_t end,
                             FunctionRef<Status(uint64_t, uint64_t)> fallback) {
    // Flushes first so buffered bytes land in the file before the copied ones.
    if (Status s = flush(); !s.ok()) return s;
    auto offset = static_cast<loff_t>(start);
    while (static_cast<uint64_t>(offset) < end && kernel_copy_) {
        const size_t want = std::min<uint64_t>(end - static_cast<uint64_t>(offset), 1u << 30);
        const ssize_t n = ::copy_file_range(from, &offset, fd_, nullptr, want, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // A zero return or one of these errors means the kernel cannot copy here: kernel copies
        // stop for this writer, and the rest from offset on goes through fallback.
        const bool unsupported = n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                 errno == EOPNOTSUPP || errno == EBADF;
        if (!unsupported) return IoError::from_errno(errno, "copie");
        kernel_copy_ = false;
    }
    return fallback(static_cast<uint64_t>(offset), end);
}

Status FileWriter::flush() {
    Status s = write_all(buffer_.data(), buffer_.size());
    // The buffer is emptied even when the write fails.
    buffer_.clear();
    return s;
}

Status FileWriter::sync() {
    if (Status s = flush(); !s.ok()) return s;
    if (::fsync(fd_) != 0) return IoError::from_errno(errno, "écriture sur le disque");
    return Ok{};
}

Status FileWriter::close() {
    const int fd = fd_;
    // fd_ is cleared before closing so the destructor never closes it again, even when close
    // fails.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return IoError::from_errno(errno, "fermeture");
    return Ok{};
}

Status FileWriter::finish() {
    if (Status s = sync(); !s.ok()) return s;
    return close();
}

Status FileWriter::write_all(const uint8_t* p, size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd_, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno, "écriture");
        }
        // After a short write the loop goes on from where the kernel stopped.
        p += n;
        len -= static_cast<size_t>(n);
    }
    return Ok{};
}

}  // namespace csv_core
