#pragma once
// The bytes of a document: a read-only shared map of a file (with its descriptor kept open for
// positioned reads), or a byte vector held in memory. A mapped file's identity is taken when it is
// mapped, so a change made on disk afterwards can be told.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv_core/file_identity.hpp"
#include "csv_core/result.hpp"

namespace csv_core {

namespace detail {
class MappingGuard;
}

class DocumentBytes {
  public:
    DocumentBytes() noexcept;
    ~DocumentBytes();
    DocumentBytes(DocumentBytes&& other) noexcept;
    DocumentBytes& operator=(DocumentBytes&& other) noexcept;
    DocumentBytes(const DocumentBytes&) = delete;
    DocumentBytes& operator=(const DocumentBytes&) = delete;

    // Maps `path` read-only (advised random access), guarded so that a file shrinking under the
    // map reads as empty rows instead of ending the process. An empty file gives empty data.
    static Result<DocumentBytes> map(const std::string& path);
    // map() of the file open at `fd`, which stays the caller's: the bytes keep a descriptor of
    // their own to it. For a file that must be read as the one written, whatever its name names
    // by now; `name` is for messages only.
    static Result<DocumentBytes> map_descriptor(int fd, const std::string& name);
    // Bytes held in memory.
    static DocumentBytes owned(std::vector<uint8_t> bytes);

    const uint8_t* bytes() const { return mapped_ ? mapped_ : owned_.data(); }
    uint64_t size() const { return mapped_ ? mapped_len_ : owned_.size(); }
    bool is_mapped() const { return mapped_ != nullptr; }
    // The descriptor the map came from, or -1 for bytes that came from no file.
    int fd() const { return fd_; }
    // The file as it was when mapped; nothing for bytes that came from no file.
    const std::optional<FileIdentity>& identity() const { return identity_; }
    // True when the file no longer holds what was mapped: a page vanished under a read, or its
    // size or times differ from the identity (one fstat).
    bool changed_on_disk() const;

  private:
    // Maps the file open at `descriptor`, which the bytes take over (closed on failure).
    static Result<DocumentBytes> map_owned(int descriptor, const std::string& path);
    void release();

    const uint8_t* mapped_ = nullptr;
    uint64_t mapped_len_ = 0;
    int fd_ = -1;
    std::optional<FileIdentity> identity_;
    std::unique_ptr<detail::MappingGuard> guard_;
    std::vector<uint8_t> owned_;
};

// Reads exactly `len` bytes at `offset` from `fd` into `out`, retrying short reads and EINTR.
Status read_exact_at(int fd, uint8_t* out, uint64_t len, uint64_t offset);

}  // namespace csv_core
