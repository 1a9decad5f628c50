#pragma once
// Value decoding of one page's value section, as a stream: PLAIN, dictionary indices, RLE
// booleans, the delta encodings and BYTE_STREAM_SPLIT. Values come out in physical form.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tarnix_parquet/reader/array.hpp"
#include "tarnix_parquet/reader/file.hpp"
#include "tarnix_parquet/reader/types.hpp"

namespace tarnix_parquet::reader {

// Non-null values of a leaf in physical form:
//   BOOLEAN one byte (0/1); INT32, FLOAT 4 bytes; INT64, DOUBLE 8; INT96 12; FIXED_LEN n bytes;
//   BYTE_ARRAY: `offsets` holds count + 1 int64 (first 0) into `data`.
struct PhysicalValues {
    int64_t count = 0;
    Buffer data;
    Buffer offsets;

    void clear(bool byte_array) {
        count = 0;
        data.clear();
        offsets.clear();
        if (byte_array) {
            const int64_t zero = 0;
            offsets.append(&zero, sizeof zero);
        }
    }
};

// Bytes per value in PhysicalValues::data for fixed-width types, 0 for BYTE_ARRAY.
int physical_width(PhysicalType type, int32_t type_length);

class ValueDecoder {
  public:
    virtual ~ValueDecoder() = default;
    // Appends the next `n` values; fails when the page holds fewer or they are malformed.
    virtual Status decode(int64_t n, PhysicalValues& out) = 0;
    virtual Status skip(int64_t n) = 0;

    // Where a decoder stands in its page's value bytes, to put another decoder of the same page
    // (over the same bytes or a longer prefix of them) at the same value.
    struct Position {
        uint64_t offset = 0;
        uint64_t done = 0;
    };
    // False when this encoding cannot say.
    virtual bool tell(Position& /*at*/) const { return false; }
    // False when it cannot go there (its bytes end before); the decoder is then unchanged.
    virtual bool seek(const Position& /*at*/) { return false; }
};

// A decoder for `data` (a page's value section). `dictionary` is required for the dictionary
// encodings. `what` prefixes messages ("column 'a' (row group 0), page 2").
Result<std::unique_ptr<ValueDecoder>> make_value_decoder(Encoding encoding, PhysicalType type,
                                                         int32_t type_length,
                                                         std::span<const uint8_t> data,
                                                         const PhysicalValues* dictionary,
                                                         const std::string& what);

// Decodes a dictionary page (PLAIN values) into `out`.
Status decode_dictionary(Encoding encoding, PhysicalType type, int32_t type_length,
                         std::span<const uint8_t> data, int64_t count, PhysicalValues& out,
                         const std::string& what);

}  // namespace tarnix_parquet::reader
