// Value decoders of PLAIN, RLE booleans, dictionary indices and BYTE_STREAM_SPLIT, and the
// choice of decoder for a page (the delta encodings are in delta_encodings.cpp). Every decoder
// reads only inside its page's value section and fails, naming the page, when it runs out.

#include "encodings.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "bitpack.hpp"
#include "decoder_support.hpp"
#include "delta_encodings.hpp"

namespace tarnix_parquet::reader {

namespace {

using namespace decoding;

// Slack kept after dictionary bytes so short values can be copied with fixed 16-byte moves.
constexpr size_t kCopySlack = 16;

// ---------------------------------------------------------------------------------------------
// PLAIN

// Fixed-width values back to back: the physical form already, copied as they are.
class PlainFixed final : public ValueDecoder {
  public:
    PlainFixed(std::span<const uint8_t> data, int width, std::string what)
        : begin_(data.data()),
          p_(data.data()),
          end_(data.data() + data.size()),
          width_(width),
          what_(std::move(what)) {}

    bool tell(Position& at) const override {
        at = {static_cast<uint64_t>(p_ - begin_), 0};
        return true;
    }
    bool seek(const Position& at) override {
        if (at.offset > static_cast<uint64_t>(end_ - begin_)) return false;
        p_ = begin_ + at.offset;
        return true;
    }

    Status decode(int64_t n, PhysicalValues& out) override {
        const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(width_);
        if (bytes > static_cast<uint64_t>(end_ - p_)) return short_page(n);
        out.data.append(p_, bytes);
        out.count += n;
        p_ += bytes;
        return ok();
    }
    Status skip(int64_t n) override {
        const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint64_t>(width_);
        if (bytes > static_cast<uint64_t>(end_ - p_)) return short_page(n);
        p_ += bytes;
        return ok();
    }

  private:
    Error short_page(int64_t n) const {
        return fail(what_, "PLAIN values end after " + std::to_string((end_ - p_) / width_) +
                               " of " + std::to_string(n) + " values wanted");
    }
    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    int width_;
    std::string what_;
};

// Booleans one bit each, least significant bit first; widened to a byte each.
class PlainBoolean final : public ValueDecoder {
  public:
    PlainBoolean(std::span<const uint8_t> data, std::string what)
        : data_(data), what_(std::move(what)) {}

    Status decode(int64_t n, PhysicalValues& out) override {
        if (!fits(n)) return short_page(n);
        const size_t at = out.data.size();
        out.data.resize(at + static_cast<size_t>(n));
        unpack_bits(data_.data(), data_.size(), 1, bit_, out.data.data() + at,
                    static_cast<size_t>(n));
        bit_ += static_cast<uint64_t>(n);
        out.count += n;
        return ok();
    }
    Status skip(int64_t n) override {
        if (!fits(n)) return short_page(n);
        bit_ += static_cast<uint64_t>(n);
        return ok();
    }

  private:
    bool fits(int64_t n) const { return bit_ + static_cast<uint64_t>(n) <= data_.size() * 8; }
    Error short_page(int64_t n) const {
        return fail(what_, "PLAIN booleans end before " + std::to_string(n) + " more values");
    }
    std::span<const uint8_t> data_;
    uint64_t bit_ = 0;
    std::string what_;
};

// Byte arrays as a 4-byte length and the bytes, one after the other. Short values are copied in
// whole 16-byte chunks: one fixed-size move is cheaper than a copy of a variable length.
class PlainByteArray final : public ValueDecoder {
    static constexpr size_t kChunk = 16;

  public:
    PlainByteArray(std::span<const uint8_t> data, std::string what)
        : begin_(data.data()),
          p_(data.data()),
          end_(data.data() + data.size()),
          what_(std::move(what)) {}

    bool tell(Position& at) const override {
        at = {static_cast<uint64_t>(p_ - begin_), 0};
        return true;
    }
    bool seek(const Position& at) override {
        if (at.offset > static_cast<uint64_t>(end_ - begin_)) return false;
        p_ = begin_ + at.offset;
        return true;
    }

    Status decode(int64_t n, PhysicalValues& out) override {
        // Every value takes at least its 4-byte length: refuse counts the page cannot hold
        // before sizing anything by them.
        const auto left = static_cast<size_t>(end_ - p_);
        if (static_cast<uint64_t>(n) > left / 4)
            return short_page(static_cast<int64_t>(left / 4), n);
        int64_t end = last_offset(out);
        const size_t first_offset = out.offsets.size();
        out.offsets.resize(first_offset + static_cast<size_t>(n) * sizeof(int64_t));
        auto* offsets = reinterpret_cast<int64_t*>(out.offsets.data() + first_offset);
        // The values' bytes cannot exceed what is left of the page: room for all of them (and
        // slack for whole-chunk moves) up front, then one pass.
        const size_t at = out.data.size();
        out.data.reserve(at + left + kChunk);
        uint8_t* const base = out.data.data();
        uint8_t* dst = base + at;
        const uint8_t* p = p_;
        for (int64_t i = 0; i < n; ++i) {
            if (end_ - p < 4) {
                out.data.resize(static_cast<size_t>(dst - base));
                return short_page(i, n);
            }
            uint32_t len;
            std::memcpy(&len, p, 4);
            p += 4;
            const auto avail = static_cast<size_t>(end_ - p);
            if (len > avail) {
                out.data.resize(static_cast<size_t>(dst - base));
                return fail(what_, "PLAIN byte array of " + std::to_string(len) + " bytes with " +
                                       std::to_string(avail) + " left in the page");
            }
            const size_t whole = (static_cast<size_t>(len) + kChunk - 1) / kChunk * kChunk;
            if (whole <= avail && len <= 4 * kChunk) {
                // Moves of whole chunks, reading and writing a little past the value.
                for (size_t k = 0; k < len; k += kChunk) std::memcpy(dst + k, p + k, kChunk);
            } else if (len > 0) {
                std::memcpy(dst, p, len);
            }
            dst += len;
            p += len;
            end += len;
            offsets[i] = end;
        }
        p_ = p;
        out.data.resize(static_cast<size_t>(dst - base));
        out.count += n;
        return ok();
    }
    Status skip(int64_t n) override {
        for (int64_t i = 0; i < n; ++i) {
            if (end_ - p_ < 4) return short_page(i, n);
            uint32_t len;
            std::memcpy(&len, p_, 4);
            p_ += 4;
            if (len > static_cast<size_t>(end_ - p_)) return short_page(i, n);
            p_ += len;
        }
        return ok();
    }

  private:
    Error short_page(int64_t i, int64_t n) const {
        return fail(what_, "PLAIN byte arrays end after " + std::to_string(i) + " of " +
                               std::to_string(n) + " values wanted");
    }
    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    std::string what_;
};

// ---------------------------------------------------------------------------------------------
// RLE booleans and dictionary indices

// Booleans as hybrid runs of 1-bit values (version-2 pages write them so).
class RleBoolean final : public ValueDecoder {
  public:
    RleBoolean(const uint8_t* data, size_t size, std::string what)
        : rle_(data, size, 1), what_(std::move(what)) {}

    Status decode(int64_t n, PhysicalValues& out) override {
        const size_t at = out.data.size();
        out.data.resize(at + static_cast<size_t>(n));
        uint8_t* dst = out.data.data() + at;
        if (rle_.get(dst, static_cast<size_t>(n)) != static_cast<size_t>(n)) return short_page(n);
        // Malformed runs could carry other bits; a boolean byte is 0 or 1 whatever the page says.
        for (int64_t i = 0; i < n; ++i) dst[i] &= 1;
        out.count += n;
        return ok();
    }
    Status skip(int64_t n) override {
        if (rle_.skip(static_cast<size_t>(n)) != static_cast<size_t>(n)) return short_page(n);
        return ok();
    }

  private:
    Error short_page(int64_t n) const {
        return fail(what_, "RLE booleans end before " + std::to_string(n) + " more values");
    }
    RleDecoder rle_;
    std::string what_;
};

// Indices into the column chunk's dictionary, as hybrid runs; values are copied out of the
// dictionary, a run of one index as one repeated value.
class DictionaryDecoder final : public ValueDecoder {
  public:
    DictionaryDecoder(const uint8_t* data, size_t size, int width, const PhysicalValues& dict,
                      int value_width, std::string what)
        : data_(data),
          size_(size),
          bits_(width),
          rle_(data, size, width),
          dict_(dict),
          width_(value_width),
          what_(std::move(what)) {}

    bool tell(Position& at) const override {
        const RleDecoder::Position p = rle_.tell();
        at = {p.run, p.done};
        return true;
    }
    bool seek(const Position& at) override {
        RleDecoder moved;
        if (!moved.seek(data_, size_, bits_, {at.offset, at.done})) return false;
        rle_ = moved;
        return true;
    }

    Status decode(int64_t n, PhysicalValues& out) override {
        // Indices are decoded a thousand at a time into the stack, then gathered.
        uint32_t idx[1024];
        const auto dict_count = static_cast<uint64_t>(dict_.count);
        int64_t done = 0;
        while (done < n) {
            const size_t k = static_cast<size_t>(std::min<int64_t>(n - done, 1024));
            uint64_t run_value;
            if (rle_.peek_run(k, run_value)) {
                // A run of one index: repeat the value.
                if (run_value >= dict_count) return out_of_range(run_value);
                rle_.skip(k);
                repeat(static_cast<uint32_t>(run_value), k, out);
            } else {
                if (rle_.get(idx, k) != k) {
                    return fail(what_, "dictionary indices end before " + std::to_string(n - done) +
                                           " more values");
                }
                // One branch-free pass to check them all; the slow search only on failure.
                uint32_t bad = 0;
                for (size_t i = 0; i < k; ++i) bad |= idx[i] >= dict_count ? 1u : 0u;
                if (bad) {
                    for (size_t i = 0; i < k; ++i) {
                        if (idx[i] >= dict_count) return out_of_range(idx[i]);
                    }
                }
                gather(idx, k, out);
            }
            done += static_cast<int64_t>(k);
        }
        out.count += n;
        return ok();
    }

    Status skip(int64_t n) override {
        if (rle_.skip(static_cast<size_t>(n)) != static_cast<size_t>(n)) {
            return fail(what_,
                        "dictionary indices end before " + std::to_string(n) + " more values");
        }
        return ok();
    }

  private:
    Error out_of_range(uint64_t index) const {
        return fail(what_, "dictionary index " + std::to_string(index) +
                               " out of range (the dictionary has " + std::to_string(dict_.count) +
                               " entries)");
    }

    // Appends the dictionary values at the `k` indices; widths of 4 and 8 get copies of a
    // constant size, which compile to single moves.
    void gather(const uint32_t* idx, size_t k, PhysicalValues& out) const {
        if (width_ > 0) {
            const size_t at = out.data.size();
            out.data.resize(at + k * static_cast<size_t>(width_));
            uint8_t* dst = out.data.data() + at;
            const uint8_t* src = dict_.data.data();
            switch (width_) {
                case 4:
                    for (size_t i = 0; i < k; ++i) std::memcpy(dst + 4 * i, src + 4 * idx[i], 4);
                    break;
                case 8:
                    for (size_t i = 0; i < k; ++i) std::memcpy(dst + 8 * i, src + 8 * idx[i], 8);
                    break;
                default: {
                    const size_t w = static_cast<size_t>(width_);
                    for (size_t i = 0; i < k; ++i) std::memcpy(dst + w * i, src + w * idx[i], w);
                }
            }
            return;
        }
        const int64_t* dict_offsets = dict_.offsets.as<int64_t>();
        const uint8_t* dict_bytes = dict_.data.data();
        int64_t total = 0;
        for (size_t i = 0; i < k; ++i) total += dict_offsets[idx[i] + 1] - dict_offsets[idx[i]];
        int64_t end = last_offset(out);
        const size_t at = out.data.size();
        // Room for the values plus slack for the fixed-size copies below.
        out.data.reserve(at + static_cast<size_t>(total) + kCopySlack);
        out.data.resize(at + static_cast<size_t>(total));
        const size_t off_at = out.offsets.size();
        out.offsets.resize(off_at + k * sizeof(int64_t));
        auto* offsets = reinterpret_cast<int64_t*>(out.offsets.data() + off_at);
        uint8_t* dst = out.data.data() + at;
        for (size_t i = 0; i < k; ++i) {
            const int64_t begin = dict_offsets[idx[i]];
            const auto len = static_cast<size_t>(dict_offsets[idx[i] + 1] - begin);
            if (len <= kCopySlack) {
                // The dictionary keeps kCopySlack bytes after its last value, and so does out.
                std::memcpy(dst, dict_bytes + begin, kCopySlack);
            } else {
                std::memcpy(dst, dict_bytes + begin, len);
            }
            dst += len;
            end += static_cast<int64_t>(len);
            offsets[i] = end;
        }
    }

    // Appends dictionary value `index` `k` times.
    void repeat(uint32_t index, size_t k, PhysicalValues& out) const {
        if (width_ > 0) {
            const size_t w = static_cast<size_t>(width_);
            const size_t at = out.data.size();
            out.data.resize(at + k * w);
            uint8_t* dst = out.data.data() + at;
            const uint8_t* src = dict_.data.data() + w * index;
            for (size_t i = 0; i < k; ++i) std::memcpy(dst + w * i, src, w);
            return;
        }
        const int64_t* dict_offsets = dict_.offsets.as<int64_t>();
        const int64_t begin = dict_offsets[index];
        const auto len = static_cast<size_t>(dict_offsets[index + 1] - begin);
        const uint8_t* src = dict_.data.data() + begin;
        int64_t end = last_offset(out);
        const size_t at = out.data.size();
        out.data.resize(at + k * len);
        const size_t off_at = out.offsets.size();
        out.offsets.resize(off_at + k * sizeof(int64_t));
        auto* offsets = reinterpret_cast<int64_t*>(out.offsets.data() + off_at);
        uint8_t* dst = out.data.data() + at;
        for (size_t i = 0; i < k; ++i) {
            if (len > 0) std::memcpy(dst + i * len, src, len);
            end += static_cast<int64_t>(len);
            offsets[i] = end;
        }
    }

    const uint8_t* data_;  // the index runs, after the bit width byte
    size_t size_;
    int bits_;  // bits per index
    RleDecoder rle_;
    const PhysicalValues& dict_;
    int width_;  // bytes per value, 0 for byte arrays
    std::string what_;
};

// ---------------------------------------------------------------------------------------------
// BYTE_STREAM_SPLIT

// Values of `width` bytes split into `width` streams, the k-th holding every value's k-th byte
// (floats compress better so); put back together byte by byte.
class ByteStreamSplit final : public ValueDecoder {
  public:
    ByteStreamSplit(std::span<const uint8_t> data, int width, std::string what)
        : data_(data),
          width_(width),
          count_(data.size() / static_cast<size_t>(width)),
          what_(std::move(what)) {}

    Status decode(int64_t n, PhysicalValues& out) override {
        if (static_cast<uint64_t>(n) > count_ - pos_) return short_page(n);
        const size_t w = static_cast<size_t>(width_);
        const size_t at = out.data.size();
        out.data.resize(at + static_cast<size_t>(n) * w);
        uint8_t* dst = out.data.data() + at;
        for (size_t k = 0; k < w; ++k) {
            const uint8_t* stream = data_.data() + k * count_ + pos_;
            for (int64_t i = 0; i < n; ++i) dst[static_cast<size_t>(i) * w + k] = stream[i];
        }
        pos_ += static_cast<size_t>(n);
        out.count += n;
        return ok();
    }
    Status skip(int64_t n) override {
        if (static_cast<uint64_t>(n) > count_ - pos_) return short_page(n);
        pos_ += static_cast<size_t>(n);
        return ok();
    }

  private:
    Error short_page(int64_t n) const {
        return fail(what_, "BYTE_STREAM_SPLIT holds " + std::to_string(count_ - pos_) +
                               " more values, " + std::to_string(n) + " wanted");
    }
    std::span<const uint8_t> data_;
    int width_;
    size_t count_;    // values in the page
    size_t pos_ = 0;  // values taken
    std::string what_;
};

DecoderResult make_plain(PhysicalType type, int width, std::span<const uint8_t> data,
                         const std::string& what) {
    if (type == PhysicalType::Boolean) return {std::make_unique<PlainBoolean>(data, what)};
    if (type == PhysicalType::ByteArray) return {std::make_unique<PlainByteArray>(data, what)};
    return {std::make_unique<PlainFixed>(data, width, what)};
}

// Dictionary indices: one byte of bit width, then the hybrid runs.
DecoderResult make_dictionary(Encoding encoding, int width, std::span<const uint8_t> data,
                              const PhysicalValues* dictionary, const std::string& what) {
    if (!dictionary) {
        return fail(what, to_string(encoding) + " page without a dictionary page before it");
    }
    if (data.empty()) return fail(what, "dictionary-encoded page without its bit width");
    const int bits = data[0];
    if (bits > 32) return fail(what, "dictionary index width " + std::to_string(bits));
    return {std::make_unique<DictionaryDecoder>(data.data() + 1, data.size() - 1, bits, *dictionary,
                                                width, what)};
}

// RLE booleans: a 4-byte length, then the hybrid runs of 1-bit values.
DecoderResult make_rle_boolean(PhysicalType type, std::span<const uint8_t> data,
                               const std::string& what) {
    if (type != PhysicalType::Boolean) return unsupported(Encoding::Rle, type, what);
    if (data.size() < 4) return fail(what, "RLE booleans without their length");
    uint32_t length;
    std::memcpy(&length, data.data(), 4);
    if (length > data.size() - 4) {
        return fail(what, "RLE booleans of " + std::to_string(length) + " bytes in " +
                              std::to_string(data.size() - 4));
    }
    return {std::make_unique<RleBoolean>(data.data() + 4, length, what)};
}

// Byte streams: the k-th bytes of all values together, for every fixed width but booleans.
DecoderResult make_byte_stream_split(PhysicalType type, int width, std::span<const uint8_t> data,
                                     const std::string& what) {
    if (type == PhysicalType::Boolean || type == PhysicalType::ByteArray ||
        type == PhysicalType::Int96) {
        return unsupported(Encoding::ByteStreamSplit, type, what);
    }
    if (width <= 0 || data.size() % static_cast<size_t>(width) != 0) {
        return fail(what, "BYTE_STREAM_SPLIT section of " + std::to_string(data.size()) +
                              " bytes for " + std::to_string(width) + "-byte values");
    }
    return {std::make_unique<ByteStreamSplit>(data, width, what)};
}

}  // namespace

int physical_width(PhysicalType type, int32_t type_length) {
    switch (type) {
        case PhysicalType::Boolean:
            return 1;
        case PhysicalType::Int32:
        case PhysicalType::Float:
            return 4;
        case PhysicalType::Int64:
        case PhysicalType::Double:
            return 8;
        case PhysicalType::Int96:
            return 12;
        case PhysicalType::FixedLenByteArray:
            return type_length;
        default:
            return 0;
    }
}

Result<std::unique_ptr<ValueDecoder>> make_value_decoder(Encoding encoding, PhysicalType type,
                                                         int32_t type_length,
                                                         std::span<const uint8_t> data,
                                                         const PhysicalValues* dictionary,
                                                         const std::string& what) {
    const int width = physical_width(type, type_length);
    switch (encoding) {
        case Encoding::Plain:
            return make_plain(type, width, data, what);
        case Encoding::PlainDictionary:
        case Encoding::RleDictionary:
            return make_dictionary(encoding, width, data, dictionary, what);
        case Encoding::Rle:
            return make_rle_boolean(type, data, what);
        case Encoding::DeltaBinaryPacked:
        case Encoding::DeltaLengthByteArray:
        case Encoding::DeltaByteArray:
            return make_delta_decoder(encoding, type, type_length, data, what);
        case Encoding::ByteStreamSplit:
            return make_byte_stream_split(type, width, data, what);
        default:
            return unsupported(encoding, type, what);
    }
}

Status decode_dictionary(Encoding encoding, PhysicalType type, int32_t type_length,
                         std::span<const uint8_t> data, int64_t count, PhysicalValues& out,
                         const std::string& what) {
    if (encoding != Encoding::Plain && encoding != Encoding::PlainDictionary) {
        return fail(what, "dictionary page encoded with " + to_string(encoding));
    }
    out.clear(type == PhysicalType::ByteArray);
    auto decoder = make_value_decoder(Encoding::Plain, type, type_length, data, nullptr, what);
    if (!decoder) return decoder.error();
    if (auto status = decoder.value()->decode(count, out); !status) return status;
    // Slack for the fixed-size copies of short values.
    out.data.reserve(out.data.size() + kCopySlack);
    std::memset(out.data.data() + out.data.size(), 0, kCopySlack);
    return ok();
}

}  // namespace tarnix_parquet::reader
