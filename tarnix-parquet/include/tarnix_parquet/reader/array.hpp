#pragma once
// Typed column arrays with validity bitmaps: what record batches hold.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnix_parquet/reader/types.hpp"

namespace tarnix_parquet::reader {

// An owned, uninitialised byte buffer (64-byte aligned) that grows geometrically.
class Buffer {
  public:
    Buffer() = default;
    explicit Buffer(size_t size) { resize(size); }
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // New bytes are left uninitialised.
    void resize(size_t size);
    void reserve(size_t capacity);
    void clear() { size_ = 0; }
    // Appends `n` bytes from `src`.
    void append(const void* src, size_t n) {
        const size_t at = size_;
        resize(size_ + n);
        if (n > 0) std::memcpy(data_ + at, src, n);
    }

    template <class T>
    T* as() {
        return reinterpret_cast<T*>(data_);
    }
    template <class T>
    const T* as() const {
        return reinterpret_cast<const T*>(data_);
    }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Unscaled decimal values, two's complement, least significant word first.
struct Decimal128 {
    uint64_t lo = 0;
    uint64_t hi = 0;
};
struct Decimal256 {
    uint64_t words[4] = {0, 0, 0, 0};
};

// The text of an unscaled two's-complement value of `word_count` 64-bit words (least significant
// first) with `scale` digits after the point: "-12.34", "0.05", "1200".
std::string decimal_to_string(const uint64_t* words, int word_count, int32_t scale);

// The value of IEEE half-precision bits (TypeId::Float16 values).
float float16_to_float(uint16_t bits);

// One column of a batch. Which buffers are used depends on the type:
//   fixed-width types   `values`: length * type->value_width() bytes (null slots zeroed)
//   String, Binary      `offsets`: length + 1 int64; `values`: the bytes
//   FixedSizeBinary,    `values`: length * byte_width bytes
//   Uuid
//   List, Map           `offsets`: length + 1 int64 into children[0] (null lists are empty)
//   Struct              `children`: one array per field, each `length` long
//   Null                nothing
// `validity` holds one bit per value, least significant bit first, 1 = valid; it is empty when
// no value is null.
struct Array {
    std::shared_ptr<const DataType> type;
    int64_t length = 0;
    int64_t null_count = 0;
    Buffer validity;
    Buffer values;
    Buffer offsets;
    std::vector<Array> children;

    TypeId id() const { return type->id; }
    bool is_valid(int64_t i) const {
        if (validity.empty()) return type->id != TypeId::Null;
        return (validity.data()[i >> 3] >> (i & 7)) & 1;
    }
    template <class T>
    const T* data() const {
        return values.as<T>();
    }
    const int64_t* offset_data() const { return offsets.as<int64_t>(); }
    // String, Binary: the bytes of value i; FixedSizeBinary, Uuid: its fixed bytes.
    std::string_view bytes_at(int64_t i) const;
    // List, Map: the number of elements of value i (0 when null) and where they start.
    int64_t list_size(int64_t i) const { return offset_data()[i + 1] - offset_data()[i]; }
    int64_t list_begin(int64_t i) const { return offset_data()[i]; }
};

// Rows of a row group, one array per field read.
struct RecordBatch {
    int64_t num_rows = 0;
    std::vector<int> fields;  // the top-level field index of each column
    std::vector<Array> columns;
};

}  // namespace tarnix_parquet::reader
