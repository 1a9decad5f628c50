#pragma once
// What the value decoders of encodings.cpp and delta_encodings.cpp share: the form of their
// messages and the byte-array offsets they append.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "encodings.hpp"

namespace tarnix_parquet::reader::decoding {

// "column 'a' (row group 0), page 2: message".
inline Error fail(const std::string& what, const std::string& message) {
    return Error{0, what + ": " + message};
}

inline Status ok() {
    return csv_core::Ok{};
}

inline Error unsupported(Encoding encoding, PhysicalType type, const std::string& what) {
    return fail(what, "encoding " + to_string(encoding) + " is not supported for " +
                          to_string(type) + " values");
}

// Byte arrays end where the next begins: one offset appended per value, after the first 0.
inline void append_offset(PhysicalValues& out, int64_t end) {
    out.offsets.append(&end, sizeof end);
}

inline int64_t last_offset(const PhysicalValues& out) {
    return out.offsets.as<int64_t>()[out.offsets.size() / sizeof(int64_t) - 1];
}

using DecoderResult = Result<std::unique_ptr<ValueDecoder>>;

// A decoder whose encoding has a header of its own, read (and checked) before any value.
template <class Decoder>
DecoderResult initialised(std::unique_ptr<Decoder> decoder, std::span<const uint8_t> data) {
    if (auto status = decoder->init(data); !status) return status.error();
    return {std::move(decoder)};
}

}  // namespace tarnix_parquet::reader::decoding
