/*
 * Opens a path as a read-only random-access source read with pread, or wraps an in-memory byte
 * vector behind the same interface. Both check each read against the size fixed at creation and
 * report ranges beyond it as errors that name the file. The POSIX file records its identity when
 * opened. changed() then reports true once a read has found the file shorter, or when the current
 * identity no longer matches the stored one. open_file closes the descriptor on each failure path
 * and accepts only regular files.
 */
#include "tarnix_parquet/reader/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tarnix_parquet::reader {

namespace {

std::string range_text(uint64_t offset, size_t length) {
    return std::to_string(length) + " bytes at offset " + std::to_string(offset);
}

// A file read with pread: no shared position, so threads read it at once.
class PosixFile final : public RandomAccessFile {
  public:
    PosixFile(int fd, uint64_t size, std::string path)
        : fd_(fd),
          size_(size),
          path_(std::move(path)),
          identity_(csv_core::FileIdentity::of_fd(fd)) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    uint64_t size() const override { return size_; }
    const std::string& name() const override { return path_; }
    std::optional<csv_core::FileIdentity> identity() const override { return identity_; }
    bool changed() const override {
        if (shrank_.load(std::memory_order_acquire)) return true;
        const auto now = csv_core::FileIdentity::of_fd(fd_);
        // With no identity at open, only a shrink counts as a change; an identity that can no
        // longer be read counts as changed.
        return identity_ && (!now || *now != *identity_);
    }

    Status read_at(uint64_t offset, void* out, size_t length) const override {
        // Testing offset first keeps size_ - offset from wrapping. For example, size 100, offset
        // 90 and length 20 fail because 20 > 10.
        if (offset > size_ || length > size_ - offset) {
            return Error{0, path_ + ": read of " + range_text(offset, length) + " past the end (" +
                                std::to_string(size_) + " bytes)"};
        }
        auto* dst = static_cast<uint8_t*>(out);
        size_t done = 0;
        // pread may return fewer bytes than asked, so the loop resumes at offset + done until the
        // whole range is in.
        while (done < length) {
            const ssize_t n =
                ::pread(fd_, dst + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                // An interrupted call retries at the same position.
                if (errno == EINTR) continue;
                return Error::from_errno(errno, path_ + ": read of " + range_text(offset, length));
            }
            if (n == 0) {
                // The file is shorter than when it was opened: remembered, so the table can say
                // its file changed on disk.
                shrank_.store(true, std::memory_order_release);
                return Error{0,
                             path_ + ": file shrank while reading " + range_text(offset, length)};
            }
            done += static_cast<size_t>(n);
        }
        return csv_core::Ok{};
    }

  private:
    int fd_;
    uint64_t size_;
    std::string path_;
    std::optional<csv_core::FileIdentity> identity_;
    // Mutable and atomic because read_at is const and several threads may set it while others read
    // it in changed().
    mutable std::atomic<bool> shrank_{false};
};

// Bytes held in memory (tests, fuzz targets), read like a file.
class MemoryFile final : public RandomAccessFile {
  public:
    MemoryFile(std::vector<uint8_t> bytes, std::string name)
        : bytes_(std::move(bytes)), name_(std::move(name)) {}

    uint64_t size() const override { return bytes_.size(); }
    const std::string& name() const override { return name_; }

    Status read_at(uint64_t offset, void* out, size_t length) const override {
        if (offset > bytes_.size() || length > bytes_.size() - offset) {
            return Error{0, name_ + ": read of " + range_text(offset, length) + " past the end (" +
                                std::to_string(bytes_.size()) + " bytes)"};
        }
        // Skipping the zero-length case avoids calling memcpy on an empty vector's data pointer,
        // which may be null.
        if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
        return csv_core::Ok{};
    }

  private:
    std::vector<uint8_t> bytes_;
    std::string name_;
};

}  // namespace

Result<std::shared_ptr<const RandomAccessFile>> open_file(const std::string& path) {
    // Without O_NONBLOCK a FIFO at the path would hold the open until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error::from_errno(errno, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return Error::from_errno(error, path);
    }
    // A directory or device has no size to read a footer from.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error::not_regular(info.st_mode, path);
    }
    // From here the PosixFile owns the descriptor and closes it in its destructor; the earlier
    // paths close it by hand.
    return std::shared_ptr<const RandomAccessFile>(
        std::make_shared<PosixFile>(fd, static_cast<uint64_t>(info.st_size), path));
}

std::shared_ptr<const RandomAccessFile> memory_file(std::vector<uint8_t> bytes, std::string name) {
    return std::make_shared<MemoryFile>(std::move(bytes), std::move(name));
}

}  // namespace tarnix_parquet::reader
