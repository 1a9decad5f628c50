#pragma once
// Thrift compact protocol decoding over a byte range: bounds-checked, depth-limited, with unknown
// fields skipped. Errors are sticky: after the first one every read returns a zero value and
// ok() stays false, so callers check once at the end (loops also test ok()).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarnix_parquet::reader::thrift {

enum Type : uint8_t {
    kStop = 0,
    kTrue = 1,  // field header only; a bool list element uses kTrue as its element type too
    kFalse = 2,
    kI8 = 3,
    kI16 = 4,
    kI32 = 5,
    kI64 = 6,
    kDouble = 7,
    kBinary = 8,
    kList = 9,
    kSet = 10,
    kMap = 11,
    kStruct = 12,
    kUuid = 13,
};

// Deepest nesting of structs, lists and maps accepted: skipping recurses, and no real footer
// comes near it.
inline constexpr int kMaxDepth = 64;

class Reader {
  public:
    // `what` names the structure being decoded in messages ("footer", "page header").
    Reader(std::span<const uint8_t> bytes, const char* what);

    bool ok() const { return !failed_; }
    const std::string& error() const { return error_; }
    size_t position() const { return static_cast<size_t>(p_ - begin_); }
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    // Records the first error; `message` should say what was wrong.
    void fail(const std::string& message);

    // Struct walking: begin, then next_field until it returns false (stop or error), then end.
    // `struct_name` goes into messages.
    bool struct_begin(const char* struct_name);
    bool next_field(int16_t& id, uint8_t& type);
    void struct_end();

    // Reads a list or set header; the element count is checked against the bytes left (every
    // element takes at least one byte).
    bool list_begin(uint8_t& element_type, uint32_t& size);
    void list_end() { --depth_; }

    // Values. The typed readers check the wire type and fail when it does not fit.
    bool read_bool(uint8_t type);  // a field (type kTrue/kFalse) or a list element
    int8_t read_i8(uint8_t type);
    int16_t read_i16(uint8_t type);
    int32_t read_i32(uint8_t type);  // also accepts i8/i16 encodings
    int64_t read_i64(uint8_t type);  // also accepts i8/i16/i32 encodings
    double read_double(uint8_t type);
    std::string read_binary(uint8_t type);

    // Skips a value of any type (nested values included, within the depth limit).
    void skip(uint8_t type);

    // Primitives without type checks.
    uint8_t byte();
    uint64_t varint();
    int64_t zigzag();

  private:
    bool check_type(uint8_t actual, uint8_t expected, const char* expected_name);
    bool enter();

    const uint8_t* begin_;
    const uint8_t* p_;  // the next byte to read
    const uint8_t* end_;
    const char* what_;
    // Per open struct: its name for messages, and the id of its last field (ids are stored as
    // deltas from it).
    const char* context_[kMaxDepth + 2] = {};
    int16_t last_id_[kMaxDepth + 2] = {};
    int depth_ = 0;         // structs, lists and maps open
    int struct_depth_ = 0;  // structs (and maps) open
    bool failed_ = false;
    std::string error_;
};

}  // namespace tarnix_parquet::reader::thrift
