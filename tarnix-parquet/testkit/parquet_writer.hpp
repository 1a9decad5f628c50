#pragma once
// A small Parquet writer for tests and fuzz targets: Thrift compact encoding, the value and level
// encodings, codecs, and whole files assembled from page descriptions (with deliberate defects
// where a test wants them). Written from the format's public definition, independently of the
// reader it tests, apart from the list of Thrift wire types: both sides take it from the reader's
// thrift.hpp, so the numbers are written once (the fixtures written by other programs still
// check them against the real thing).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnix_parquet/reader/array.hpp"
#include "tarnix_parquet/reader/types.hpp"
#include "thrift.hpp"

namespace tarnix_parquet::testkit {

using reader::Codec;
using reader::ConvertedType;
using reader::Encoding;
using reader::PageType;
using reader::PhysicalType;
using reader::Repetition;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Thrift compact protocol

class ThriftWriter {
  public:
    // The wire types, as the reader numbers them: kStruct, kList, ...
    using enum reader::thrift::Type;

    // Fields of the current struct (ids must increase for the short form; any order works).
    void field(int16_t id, uint8_t type);
    void i32(int16_t id, int32_t v);
    void i64(int16_t id, int64_t v);
    void i8(int16_t id, int8_t v);
    void boolean(int16_t id, bool v);
    void binary(int16_t id, std::string_view v);
    void dbl(int16_t id, double v);
    // A struct field: begin, its fields, end.
    void struct_begin(int16_t id);
    void struct_end();
    // A list field; then write `size` elements with the elem_* calls.
    void list_begin(int16_t id, uint8_t element_type, uint32_t size);
    void elem_i32(int32_t v) { varint(zigzag(v)); }
    void elem_i64(int64_t v) { varint(zigzag(v)); }
    void elem_binary(std::string_view v);
    void elem_bool(bool v) { bytes.push_back(v ? 1 : 0); }
    void elem_struct_begin();
    void elem_struct_end() { struct_end(); }
    // Ends the outermost struct.
    void stop() { bytes.push_back(0); }

    void varint(uint64_t v);
    static uint64_t zigzag(int64_t v) {
        return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
    }

    Bytes bytes;

  private:
    std::vector<int16_t> last_{0};
};

// ---------------------------------------------------------------------------------------------
// Encodings

void put_u32(Bytes& out, uint32_t v);
Bytes with_length(const Bytes& data);  // 4-byte little-endian length first

// RLE/bit-packed hybrid: runs of 8+ equal values as RLE runs, the rest bit-packed.
Bytes rle_hybrid(const std::vector<uint32_t>& values, int bit_width);
// Only bit-packed runs (the last group padded with zeros).
Bytes bit_packed_hybrid(const std::vector<uint32_t>& values, int bit_width);
// The deprecated BIT_PACKED encoding (most significant bit first).
Bytes bit_packed_msb(const std::vector<uint32_t>& values, int bit_width);

Bytes plain_i32(const std::vector<int32_t>& v);
Bytes plain_i64(const std::vector<int64_t>& v);
Bytes plain_float(const std::vector<float>& v);
Bytes plain_double(const std::vector<double>& v);
Bytes plain_bool(const std::vector<bool>& v);
Bytes plain_bytes(const std::vector<std::string>& v);  // BYTE_ARRAY
Bytes plain_fixed(const std::vector<std::string>& v);  // FIXED_LEN_BYTE_ARRAY: bytes back to back
// INT96 legacy timestamp: nanoseconds of the day and a Julian day.
Bytes int96(int64_t nanos_of_day, int32_t julian_day);

Bytes delta_binary_packed(const std::vector<int64_t>& v, int block_size = 128, int miniblocks = 4);
Bytes delta_length_byte_array(const std::vector<std::string>& v);
Bytes delta_byte_array(const std::vector<std::string>& v);
Bytes byte_stream_split(const Bytes& plain, int width);
// Dictionary indices: the bit width byte, then the hybrid runs.
Bytes dictionary_indices(const std::vector<uint32_t>& indices, int bit_width);

Bytes compress(Codec codec, const Bytes& data);

// ---------------------------------------------------------------------------------------------
// Files

struct LogicalDesc {
    enum Kind : int16_t {
        String = 1,
        Map = 2,
        List = 3,
        Enum = 4,
        Decimal = 5,
        Date = 6,
        Time = 7,
        Timestamp = 8,
        Integer = 10,
        Unknown = 11,
        Json = 12,
        Bson = 13,
        Uuid = 14,
        Float16 = 15,
    };
    Kind kind = String;
    int32_t scale = 0;
    int32_t precision = 0;
    bool utc = false;
    int unit = 1;  // 1 ms, 2 us, 3 ns
    int8_t bit_width = 32;
    bool is_signed = true;
};

struct SchemaNode {
    std::string name;
    std::optional<PhysicalType> type;  // leaves
    int32_t type_length = 0;
    std::optional<Repetition> repetition;
    int num_children = -1;  // groups: >= 0
    ConvertedType converted = ConvertedType::None;
    std::optional<int32_t> scale;
    std::optional<int32_t> precision;
    std::optional<LogicalDesc> logical;

    static SchemaNode group(std::string name, std::optional<Repetition> rep, int children,
                            ConvertedType converted = ConvertedType::None) {
        SchemaNode n;
        n.name = std::move(name);
        n.repetition = rep;
        n.num_children = children;
        n.converted = converted;
        return n;
    }
    static SchemaNode leaf(std::string name, PhysicalType type, Repetition rep,
                           ConvertedType converted = ConvertedType::None, int32_t length = 0) {
        SchemaNode n;
        n.name = std::move(name);
        n.type = type;
        n.repetition = rep;
        n.converted = converted;
        n.type_length = length;
        return n;
    }
};

struct PageDesc {
    PageType type = PageType::DataPage;
    int32_t num_values = 0;
    int32_t num_nulls = 0;  // v2
    int32_t num_rows = 0;   // v2
    Encoding encoding = Encoding::Plain;
    Encoding def_encoding = Encoding::Rle;
    Encoding rep_encoding = Encoding::Rle;
    // Encoded levels. Data page v1: as stored (RLE levels carry their 4-byte length); v2: the
    // bare hybrid runs.
    Bytes rep_levels;
    Bytes def_levels;
    Bytes values;            // encoded values (or the dictionary's PLAIN values)
    bool compressed = true;  // v2 is_compressed
    // Overrides of what the header states, for corrupt-page tests.
    std::optional<int32_t> uncompressed_size;
    std::optional<int32_t> compressed_size;
    std::optional<Bytes> raw_body;  // stored instead of compressing levels + values
};

struct ColumnDesc {
    std::vector<std::string> path;
    PhysicalType type = PhysicalType::Int32;
    Codec codec = Codec::Uncompressed;
    std::vector<PageDesc> pages;
    int64_t num_values = -1;  // -1: the sum of the data pages' num_values
    bool offset_index = false;
    // Row index of each data page's first row, for the offset index.
    std::vector<int64_t> page_first_rows;
    // Column chunk statistics, written when either is set: the maximum in its current field
    // (max_value) and in the deprecated one (max), as the plain encoding of the value.
    std::optional<std::string> max_value;
    std::optional<std::string> deprecated_max;
};

struct RowGroupDesc {
    int64_t num_rows = 0;
    std::vector<ColumnDesc> columns;
};

struct FileDesc {
    std::vector<SchemaNode> schema;  // root first
    std::vector<RowGroupDesc> row_groups;
    std::vector<std::pair<std::string, std::string>> key_values;
    std::string created_by = "tarnix testkit";
};

Bytes build_file(const FileDesc& desc);

// Thrift encodings of single structures, for decoder tests.
void write_schema_element(ThriftWriter& w, const SchemaNode& n);
Bytes page_header_bytes(const PageDesc& page, int32_t uncompressed_size, int32_t compressed_size);

// A file of one column from a flat list of values, all in one PLAIN page of `codec`.
Bytes single_column_file(const SchemaNode& leaf, const Bytes& plain_values, int32_t count,
                         Codec codec = Codec::Uncompressed);

// ---------------------------------------------------------------------------------------------
// Checks

// Whether an array is internally consistent: buffer sizes for its type and length, validity and
// null count agreeing, offsets non-decreasing and inside their data, children as long as the
// offsets or the parent say. `why` says what is wrong.
bool check_array(const reader::Array& array, std::string& why);

}  // namespace tarnix_parquet::testkit
