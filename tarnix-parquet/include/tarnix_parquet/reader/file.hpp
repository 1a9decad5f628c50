#pragma once
// Positioned reads: no shared cursor, so any number of threads may read one file at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv_core/file_identity.hpp"
#include "csv_core/result.hpp"

namespace tarnix_parquet::reader {

template <class T>
using Result = csv_core::Result<T>;
using Status = csv_core::Status;
using Error = csv_core::IoError;

class RandomAccessFile {
  public:
    virtual ~RandomAccessFile() = default;

    virtual uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset` into `out`; reading past the end is an error.
    virtual Status read_at(uint64_t offset, void* out, size_t length) const = 0;
    // A name for messages (the path).
    virtual const std::string& name() const = 0;
    // The file read, as it was at open; nothing for bytes held in memory.
    virtual std::optional<csv_core::FileIdentity> identity() const { return std::nullopt; }
    // True once the file no longer holds what was opened: a read found it shorter than at open,
    // or its size or times moved since.
    virtual bool changed() const { return false; }
};

// A file on disk read with pread(). Its size and identity are taken at open; a read past the
// file's current end is an error and marks the file changed.
Result<std::shared_ptr<const RandomAccessFile>> open_file(const std::string& path);

// Bytes held in memory (tests, fuzzing, data already loaded).
std::shared_ptr<const RandomAccessFile> memory_file(std::vector<uint8_t> bytes,
                                                    std::string name = "<memory>");

}  // namespace tarnix_parquet::reader
