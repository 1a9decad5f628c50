/*
 * Holds a document's bytes either as a read-only shared mapping of a regular file or as an owned
 * vector. For a mapping it also keeps the descriptor, the file's identity taken at open, and a
 * guard registered for the mapped range. changed_on_disk checks the guard's lost flag, then
 * compares the identity again. Moves hand all of this over and leave the source empty, and release
 * undoes it, guard first.
 */
#include "csv_core/document_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "csv_core/unique_fd.hpp"
#include "mapping_guard.hpp"

namespace csv_core {
namespace {}  // namespace

DocumentBytes::DocumentBytes() noexcept = default;

DocumentBytes::~DocumentBytes() {
    release();
}

// The moved-from object keeps nothing to unmap or close, so its destructor's release does nothing.
DocumentBytes::DocumentBytes(DocumentBytes&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_len_(std::exchange(other.mapped_len_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      identity_(std::exchange(other.identity_, std::nullopt)),
      guard_(std::move(other.guard_)),
      owned_(std::move(other.owned_)) {}

DocumentBytes& DocumentBytes::operator=(DocumentBytes&& other) noexcept {
    if (this != &other) {
        // The current mapping is released before the other's is taken, so it is neither leaked nor
        // left behind.
        release();
        mapped_ = std::exchange(other.mapped_, nullptr);
        mapped_len_ = std::exchange(other.mapped_len_, 0);
        fd_ = std::exchange(other.fd_, -1);
        identity_ = std::exchange(other.identity_, std::nullopt);
        guard_ = std::move(other.guard_);
        owned_ = std::move(other.owned_);
    }
    return *this;
}

void DocumentBytes::release() {
    // The range leaves the registry before it is unmapped, so the fault handler never touches
    // addresses that may be mapped again for something else.
    guard_.reset();
    if (mapped_ != nullptr) ::munmap(const_cast<uint8_t*>(mapped_), mapped_len_);
    if (fd_ >= 0) ::close(fd_);
    mapped_ = nullptr;
    mapped_len_ = 0;
    fd_ = -1;
    identity_.reset();
    owned_.clear();
}

Result<DocumentBytes> DocumentBytes::map(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return IoError::from_errno(errno, path);
    return map_owned(fd.release(), path);
}

Result<DocumentBytes> DocumentBytes::map_descriptor(int fd, const std::string& name) {
    // A duplicate is mapped so the caller's descriptor stays open and under the caller's control.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return IoError::from_errno(errno, name);
    return map_owned(own, name);
}

Result<DocumentBytes> DocumentBytes::map_owned(int descriptor, const std::string& path) {
    // UniqueFd closes the descriptor on each early error return; release hands it over only on
    // success.
    UniqueFd fd(descriptor);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return IoError::from_errno(errno, path);
    // Only regular files can be mapped; O_NONBLOCK above keeps a FIFO from hanging the open.
    if (!S_ISREG(st.st_mode)) return IoError::not_regular(st.st_mode, path);
    if (st.st_size < 0) return IoError::from_errno(EINVAL, path);
    DocumentBytes data;
    data.identity_ = FileIdentity::of_fd(fd.get());
    // An empty file maps nothing, but keeps its descriptor so that a later change can be told.
    if (st.st_size == 0) {
        data.fd_ = fd.release();
        return data;
    }
    const auto len = static_cast<uint64_t>(st.st_size);
    // With MAP_SHARED and PROT_READ, later writes to the file show through the mapping.
    void* map = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) return IoError::from_errno(errno, path);
    ::madvise(map, len, MADV_RANDOM);  // a failed hint changes nothing
    data.mapped_ = static_cast<const uint8_t*>(map);
    data.mapped_len_ = len;
    data.fd_ = fd.release();
    data.guard_ = std::make_unique<detail::MappingGuard>(detail::MappingGuard::watch(map, len));
    return data;
}

bool DocumentBytes::changed_on_disk() const {
    if (guard_ && guard_->lost()) return true;
    if (!identity_) return false;
    // A descriptor that can no longer be inspected counts as changed.
    const std::optional<FileIdentity> now = FileIdentity::of_fd(fd_);
    return !now || *now != *identity_;
}

DocumentBytes DocumentBytes::owned(std::vector<uint8_t> bytes) {
    DocumentBytes data;
    // Owned bytes have no identity and no guard, so changed_on_disk always reports false for them.
    data.owned_ = std::move(bytes);
    return data;
}

Status read_exact_at(int fd, uint8_t* out, uint64_t len, uint64_t offset) {
    uint64_t done = 0;
    // Loops over short reads and retries on EINTR; a zero-byte read before len bytes means the
    // file ended early and is reported as EIO.
    while (done < len) {
        const ssize_t n = ::pread(fd, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno, "lecture");
        }
        if (n == 0) return IoError{EIO, "lecture : fin de fichier inattendue"};
        done += static_cast<uint64_t>(n);
    }
    return Ok{};
}

}  // namespace csv_core
