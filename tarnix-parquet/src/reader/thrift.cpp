#include "thrift.hpp"

#include <cstring>
#include <limits>

namespace tarnix_parquet::reader::thrift {

Reader::Reader(std::span<const uint8_t> bytes, const char* what)
    : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()), what_(what) {}

// The message names the structure path ("footer: ... (in FileMetaData > RowGroup > ...)"), and
// the cursor moves to the end so that every later read fails quietly.
void Reader::fail(const std::string& message) {
    if (failed_) return;
    failed_ = true;
    error_ = std::string(what_) + ": " + message + " at byte " + std::to_string(position());
    if (struct_depth_ > 0) {
        error_ += " (in ";
        for (int i = 0; i < struct_depth_ && i < kMaxDepth + 2; ++i) {
            if (i > 0) error_ += " > ";
            error_ += context_[i] ? context_[i] : "?";
        }
        error_ += ")";
    }
    p_ = end_;
}

uint8_t Reader::byte() {
    if (failed_) return 0;
    if (p_ == end_) {
        fail("truncated input");
        return 0;
    }
    return *p_++;
}

// Seven bits a byte, least significant first; the high bit says another byte follows.
uint64_t Reader::varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (failed_) return 0;
        if (p_ == end_) {
            fail("truncated varint");
            return 0;
        }
        const uint8_t byte = *p_++;
        // The tenth byte has room for one bit of a 64-bit value.
        if (shift == 63 && (byte & 0x7e) != 0) {
            fail("varint longer than 64 bits");
            return 0;
        }
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    fail("varint longer than 10 bytes");
    return 0;
}

// Zigzag maps 0, -1, 1, -2, ... to 0, 1, 2, 3, ... so small negative values stay short.
int64_t Reader::zigzag() {
    const uint64_t raw = varint();
    return static_cast<int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
}

// Every nesting (struct, list, map) goes through here: the depth limit bounds the recursion of
// skipping whatever the input.
bool Reader::enter() {
    if (failed_) return false;
    if (depth_ >= kMaxDepth) {
        fail("nesting deeper than " + std::to_string(kMaxDepth));
        return false;
    }
    ++depth_;
    return true;
}

bool Reader::struct_begin(const char* struct_name) {
    if (!enter()) return false;
    if (struct_depth_ < kMaxDepth + 2) {
        context_[struct_depth_] = struct_name;
        last_id_[struct_depth_] = 0;
    }
    ++struct_depth_;
    return true;
}

void Reader::struct_end() {
    if (!failed_) {
        --struct_depth_;
        --depth_;
    }
}

// A field header is one byte: the id as a delta (1..15) from the previous field's in the high
// nibble, the type in the low one. A zero delta means the id follows in full (zigzag).
bool Reader::next_field(int16_t& id, uint8_t& type) {
    if (failed_) return false;
    const uint8_t header = byte();
    if (failed_ || header == kStop) return false;
    type = header & 0x0f;
    const int delta = header >> 4;
    int16_t& last = last_id_[struct_depth_ - 1];
    if (delta != 0) {
        id = static_cast<int16_t>(last + delta);
    } else {
        const int64_t full_id = zigzag();
        if (full_id < std::numeric_limits<int16_t>::min() ||
            full_id > std::numeric_limits<int16_t>::max()) {
            fail("field id out of range");
            return false;
        }
        id = static_cast<int16_t>(full_id);
    }
    if (type == kStop || type > kUuid) {
        fail("unknown field type " + std::to_string(type));
        return false;
    }
    last = id;
    return !failed_;
}

// A list header is one byte: the size (0..14) in the high nibble, or 15 when the size follows
// as a varint, and the element type in the low one.
bool Reader::list_begin(uint8_t& element_type, uint32_t& size) {
    if (!enter()) return false;
    const uint8_t header = byte();
    element_type = header & 0x0f;
    uint64_t count = header >> 4;
    if (count == 15) count = varint();
    if (failed_) return false;
    if (element_type == kStop || element_type > kUuid) {
        fail("unknown list element type " + std::to_string(element_type));
        return false;
    }
    // Checked before anyone reserves room for the elements.
    if (count > remaining()) {
        fail("list of " + std::to_string(count) + " elements in " + std::to_string(remaining()) +
             " bytes");
        return false;
    }
    size = static_cast<uint32_t>(count);
    return true;
}

bool Reader::check_type(uint8_t actual, uint8_t expected, const char* expected_name) {
    if (failed_) return false;
    if (actual == expected) return true;
    fail(std::string("expected ") + expected_name + ", found wire type " + std::to_string(actual));
    return false;
}

// A bool field carries its value in its wire type (kTrue or kFalse): nothing more to read.
bool Reader::read_bool(uint8_t type) {
    if (failed_) return false;
    if (type == kTrue) return true;
    if (type == kFalse) return false;
    fail("expected a bool, found wire type " + std::to_string(type));
    return false;
}

int8_t Reader::read_i8(uint8_t type) {
    if (!check_type(type, kI8, "an i8")) return 0;
    return static_cast<int8_t>(byte());
}

// Writers differ in the integer width they use for a field: any narrower encoding is taken, and
// the value is checked against the width wanted.
int16_t Reader::read_i16(uint8_t type) {
    const int64_t value = read_i64(type);
    if (value < std::numeric_limits<int16_t>::min() ||
        value > std::numeric_limits<int16_t>::max()) {
        fail("i16 value out of range");
        return 0;
    }
    return static_cast<int16_t>(value);
}

int32_t Reader::read_i32(uint8_t type) {
    const int64_t value = read_i64(type);
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        fail("i32 value out of range");
        return 0;
    }
    return static_cast<int32_t>(value);
}

// i8 is a plain byte; the wider integers are zigzag varints.
int64_t Reader::read_i64(uint8_t type) {
    if (failed_) return 0;
    if (type == kI8) return static_cast<int8_t>(byte());
    if (type == kI16 || type == kI32 || type == kI64) return zigzag();
    fail("expected an integer, found wire type " + std::to_string(type));
    return 0;
}

double Reader::read_double(uint8_t type) {
    if (!check_type(type, kDouble, "a double")) return 0;
    if (remaining() < 8) {
        fail("truncated double");
        return 0;
    }
    double value;
    std::memcpy(&value, p_, 8);
    p_ += 8;
    return value;
}

std::string Reader::read_binary(uint8_t type) {
    if (!check_type(type, kBinary, "a binary")) return {};
    const uint64_t size = varint();
    if (failed_) return {};
    if (size > remaining()) {
        fail("binary of " + std::to_string(size) + " bytes with " + std::to_string(remaining()) +
             " left");
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(p_), static_cast<size_t>(size));
    p_ += size;
    return bytes;
}

namespace {

// Skips one value; `element` when it is a list, set or map element (bools then take a byte,
// where a bool field keeps its value in the field header).
void skip_value(Reader& r, uint8_t type, bool element);

void skip_elements(Reader& r, uint8_t type, uint64_t count) {
    for (uint64_t i = 0; i < count && r.ok(); ++i) skip_value(r, type, true);
}

// A map: its size, then (when not empty) one byte with the key and value types, then the pairs.
// It nests like a struct, so it counts against the depth limit and shows in messages.
void skip_map(Reader& r) {
    if (!r.struct_begin("map")) return;
    const uint64_t size = r.varint();
    if (size > 0) {
        const uint8_t types = r.byte();
        // Every key and every value takes at least a byte.
        if (r.ok() && size > r.remaining() / 2) {
            r.fail("map of " + std::to_string(size) + " entries in " +
                   std::to_string(r.remaining()) + " bytes");
        }
        for (uint64_t i = 0; i < size && r.ok(); ++i) {
            skip_value(r, types >> 4, true);
            skip_value(r, types & 0x0f, true);
        }
    }
    r.struct_end();
}

void skip_value(Reader& r, uint8_t type, bool element) {
    if (!r.ok()) return;
    switch (type) {
        case kTrue:
        case kFalse:
            if (element) r.byte();
            return;
        case kI8:
            r.byte();
            return;
        case kI16:
        case kI32:
        case kI64:
            r.varint();
            return;
        case kDouble:
            for (int i = 0; i < 8; ++i) r.byte();
            return;
        case kUuid:
            for (int i = 0; i < 16; ++i) r.byte();
            return;
        case kBinary:
            r.read_binary(kBinary);
            return;
        case kList:
        case kSet: {
            uint8_t element_type = 0;
            uint32_t size = 0;
            if (!r.list_begin(element_type, size)) return;
            skip_elements(r, element_type, size);
            r.list_end();
            return;
        }
        case kMap:
            skip_map(r);
            return;
        case kStruct: {
            if (!r.struct_begin("unknown struct")) return;
            int16_t id;
            uint8_t field_type;
            while (r.next_field(id, field_type)) skip_value(r, field_type, false);
            r.struct_end();
            return;
        }
        default:
            r.fail("unknown wire type " + std::to_string(type));
            return;
    }
}

}  // namespace

void Reader::skip(uint8_t type) {
    skip_value(*this, type, false);
}

}  // namespace tarnix_parquet::reader::thrift
