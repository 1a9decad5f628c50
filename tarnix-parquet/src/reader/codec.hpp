#pragma once
// Page decompression: Snappy, Gzip (one or more members) and Zstd; other codecs are refused by
// name. The output is never allowed to grow past what the page header announced, and nothing is
// allocated up front that the compressed bytes could not produce.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tarnix_parquet/reader/array.hpp"
#include "tarnix_parquet/reader/file.hpp"
#include "tarnix_parquet/reader/types.hpp"

namespace tarnix_parquet::reader {

class Decompressor {
  public:
    Decompressor();
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Replaces `out` with `in` decompressed, which must come to exactly `expected` bytes.
    // Messages start with `what` (e.g. "column 'a' (row group 0), page 3").
    Status decompress(Codec codec, std::span<const uint8_t> in, size_t expected, Buffer& out,
                      const std::string& what);

  private:
    Status zstd(std::span<const uint8_t> in, size_t expected, Buffer& out, const std::string& what);
    Status zstd_streamed(std::span<const uint8_t> in, size_t expected, Buffer& out,
                         const std::string& what);
    Status gzip(std::span<const uint8_t> in, size_t expected, Buffer& out, const std::string& what);

    struct ZstdContext;
    std::unique_ptr<ZstdContext> zstd_;
};

}  // namespace tarnix_parquet::reader
