#pragma once
// The format's enumerations (as stored in files) and the columnar types fields are read as.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnix_parquet::reader {

// Enumerations keep the numbers stored in files; a value this reader does not know stays as its
// number and prints as e.g. "ENCODING(12)".

enum class PhysicalType : int32_t {
    Boolean = 0,
    Int32 = 1,
    Int64 = 2,
    Int96 = 3,
    Float = 4,
    Double = 5,
    ByteArray = 6,
    FixedLenByteArray = 7,
};

enum class Repetition : int32_t { Required = 0, Optional = 1, Repeated = 2, Vector = 3 };

// The legacy type annotation; None when a schema element has none.
enum class ConvertedType : int32_t {
    None = -1,
    Utf8 = 0,
    Map = 1,
    MapKeyValue = 2,
    List = 3,
    Enum = 4,
    Decimal = 5,
    Date = 6,
    TimeMillis = 7,
    TimeMicros = 8,
    TimestampMillis = 9,
    TimestampMicros = 10,
    Uint8 = 11,
    Uint16 = 12,
    Uint32 = 13,
    Uint64 = 14,
    Int8 = 15,
    Int16 = 16,
    Int32 = 17,
    Int64 = 18,
    Json = 19,
    Bson = 20,
    Interval = 21,
};

enum class Encoding : int32_t {
    Plain = 0,
    PlainDictionary = 2,
    Rle = 3,
    BitPacked = 4,
    DeltaBinaryPacked = 5,
    DeltaLengthByteArray = 6,
    DeltaByteArray = 7,
    RleDictionary = 8,
    ByteStreamSplit = 9,
};

enum class Codec : int32_t {
    Uncompressed = 0,
    Snappy = 1,
    Gzip = 2,
    Lzo = 3,
    Brotli = 4,
    Lz4 = 5,
    Zstd = 6,
    Lz4Raw = 7,
};

enum class PageType : int32_t { DataPage = 0, IndexPage = 1, DictionaryPage = 2, DataPageV2 = 3 };

enum class BoundaryOrder : int32_t { Unordered = 0, Ascending = 1, Descending = 2 };

enum class TimeUnit : uint8_t { Milli, Micro, Nano };

// The names the format gives these values ("ZSTD", "RLE_DICTIONARY", "INT96", ...).
std::string to_string(PhysicalType type);
std::string to_string(Repetition repetition);
std::string to_string(ConvertedType type);
std::string to_string(Encoding encoding);
std::string to_string(Codec codec);
std::string to_string(PageType type);
std::string to_string(TimeUnit unit);

// Whether this reader decompresses pages written with `codec` (uncompressed, Snappy, Gzip, Zstd).
bool codec_supported(Codec codec);

// The annotation of a schema element (the LogicalType union), parsed.
struct LogicalType {
    enum class Kind : uint8_t {
        None,  // no logical type stored
        String,
        Map,
        List,
        Enum,
        Decimal,
        Date,
        Time,
        Timestamp,
        Integer,
        Unknown,  // always null
        Json,
        Bson,
        Uuid,
        Float16,
        Variant,
        Geometry,
        Geography,
        Vector,
        Other,  // a member this reader does not know, or a time unit it does not know
    };
    Kind kind = Kind::None;
    int32_t scale = 0;  // Decimal
    int32_t precision = 0;
    bool adjusted_to_utc = false;  // Time, Timestamp
    TimeUnit unit = TimeUnit::Milli;
    int8_t bit_width = 0;  // Integer
    bool is_signed = true;
};

// Columnar types: what a field's values are once read.
enum class TypeId : uint8_t {
    Null,     // every value null; no buffers
    Boolean,  // one byte per value, 0 or 1
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Float16,  // raw IEEE half-precision bits (uint16_t)
    Float32,
    Float64,
    Decimal128,       // Decimal128 words, unscaled; precision up to 38
    Decimal256,       // Decimal256 words, unscaled; precision above 38
    Date32,           // int32 days since 1970-01-01
    Time32,           // int32 milliseconds since midnight
    Time64,           // int64 micro- or nanoseconds since midnight
    Timestamp,        // int64 in `unit` since the epoch; `utc` when adjusted to UTC
    String,           // int64 offsets + bytes (UTF-8 as written, not checked)
    Binary,           // int64 offsets + bytes
    FixedSizeBinary,  // `byte_width` bytes per value
    Uuid,             // 16 bytes per value, big-endian as stored
    List,             // int64 offsets into children[0], the elements
    Map,              // int64 offsets into children[0], a Struct of key and value
    Struct,           // children of the same length; validity only
    Unsupported,      // the schema has a shape this reader does not read; see `unsupported`
};

std::string to_string(TypeId id);

struct Field;

struct DataType {
    TypeId id = TypeId::Null;
    TimeUnit unit = TimeUnit::Milli;  // Time32, Time64, Timestamp
    bool utc = false;  // Timestamp, Time32, Time64: adjusted to UTC (an instant, shown with a zone)
    int32_t precision = 0;  // Decimal128, Decimal256
    int32_t scale = 0;
    int32_t byte_width = 0;       // FixedSizeBinary, Uuid
    std::vector<Field> children;  // List: 1, Map: 1 (entries), Struct: its fields
    std::string unsupported;      // Unsupported: why

    // Bytes per value in an array's `values` buffer for fixed-width types, 0 otherwise.
    int32_t value_width() const;
    // A short description: "int64", "timestamp[us, UTC]", "decimal(12,2)", "list<string>", ...
    std::string describe() const;
};

struct Field {
    std::string name;
    DataType type;
    bool nullable = true;
    int schema_index = -1;  // the schema element this field was made from; -1 when implied
};

}  // namespace tarnix_parquet::reader
