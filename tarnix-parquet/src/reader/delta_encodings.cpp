// The delta encodings: DELTA_BINARY_PACKED integers (blocks of miniblocks of bit-packed
// differences), and byte arrays with their lengths (DELTA_LENGTH_BYTE_ARRAY) or their shared
// prefixes and suffixes (DELTA_BYTE_ARRAY) in such streams.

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

// ---------------------------------------------------------------------------------------------
// DELTA_BINARY_PACKED

// One DELTA_BINARY_PACKED stream: a header (values per block, miniblocks per block, value count,
// first value), then blocks, each a minimum delta and one bit width per miniblock, then the
// miniblocks' deltas above that minimum, bit-packed. Values add up in 64-bit arithmetic that wraps,
// as writers compute the deltas; a 32-bit column keeps the low half.
class DeltaStream {
  public:
    // Reads the header; false with `error` set when malformed.
    bool init(const uint8_t* p, const uint8_t* end, std::string& error) {
        p_ = p;
        end_ = end;
        uint64_t block, minis, total;
        int64_t first;
        if (!read_uleb(p_, end_, block) || !read_uleb(p_, end_, minis) ||
            !read_uleb(p_, end_, total) || !read_zigzag(p_, end_, first)) {
            error = "DELTA_BINARY_PACKED header truncated";
            return false;
        }
        // Bit-packed groups of 8 values: blocks and miniblocks are multiples of 8 values.
        if (block == 0 || block % 8 != 0 || block > (uint64_t{1} << 32) || minis == 0 ||
            block % minis != 0 || (block / minis) % 8 != 0) {
            error = "DELTA_BINARY_PACKED header with block size " + std::to_string(block) +
                    " and " + std::to_string(minis) + " miniblocks";
            return false;
        }
        minis_ = minis;
        per_mini_ = block / minis;
        total_ = total;
        left_ = total;
        prev_ = static_cast<uint64_t>(first);
        first_pending_ = total > 0;
        mini_index_ = minis_;  // no block read yet
        mb_pos_ = per_mini_;
        after_ = p_;
        return true;
    }

    uint64_t total() const { return total_; }
    // Where the stream ends once every value has been read or skipped.
    const uint8_t* end_position() const { return after_; }

    // Reads `n` values (wrapping two's complement arithmetic).
    template <class T>
    bool get(T* out, size_t n, std::string& error) {
        return run(out, n, true, error);
    }
    // Skips `n` values; `track` keeps the running value (needed to read on afterwards).
    bool skip(size_t n, bool track, std::string& error) {
        return run(static_cast<uint64_t*>(nullptr), n, track, error);
    }

  private:
    // Takes `n` values into `out` (null: skipped), a miniblock at a time, deltas unpacked 64 at
    // a time into the stack.
    template <class T>
    bool run(T* out, size_t n, bool track, std::string& error) {
        size_t done = 0;
        if (n > left_) {
            error = "DELTA_BINARY_PACKED holds " + std::to_string(left_) + " more values, " +
                    std::to_string(n) + " wanted";
            return false;
        }
        if (first_pending_ && n > 0) {
            if (out) out[0] = static_cast<T>(prev_);
            first_pending_ = false;
            --left_;
            done = 1;
        }
        uint64_t deltas[64];
        while (done < n) {
            if (mb_pos_ == per_mini_ && !next_miniblock(error)) return false;
            const size_t k = static_cast<size_t>(
                std::min<uint64_t>(n - done, std::min<uint64_t>(per_mini_ - mb_pos_, left_)));
            if (mb_pos_ + k > mb_avail_) {
                error = "DELTA_BINARY_PACKED miniblock truncated";
                return false;
            }
            if (!out && !track) {
                mb_pos_ += k;
            } else {
                for (size_t c = 0; c < k;) {
                    const size_t m = std::min<size_t>(k - c, 64);
                    unpack_bits(mb_data_, mb_size_, mb_width_, mb_pos_, deltas, m);
                    uint64_t v = prev_;
                    const uint64_t md = static_cast<uint64_t>(min_delta_);
                    if (out) {
                        for (size_t j = 0; j < m; ++j) {
                            v += md + deltas[j];
                            out[done + c + j] = static_cast<T>(v);
                        }
                    } else {
                        for (size_t j = 0; j < m; ++j) v += md + deltas[j];
                    }
                    prev_ = v;
                    mb_pos_ += m;
                    c += m;
                }
            }
            left_ -= k;
            done += k;
        }
        return true;
    }

    // Moves to the next miniblock, reading the next block's header when the block is done. A
    // last miniblock may be cut short (writers stop at the last value): only what its bytes
    // hold is available.
    bool next_miniblock(std::string& error) {
        if (mini_index_ + 1 < minis_) {
            ++mini_index_;
        } else {
            if (!read_zigzag(p_, end_, min_delta_)) {
                error = "DELTA_BINARY_PACKED block header truncated";
                return false;
            }
            if (static_cast<uint64_t>(end_ - p_) < minis_) {
                error = "DELTA_BINARY_PACKED miniblock widths truncated";
                return false;
            }
            widths_ = p_;
            p_ += minis_;
            mini_index_ = 0;
        }
        mb_width_ = widths_[mini_index_];
        if (mb_width_ > 64) {
            error = "DELTA_BINARY_PACKED miniblock width " + std::to_string(mb_width_);
            return false;
        }
        const uint64_t bytes = per_mini_ * static_cast<uint64_t>(mb_width_) / 8;
        const auto have = static_cast<uint64_t>(end_ - p_);
        const uint64_t take = std::min(bytes, have);
        mb_data_ = p_;
        mb_size_ = static_cast<size_t>(take);
        mb_avail_ = mb_width_ == 0 ? per_mini_
                                   : std::min<uint64_t>(
                                         per_mini_, take * 8 / static_cast<uint64_t>(mb_width_));
        mb_pos_ = 0;
        p_ += take;
        after_ = p_;
        return true;
    }

    const uint8_t* p_ = nullptr;  // the next block header or miniblock
    const uint8_t* end_ = nullptr;
    uint64_t minis_ = 0;     // miniblocks per block
    uint64_t per_mini_ = 0;  // values per miniblock
    uint64_t total_ = 0;
    uint64_t left_ = 0;
    uint64_t prev_ = 0;  // the last value taken (the running sum)
    bool first_pending_ = false;
    int64_t min_delta_ = 0;  // of the current block
    const uint8_t* widths_ = nullptr;
    uint64_t mini_index_ = 0;
    // The current miniblock: its bytes, values taken, values its bytes hold, bit width.
    const uint8_t* mb_data_ = nullptr;
    size_t mb_size_ = 0;
    uint64_t mb_pos_ = 0;
    uint64_t mb_avail_ = 0;
    int mb_width_ = 0;
    const uint8_t* after_ = nullptr;
};

// Finds where a delta stream starting at `p` ends, without keeping its values.
bool delta_stream_end(const uint8_t* p, const uint8_t* end, const uint8_t*& stream_end,
                      uint64_t& total, std::string& error) {
    DeltaStream s;
    if (!s.init(p, end, error)) return false;
    total = s.total();
    if (!s.skip(static_cast<size_t>(total), false, error)) return false;
    stream_end = s.end_position();
    return true;
}

// INT32 or INT64 values straight from one stream.
class DeltaBinaryPacked final : public ValueDecoder {
  public:
    DeltaBinaryPacked(bool is64, std::string what) : is64_(is64), what_(std::move(what)) {}
    Status init(std::span<const uint8_t> data) {
        std::string error;
        if (!stream_.init(data.data(), data.data() + data.size(), error)) return fail(what_, error);
        return ok();
    }
    Status decode(int64_t n, PhysicalValues& out) override {
        const size_t width = is64_ ? 8 : 4;
        const size_t at = out.data.size();
        out.data.resize(at + static_cast<size_t>(n) * width);
        std::string error;
        const bool good = is64_ ? stream_.get(reinterpret_cast<uint64_t*>(out.data.data() + at),
                                              static_cast<size_t>(n), error)
                                : stream_.get(reinterpret_cast<uint32_t*>(out.data.data() + at),
                                              static_cast<size_t>(n), error);
        if (!good) return fail(what_, error);
        out.count += n;
        return ok();
    }
    Status skip(int64_t n) override {
        std::string error;
        if (!stream_.skip(static_cast<size_t>(n), true, error)) return fail(what_, error);
        return ok();
    }

  private:
    DeltaStream stream_;
    bool is64_;
    std::string what_;
};

// ---------------------------------------------------------------------------------------------
// DELTA_LENGTH_BYTE_ARRAY and DELTA_BYTE_ARRAY

// Lengths from a delta stream, bytes from the section that follows it. The stream is walked once
// at the start to find where the bytes begin.
class LengthsAndBytes {
  public:
    bool init(const uint8_t* p, const uint8_t* end, std::string& error) {
        const uint8_t* data;
        uint64_t total;
        if (!delta_stream_end(p, end, data, total, error)) return false;
        if (!lengths_.init(p, end, error)) return false;
        bytes_ = data;
        end_ = end;
        return true;
    }
    // The next `n` values: lengths into `lens`, their bytes start at the returned pointer.
    const uint8_t* next(size_t n, int64_t* lens, uint64_t& total_bytes, std::string& error) {
        if (!lengths_.get(lens, n, error)) return nullptr;
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            if (lens[i] < 0 ||
                static_cast<uint64_t>(lens[i]) > static_cast<uint64_t>(end_ - bytes_)) {
                error = "byte array length " + std::to_string(lens[i]) + " out of range";
                return nullptr;
            }
            sum += static_cast<uint64_t>(lens[i]);
        }
        if (sum > static_cast<uint64_t>(end_ - bytes_)) {
            error = "byte array data ends " +
                    std::to_string(sum - static_cast<uint64_t>(end_ - bytes_)) + " bytes early";
            return nullptr;
        }
        const uint8_t* at = bytes_;
        bytes_ += sum;
        total_bytes = sum;
        return at;
    }

  private:
    DeltaStream lengths_;
    const uint8_t* bytes_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// Byte arrays: all lengths first (one stream), then all the bytes.
class DeltaLengthByteArray final : public ValueDecoder {
  public:
    explicit DeltaLengthByteArray(std::string what) : what_(std::move(what)) {}
    Status init(std::span<const uint8_t> data) {
        std::string error;
        if (!stream_.init(data.data(), data.data() + data.size(), error)) return fail(what_, error);
        return ok();
    }
    Status decode(int64_t n, PhysicalValues& out) override {
        int64_t lens[256];
        int64_t end = last_offset(out);
        for (int64_t done = 0; done < n;) {
            const size_t k = static_cast<size_t>(std::min<int64_t>(n - done, 256));
            std::string error;
            uint64_t bytes;
            const uint8_t* src = stream_.next(k, lens, bytes, error);
            if (!src) return fail(what_, error);
            out.data.append(src, bytes);
            for (size_t i = 0; i < k; ++i) {
                end += lens[i];
                append_offset(out, end);
            }
            done += static_cast<int64_t>(k);
        }
        out.count += n;
        return ok();
    }
    Status skip(int64_t n) override {
        int64_t lens[256];
        for (int64_t done = 0; done < n;) {
            const size_t k = static_cast<size_t>(std::min<int64_t>(n - done, 256));
            std::string error;
            uint64_t bytes;
            if (!stream_.next(k, lens, bytes, error)) return fail(what_, error);
            done += static_cast<int64_t>(k);
        }
        return ok();
    }

  private:
    LengthsAndBytes stream_;
    std::string what_;
};

// Byte arrays as the length of the prefix shared with the previous value (one stream) and the
// rest (lengths and bytes as in DELTA_LENGTH_BYTE_ARRAY). Each value is rebuilt from the last,
// so even skipped values are put together.
class DeltaByteArray final : public ValueDecoder {
  public:
    DeltaByteArray(int32_t fixed_length, std::string what)
        : fixed_(fixed_length), what_(std::move(what)) {}
    Status init(std::span<const uint8_t> data) {
        std::string error;
        const uint8_t* end = data.data() + data.size();
        const uint8_t* suffixes;
        uint64_t total;
        if (!delta_stream_end(data.data(), end, suffixes, total, error) ||
            !prefixes_.init(data.data(), end, error) || !suffixes_.init(suffixes, end, error)) {
            return fail(what_, error);
        }
        return ok();
    }
    Status decode(int64_t n, PhysicalValues& out) override { return run(n, &out); }
    Status skip(int64_t n) override { return run(n, nullptr); }

  private:
    Status run(int64_t n, PhysicalValues* out) {
        int64_t prefix[256];
        int64_t lens[256];
        for (int64_t done = 0; done < n;) {
            const size_t k = static_cast<size_t>(std::min<int64_t>(n - done, 256));
            std::string error;
            uint64_t bytes;
            if (!prefixes_.get(prefix, k, error)) return fail(what_, error);
            const uint8_t* src = suffixes_.next(k, lens, bytes, error);
            if (!src) return fail(what_, error);
            for (size_t i = 0; i < k; ++i) {
                if (prefix[i] < 0 || static_cast<uint64_t>(prefix[i]) > previous_.size()) {
                    return fail(what_, "DELTA_BYTE_ARRAY prefix of " + std::to_string(prefix[i]) +
                                           " bytes after a value of " +
                                           std::to_string(previous_.size()));
                }
                previous_.resize(static_cast<size_t>(prefix[i]));
                previous_.append(reinterpret_cast<const char*>(src), static_cast<size_t>(lens[i]));
                src += lens[i];
                if (fixed_ > 0 && previous_.size() != static_cast<size_t>(fixed_)) {
                    return fail(what_, "DELTA_BYTE_ARRAY value of " +
                                           std::to_string(previous_.size()) + " bytes in a " +
                                           std::to_string(fixed_) + "-byte column");
                }
                if (out) {
                    out->data.append(previous_.data(), previous_.size());
                    if (fixed_ == 0) append_offset(*out, static_cast<int64_t>(out->data.size()));
                }
            }
            done += static_cast<int64_t>(k);
        }
        if (out) out->count += n;
        return ok();
    }

    DeltaStream prefixes_;
    LengthsAndBytes suffixes_;
    std::string previous_;
    int32_t fixed_;
    std::string what_;
};

}  // namespace

Result<std::unique_ptr<ValueDecoder>> make_delta_decoder(Encoding encoding, PhysicalType type,
                                                         int32_t type_length,
                                                         std::span<const uint8_t> data,
                                                         const std::string& what) {
    if (encoding == Encoding::DeltaBinaryPacked) {
        if (type != PhysicalType::Int32 && type != PhysicalType::Int64) {
            return unsupported(encoding, type, what);
        }
        return initialised(std::make_unique<DeltaBinaryPacked>(type == PhysicalType::Int64, what),
                           data);
    }
    if (encoding == Encoding::DeltaLengthByteArray) {
        if (type != PhysicalType::ByteArray) return unsupported(encoding, type, what);
        return initialised(std::make_unique<DeltaLengthByteArray>(what), data);
    }
    if (type != PhysicalType::ByteArray && type != PhysicalType::FixedLenByteArray) {
        return unsupported(encoding, type, what);
    }
    return initialised(std::make_unique<DeltaByteArray>(
                           type == PhysicalType::FixedLenByteArray ? type_length : 0, what),
                       data);
}

}  // namespace tarnix_parquet::reader
