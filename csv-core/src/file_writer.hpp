#pragma once
// A file written through a 1 MiB buffer, with kernel copies of spans of another file and a
// final fsync: what saves and exports write their temporary files with.

#include <cstdint>
#include <span>
#include <vector>

#include "csv_core/result.hpp"
#include "csv_core/source.hpp"

namespace csv_core {

inline constexpr size_t kWriteBuffer = 1048576;

// Owns the descriptor it is given; closes it when dropped.
class FileWriter {
  public:
    explicit FileWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    Status write(std::span<const uint8_t> bytes);
    // Copies [start, end) of the file `from` in the kernel, without passing the bytes through
    // this process; `fallback` sends what the kernel could not copy (other file systems, old
    // kernels) through write().
    Status copy_from(int from, uint64_t start, uint64_t end,
                     FunctionRef<Status(uint64_t, uint64_t)> fallback);
    Status flush();
    // Flushes and forces the contents to stable storage; the file stays open.
    Status sync();
    // Closes the file; nothing can be written afterwards.
    Status close();
    // Flushes, forces the contents to stable storage and closes.
    Status finish();

  private:
    Status write_all(const uint8_t* p, size_t len);

    int fd_;
    std::vector<uint8_t> buffer_;
    bool kernel_copy_ = true;
};

}  // namespace csv_core
