#pragma once
// The bytes of a document: a read-only shared map of a file (with its descriptor kept open for
// positioned reads), or a byte vector held in memory.

#include <cstdint>
#include <string>
#include <vector>

#include "csv_core/result.hpp"

namespace csv_core {

class DocumentBytes {
  public:
    DocumentBytes() = default;
    ~DocumentBytes();
    DocumentBytes(DocumentBytes&& other) noexcept;
    DocumentBytes& operator=(DocumentBytes&& other) noexcept;
    DocumentBytes(const DocumentBytes&) = delete;
    DocumentBytes& operator=(const DocumentBytes&) = delete;

    // Maps `path` read-only (advised random access). An empty file gives empty owned data.
    static Result<DocumentBytes> map(const std::string& path);
    // Bytes held in memory.
    static DocumentBytes owned(std::vector<uint8_t> bytes);

    const uint8_t* bytes() const { return mapped_ ? mapped_ : owned_.data(); }
    uint64_t size() const { return mapped_ ? mapped_len_ : owned_.size(); }
    bool is_mapped() const { return mapped_ != nullptr; }
    // The descriptor the map came from, or -1 for owned data.
    int fd() const { return fd_; }

  private:
    void release();

    const uint8_t* mapped_ = nullptr;
    uint64_t mapped_len_ = 0;
    int fd_ = -1;
    std::vector<uint8_t> owned_;
};

// Reads exactly `len` bytes at `offset` from `fd` into `out`, retrying short reads and EINTR.
Status read_exact_at(int fd, uint8_t* out, uint64_t len, uint64_t offset);

}  // namespace csv_core
