/*
 * Turns the reader's enumerations into the names printed for them, and sizes and describes its
 * in-memory data types. Each enumeration's to_string indexes a table of names by the stored
 * number, and name_of falls back to "KIND(n)" for numbers the table lacks, so unknown values from
 * files still print. DataType::value_width gives the bytes one value takes for fixed-width types,
 * and DataType::describe builds a readable type string, recursing through child types for lists,
 * maps and structs.
 */
#include "tarnix_parquet/reader/types.hpp"

#include <iterator>

namespace tarnix_parquet::reader {

namespace {

// The name a number has in `names` (indexed by the stored value, "" for gaps), or "KIND(n)" for
// a number this reader does not know: files from newer writers still print.
template <size_t N>
std::string name_of(const char* const (&names)[N], int32_t value, const char* kind) {
    // A negative or too-large value and an empty entry all take the fallback; for example, an
    // Encoding of 12 lies past the ten rows and prints as "ENCODING(12)".
    if (value >= 0 && static_cast<size_t>(value) < N && names[value][0] != '\0') {
        return names[value];
    }
    return std::string(kind) + "(" + std::to_string(value) + ")";
}

}  // namespace

std::string to_string(PhysicalType type) {
    static const char* const names[] = {"BOOLEAN", "INT32",  "INT64",      "INT96",
                                        "FLOAT",   "DOUBLE", "BYTE_ARRAY", "FIXED_LEN_BYTE_ARRAY"};
    return name_of(names, static_cast<int32_t>(type), "TYPE");
}

std::string to_string(Repetition repetition) {
    static const char* const names[] = {"REQUIRED", "OPTIONAL", "REPEATED", "VECTOR"};
    return name_of(names, static_cast<int32_t>(repetition), "REPETITION");
}

std::string to_string(ConvertedType type) {
    // None has no row in the table, whose rows start with UTF8 at stored value 0, so it is
    // answered before the lookup.
    if (type == ConvertedType::None) return "NONE";
    static const char* const names[] = {"UTF8",
                                        "MAP",
                                        "MAP_KEY_VALUE",
                                        "LIST",
                                        "ENUM",
                                        "DECIMAL",
                                        "DATE",
                                        "TIME_MILLIS",
                                        "TIME_MICROS",
                                        "TIMESTAMP_MILLIS",
                                        "TIMESTAMP_MICROS",
                                        "UINT_8",
                                        "UINT_16",
                                        "UINT_32",
                                        "UINT_64",
                                        "INT_8",
                                        "INT_16",
                                        "INT_32",
                                        "INT_64",
                                        "JSON",
                                        "BSON",
                                        "INTERVAL"};
    return name_of(names, static_cast<int32_t>(type), "CONVERTED_TYPE");
}

std::string to_string(Encoding encoding) {
    // The empty second row is a gap: stored value 1 has no name here, so it prints as
    // "ENCODING(1)" instead of an empty string.
    static const char* const names[] = {"PLAIN",
                                        "",
                                        "PLAIN_DICTIONARY",
                                        "RLE",
                                        "BIT_PACKED",
                                        "DELTA_BINARY_PACKED",
                                        "DELTA_LENGTH_BYTE_ARRAY",
                                        "DELTA_BYTE_ARRAY",
                                        "RLE_DICTIONARY",
                                        "BYTE_STREAM_SPLIT"};
    return name_of(names, static_cast<int32_t>(encoding), "ENCODING");
}

std::string to_string(Codec codec) {
    static const char* const names[] = {"UNCOMPRESSED", "SNAPPY", "GZIP", "LZO",
                                        "BROTLI",       "LZ4",    "ZSTD", "LZ4_RAW"};
    return name_of(names, static_cast<int32_t>(codec), "CODEC");
}

std::string to_string(PageType type) {
    static const char* const names[] = {"DATA_PAGE", "INDEX_PAGE", "DICTIONARY_PAGE",
                                        "DATA_PAGE_V2"};
    return name_of(names, static_cast<int32_t>(type), "PAGE_TYPE");
}

// A switch with no default, so every enumerator must have a case here.
std::string to_string(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Milli:
            return "ms";
        case TimeUnit::Micro:
            return "us";
        case TimeUnit::Nano:
            return "ns";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an unknown
    // stored number.
    return "?";
}

// to_string names more codecs than these four; the others (LZO, BROTLI, LZ4, LZ4_RAW) print by
// name but make this return false.
bool codec_supported(Codec codec) {
    return codec == Codec::Uncompressed || codec == Codec::Snappy || codec == Codec::Gzip ||
           codec == Codec::Zstd;
}

std::string to_string(TypeId id) {
    static const char* const names[] = {"null",       "bool",
                                        "int8",       "int16",
                                        "int32",      "int64",
                                        "uint8",      "uint16",
                                        "uint32",     "uint64",
                                        "float16",    "float32",
                                        "float64",    "decimal128",
                                        "decimal256", "date32",
                                        "time32",     "time64",
                                        "timestamp",  "string",
                                        "binary",     "fixed_size_binary",
                                        "uuid",       "list",
                                        "map",        "struct",
                                        "unsupported"};
    // The table follows TypeId's enumerator order, so a new enumerator needs its name inserted at
    // the same position. Unlike name_of, an out-of-range id gives "?" without its number.
    const auto i = static_cast<size_t>(id);
    return i < std::size(names) ? names[i] : "?";
}

// Returns 0 for types without one fixed width per value (null, string, binary, list, map, struct,
// unsupported), all reached through the default case.
int32_t DataType::value_width() const {
    switch (id) {
        case TypeId::Boolean:
        case TypeId::Int8:
        case TypeId::UInt8:
            return 1;
        case TypeId::Int16:
        case TypeId::UInt16:
        case TypeId::Float16:
            return 2;
        case TypeId::Int32:
        case TypeId::UInt32:
        case TypeId::Float32:
        case TypeId::Date32:
        case TypeId::Time32:
            return 4;
        case TypeId::Int64:
        case TypeId::UInt64:
        case TypeId::Float64:
        case TypeId::Time64:
        case TypeId::Timestamp:
            return 8;
        case TypeId::Decimal128:
            return 16;
        case TypeId::Decimal256:
            return 32;
        case TypeId::FixedSizeBinary:
        case TypeId::Uuid:
            // These two take their width from the type itself, not from the id.
            return byte_width;
        default:
            return 0;
    }
}

// Parameterised types spell out their parameters, nested ones recurse into children, and every
// other id prints its bare name through to_string(TypeId).
std::string DataType::describe() const {
    switch (id) {
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            // Precision comes first, then scale, for example "decimal(10,2)".
            return "decimal(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        case TypeId::Time32:
        case TypeId::Time64:
            // The unit prints as "ms", "us" or "ns", and utc adds a suffix: a UTC microsecond time
            // reads "time[us, UTC]".
            return "time[" + to_string(unit) + (utc ? ", UTC]" : "]");
        case TypeId::Timestamp:
            return "timestamp[" + to_string(unit) + (utc ? ", UTC]" : "]");
        case TypeId::FixedSizeBinary:
            return "fixed_size_binary[" + std::to_string(byte_width) + "]";
        case TypeId::List:
            // A list without a child prints "list<?>" rather than failing, so a malformed type
            // still describes.
            return "list<" + (children.empty() ? std::string("?") : children[0].type.describe()) +
                   ">";
        case TypeId::Map: {
            std::string s = "map<";
            // The single child is read as the entry struct holding key and value: two or more
            // children print as "map<key, value>", one prints only its type, and none gives
            // "map<>".
            if (!children.empty() && children[0].type.children.size() >= 2) {
                s += children[0].type.children[0].type.describe() + ", " +
                     children[0].type.children[1].type.describe();
            } else if (!children.empty() && children[0].type.children.size() == 1) {
                s += children[0].type.children[0].type.describe();
            }
            return s + ">";
        }
        case TypeId::Struct: {
            std::string s = "struct<";
            for (size_t i = 0; i < children.size(); ++i) {
                if (i > 0) s += ", ";
                // Each field is shown as name and type, for example "struct<a: int32, b: string>";
                // no children give "struct<>".
                s += children[i].name + ": " + children[i].type.describe();
            }
            return s + ">";
        }
        case TypeId::Unsupported:
            // The stored text in unsupported goes into the parentheses as given.
            return "unsupported (" + unsupported + ")";
        default:
            return to_string(id);
    }
}

}  // namespace tarnix_parquet::reader
