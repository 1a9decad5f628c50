#pragma once
// Decoders of the delta encodings (delta_encodings.cpp), made through make_value_decoder.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "encodings.hpp"

namespace tarnix_parquet::reader {

// A decoder of DELTA_BINARY_PACKED (INT32, INT64), DELTA_LENGTH_BYTE_ARRAY (BYTE_ARRAY) or
// DELTA_BYTE_ARRAY (BYTE_ARRAY, FIXED_LEN_BYTE_ARRAY of `type_length` bytes) over `data`, its
// stream headers read and checked; other types fail as unsupported.
Result<std::unique_ptr<ValueDecoder>> make_delta_decoder(Encoding encoding, PhysicalType type,
                                                         int32_t type_length,
                                                         std::span<const uint8_t> data,
                                                         const std::string& what);

}  // namespace tarnix_parquet::reader
