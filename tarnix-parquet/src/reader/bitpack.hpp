#pragma once
// Bit unpacking (least significant bit first), the RLE/bit-packed hybrid and the deprecated
// most-significant-bit-first packing of levels. Every read stays inside the given bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnix_parquet::reader {

inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bits needed for values 0..max_value.
inline int bit_width_of(uint64_t max_value) {
    int w = 0;
    while (max_value != 0) {
        ++w;
        max_value >>= 1;
    }
    return w;
}

// Unpacks `count` values of `width` bits (0..64), starting at value `first`, from `in` (`size`
// bytes, least significant bit first). The caller guarantees the bits lie inside `size` bytes.
template <class T>
void unpack_bits(const uint8_t* in, size_t size, int width, uint64_t first, T* out, size_t count) {
    if (width == 0) {
        for (size_t i = 0; i < count; ++i) out[i] = 0;
        return;
    }
    const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    uint64_t bit = first * static_cast<uint64_t>(width);
    size_t i = 0;
    // Fast part: 8-byte loads that stay inside the input (9 for widths above 56).
    const size_t need = width > 56 ? 9 : 8;
    if (size >= need) {
        const uint64_t last_safe_byte = size - need;
        if (width <= 56) {
            for (; i < count; ++i, bit += static_cast<uint64_t>(width)) {
                const uint64_t byte = bit >> 3;
                if (byte > last_safe_byte) break;
                out[i] = static_cast<T>((load_le64(in + byte) >> (bit & 7)) & mask);
            }
        } else {
            for (; i < count; ++i, bit += static_cast<uint64_t>(width)) {
                const uint64_t byte = bit >> 3;
                if (byte > last_safe_byte) break;
                const unsigned shift = bit & 7;
                uint64_t v = load_le64(in + byte) >> shift;
                if (shift != 0) v |= static_cast<uint64_t>(in[byte + 8]) << (64 - shift);
                out[i] = static_cast<T>(v & mask);
            }
        }
    }
    // Tail: bit by bit, never past `size`.
    for (; i < count; ++i, bit += static_cast<uint64_t>(width)) {
        uint64_t v = 0;
        for (int b = 0; b < width; ++b) {
            const uint64_t at = bit + static_cast<uint64_t>(b);
            if ((at >> 3) < size && ((in[at >> 3] >> (at & 7)) & 1)) v |= uint64_t{1} << b;
        }
        out[i] = static_cast<T>(v);
    }
}

// Reads an unsigned LEB128 value of at most 64 bits; false when truncated or too long.
inline bool read_uleb(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end) return false;
        const uint8_t b = *p++;
        if (shift == 63 && (b & 0x7e) != 0) return false;
        value |= static_cast<uint64_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// A signed LEB128 value in zigzag form (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
inline bool read_zigzag(const uint8_t*& p, const uint8_t* end, int64_t& value) {
    uint64_t u;
    if (!read_uleb(p, end, u)) return false;
    value = static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return true;
}

// The RLE/bit-packed hybrid, decoded as a stream. Each run starts with a varint header whose low
// bit says which kind it is: a repeated run (count in the rest, then the value in as few bytes
// as its width needs) or a bit-packed run (groups of 8 values in the rest, then their bits).
// Levels, dictionary indices and RLE booleans are all stored so.
class RleDecoder {
  public:
    RleDecoder() = default;
    RleDecoder(const uint8_t* data, size_t size, int bit_width) { reset(data, size, bit_width); }

    void reset(const uint8_t* data, size_t size, int bit_width) {
        base_ = data;
        p_ = data;
        end_ = data + size;
        width_ = bit_width;
        rle_left_ = 0;
        packed_left_ = 0;
        run_at_ = data;
        run_values_ = 0;
        run_is_rle_ = false;
        packed_pos_ = 0;
        failed_ = false;
    }

    // Where the stream stands: the run under way (by its header's offset from the start of the
    // data) and the values of it already given. Holds across data that is later found to go on
    // further (a run cut short by the end of the data is still the same run).
    struct Position {
        uint64_t run = 0;
        uint64_t done = 0;
    };
    Position tell() const {
        const uint64_t done = run_is_rle_ ? run_values_ - rle_left_ : packed_pos_;
        const bool in_run = (rle_left_ > 0 || packed_left_ > 0 || done < run_values_);
        if (!in_run) return {static_cast<uint64_t>(p_ - base_), 0};
        return {static_cast<uint64_t>(run_at_ - base_), done};
    }
    // Restarts over `data` at `at` (from tell() over the same or a longer prefix of these
    // bytes); false when the data does not reach it.
    bool seek(const uint8_t* data, size_t size, int bit_width, Position at) {
        if (at.run > size) return false;
        reset(data, size, bit_width);
        base_ = data;
        p_ = data + at.run;
        run_at_ = p_;
        return skip(static_cast<size_t>(at.done)) == at.done;
    }
    // The data decoded, as given to reset().
    const uint8_t* data() const { return base_; }
    size_t size() const { return static_cast<size_t>(end_ - base_); }
    // A malformed run header (as opposed to running out of values).
    bool failed() const { return failed_; }

    // Decodes up to `n` values; returns how many (fewer only when the data ends).
    template <class T>
    size_t get(T* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (rle_left_ == 0 && packed_left_ == 0 && !next_run()) break;
            if (rle_left_ > 0) {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(rle_left_, n - done));
                const T v = static_cast<T>(rle_value_);
                for (size_t i = 0; i < k; ++i) out[done + i] = v;
                rle_left_ -= k;
                done += k;
            } else {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(packed_left_, n - done));
                unpack_bits(packed_, packed_size_, width_, packed_pos_, out + done, k);
                packed_pos_ += k;
                packed_left_ -= k;
                done += k;
            }
        }
        return done;
    }

    // Skips up to `n` values; returns how many.
    size_t skip(size_t n) {
        size_t done = 0;
        while (done < n) {
            if (rle_left_ == 0 && packed_left_ == 0 && !next_run()) break;
            if (rle_left_ > 0) {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(rle_left_, n - done));
                rle_left_ -= k;
                done += k;
            } else {
                const size_t k = static_cast<size_t>(std::min<uint64_t>(packed_left_, n - done));
                packed_pos_ += k;
                packed_left_ -= k;
                done += k;
            }
        }
        return done;
    }

    // When the next `n` values are one repeated value, gives it (without consuming).
    bool peek_run(size_t n, uint64_t& value) {
        if (rle_left_ == 0 && packed_left_ == 0 && !next_run()) return false;
        if (rle_left_ >= n) {
            value = rle_value_;
            return true;
        }
        return false;
    }

  private:
    // Reads the next run's header; false at the end of the data or on a malformed header.
    bool next_run() {
        uint64_t header;
        if (p_ == end_) return false;
        run_at_ = p_;
        packed_pos_ = 0;
        if (!read_uleb(p_, end_, header) || header > 0xffffffffu) {
            failed_ = true;
            p_ = end_;
            return false;
        }
        if (header & 1) {
            const uint64_t values = (header >> 1) * 8;
            run_values_ = values;
            run_is_rle_ = false;
            const uint64_t bytes = (header >> 1) * static_cast<uint64_t>(width_);
            const size_t have = static_cast<size_t>(end_ - p_);
            // The last run may be cut short; keep the values whose bits are all there.
            const size_t take = bytes < have ? static_cast<size_t>(bytes) : have;
            packed_ = p_;
            packed_size_ = take;
            packed_pos_ = 0;
            packed_left_ =
                width_ == 0 ? values
                            : std::min<uint64_t>(values, take * 8 / static_cast<uint64_t>(width_));
            p_ += take;
        } else {
            rle_left_ = header >> 1;
            run_values_ = rle_left_;
            run_is_rle_ = true;
            const int value_bytes = (width_ + 7) / 8;
            if (end_ - p_ < value_bytes) {
                failed_ = true;
                p_ = end_;
                rle_left_ = 0;
                return false;
            }
            uint64_t v = 0;
            for (int i = 0; i < value_bytes; ++i) v |= static_cast<uint64_t>(p_[i]) << (8 * i);
            p_ += value_bytes;
            rle_value_ = v;
        }
        return true;
    }

    const uint8_t* base_ = nullptr;
    const uint8_t* p_ = nullptr;  // the next run header
    const uint8_t* end_ = nullptr;
    const uint8_t* run_at_ = nullptr;  // the header of the run under way
    uint64_t run_values_ = 0;          // values that run holds in full
    bool run_is_rle_ = false;
    int width_ = 0;
    // A repeated run: values left and the value.
    uint64_t rle_left_ = 0;
    uint64_t rle_value_ = 0;
    // A bit-packed run: its bytes, values taken and values left.
    const uint8_t* packed_ = nullptr;
    size_t packed_size_ = 0;
    uint64_t packed_pos_ = 0;
    uint64_t packed_left_ = 0;
    bool failed_ = false;
};

// The deprecated BIT_PACKED level encoding: values back to back, most significant bit first.
// Old writers only; read a bit at a time, as nothing depends on its speed.
class MsbBitReader {
  public:
    void reset(const uint8_t* data, size_t size, int bit_width) {
        data_ = data;
        size_ = size;
        width_ = bit_width;
        bit_ = 0;
    }
    template <class T>
    size_t get(T* out, size_t n) {
        const uint64_t total_bits = static_cast<uint64_t>(size_) * 8;
        size_t done = 0;
        for (; done < n; ++done) {
            if (bit_ + static_cast<uint64_t>(width_) > total_bits) break;
            uint64_t v = 0;
            for (int b = 0; b < width_; ++b, ++bit_) {
                v = (v << 1) | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1);
            }
            out[done] = static_cast<T>(v);
        }
        return done;
    }
    size_t skip(size_t n) {
        const uint64_t total_bits = static_cast<uint64_t>(size_) * 8;
        const uint64_t w = static_cast<uint64_t>(width_);
        const uint64_t avail = w == 0 ? n : (total_bits - bit_) / w;
        const size_t k = static_cast<size_t>(std::min<uint64_t>(avail, n));
        bit_ += k * w;
        return k;
    }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int width_ = 0;
    uint64_t bit_ = 0;
};

}  // namespace tarnix_parquet::reader
