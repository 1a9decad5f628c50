/*
 * Decodes the Thrift-encoded footer, page headers and page indexes into the reader's structs. Each
 * struct is described by a constant table that pairs field ids with names and with how the field
 * is stored: a plain member, a nested struct or list of structs, or a function of its own. An
 * optional check runs once the struct is read. Custom readers handle unions (logical type, time
 * unit, column order), the bool list of null pages, and flags that depend on a field being present
 * at all. The four public functions pass their bytes to one template, `decode`, which turns any
 * failure recorded in the Reader into an Error.
 */
#include "decode_meta.hpp"

#include <string>
#include <utility>

#include "thrift_struct.hpp"

// Every structure is a table of the fields this reader uses (see thrift_struct.hpp). A table
// names the layouts of the structs it nests, so those come first: each section reads from its
// smallest structure up to the one it decodes.

namespace tarnix_parquet::reader {

namespace {

using thrift::Field;
using thrift::kRequired;
using thrift::member;
using thrift::nested;
using thrift::nested_list;
using thrift::Reader;
using thrift::require_not_negative;
using thrift::StructLayout;

// Decodes one top-level structure; `size_read` (may be null) receives the bytes it took.
template <class Struct>
Result<Struct> decode(std::span<const uint8_t> bytes, const char* what,
                      const StructLayout<Struct>& layout, size_t* size_read = nullptr) {
    // The Reader keeps the read position and the failure state; read_struct fills `value` field by
    // field according to `layout`, then runs the layout's check.
    Reader reader(bytes, what);
    Struct value;
    thrift::read_struct(reader, layout, value);
    // The position is stored even when the read failed. Only on success does it matter: for a page
    // header it is the header's length, which is where the page body starts.
    if (size_read) *size_read = reader.position();
    // A failure anywhere, in a field or in a check, discards the partly filled struct and returns
    // the reader's message instead.
    if (!reader.ok()) return Error{0, reader.error()};
    return value;
}

// ---------------------------------------------------------------------------------------------
// Page headers. Sizes and counts are checked here so the page reader can trust them as lengths.

void check_data_page_header(Reader& r, const DataPageHeader& header) {
    // num_values later becomes a count of levels and values, so a negative one is refused here,
    // while the header is decoded.
    require_not_negative(r, header.num_values, "DataPageHeader", "num_values");
}

// Statistics (field 5) are left out: pages are read whole, never chosen by their values.
constexpr Field<DataPageHeader> kDataPageHeaderFields[] = {
    {1, "num_values", member<&DataPageHeader::num_values>, kRequired},
    {2, "encoding", member<&DataPageHeader::encoding>, kRequired},
    {3, "definition_level_encoding", member<&DataPageHeader::definition_level_encoding>},
    {4, "repetition_level_encoding", member<&DataPageHeader::repetition_level_encoding>},
};
// The layout's name is what messages about this struct use; the check runs after all fields are
// read, so it sees the whole header.
constexpr StructLayout<DataPageHeader> kDataPageHeader{"DataPageHeader", kDataPageHeaderFields,
                                                       check_data_page_header};

void check_dictionary_page_header(Reader& r, const DictionaryPageHeader& header) {
    require_not_negative(r, header.num_values, "DictionaryPageHeader", "num_values");
}

// Only num_values is required here; a missing encoding keeps the struct's default.
constexpr Field<DictionaryPageHeader> kDictionaryPageHeaderFields[] = {
    {1, "num_values", member<&DictionaryPageHeader::num_values>, kRequired},
    {2, "encoding", member<&DictionaryPageHeader::encoding>},
    {3, "is_sorted", member<&DictionaryPageHeader::is_sorted>},
};
constexpr StructLayout<DictionaryPageHeader> kDictionaryPageHeader{
    "DictionaryPageHeader", kDictionaryPageHeaderFields, check_dictionary_page_header};

// Each of these later becomes a count or a byte length used to cut a version-2 page into its
// levels and values, so none may be negative.
void check_data_page_header_v2(Reader& r, const DataPageHeaderV2& header) {
    const char* name = "DataPageHeaderV2";
    require_not_negative(r, header.num_values, name, "num_values");
    require_not_negative(r, header.num_nulls, name, "num_nulls");
    require_not_negative(r, header.num_rows, name, "num_rows");
    require_not_negative(r, header.definition_levels_byte_length, name,
                         "definition_levels_byte_length");
    require_not_negative(r, header.repetition_levels_byte_length, name,
                         "repetition_levels_byte_length");
}

// The level lengths say where the values start, so a header without them cannot be read.
constexpr Field<DataPageHeaderV2> kDataPageHeaderV2Fields[] = {
    {1, "num_values", member<&DataPageHeaderV2::num_values>, kRequired},
    {2, "num_nulls", member<&DataPageHeaderV2::num_nulls>, kRequired},
    {3, "num_rows", member<&DataPageHeaderV2::num_rows>, kRequired},
    {4, "encoding", member<&DataPageHeaderV2::encoding>, kRequired},
    {5, "definition_levels_byte_length", member<&DataPageHeaderV2::definition_levels_byte_length>,
     kRequired},
    {6, "repetition_levels_byte_length", member<&DataPageHeaderV2::repetition_levels_byte_length>,
     kRequired},
    {7, "is_compressed", member<&DataPageHeaderV2::is_compressed>},
};
constexpr StructLayout<DataPageHeaderV2> kDataPageHeaderV2{
    "DataPageHeaderV2", kDataPageHeaderV2Fields, check_data_page_header_v2};

// Both sizes decide how many bytes are read and how large the decompressed result is.
void check_page_header(Reader& r, const PageHeader& header) {
    require_not_negative(r, header.uncompressed_page_size, "PageHeader", "uncompressed_page_size");
    require_not_negative(r, header.compressed_page_size, "PageHeader", "compressed_page_size");
}

// Index page headers (field 6) hold nothing: such pages are passed over by their size.
constexpr Field<PageHeader> kPageHeaderFields[] = {
    {1, "type", member<&PageHeader::type>, kRequired},
    {2, "uncompressed_page_size", member<&PageHeader::uncompressed_page_size>, kRequired},
    {3, "compressed_page_size", member<&PageHeader::compressed_page_size>, kRequired},
    {4, "crc", member<&PageHeader::crc>},
    {5, "data_page_header", nested<&PageHeader::data_page, kDataPageHeader>},
    {7, "dictionary_page_header", nested<&PageHeader::dictionary_page, kDictionaryPageHeader>},
    {8, "data_page_header_v2", nested<&PageHeader::data_page_v2, kDataPageHeaderV2>},
};
// decode_page_header uses this layout and also reports how many bytes the header took.
constexpr StructLayout<PageHeader> kPageHeader{"PageHeader", kPageHeaderFields, check_page_header};

// ---------------------------------------------------------------------------------------------
// Page indexes

// A list of bools stores each element as one byte, 1 for true.
void read_null_pages(Reader& r, uint8_t type, ColumnIndex& index) {
    // read_list calls the lambda once per element with the list's element type; a failure stops
    // the element from being read.
    thrift::read_list(r, type, [&](uint8_t element_type) {
        // The compact protocol tags a bool list with either bool type code, so both are accepted;
        // any other element type fails the read.
        if (element_type != thrift::kTrue && element_type != thrift::kFalse) {
            r.fail("ColumnIndex.null_pages is not a list of bools");
            return;
        }
        // Only a byte of 1 is true: for bytes 01 00 02 the list becomes true, false, false.
        index.null_pages.push_back(r.byte() == 1);
    });
}

// The lists describe one page per element: the reader pairs them up by position.
void check_column_index(Reader& r, const ColumnIndex& index) {
    // Each test runs only while the reader is still ok, so the first failure's message is kept.
    // For example, three null_pages with two min_values fails here.
    if (r.ok() && (index.min_values.size() != index.null_pages.size() ||
                   index.max_values.size() != index.null_pages.size())) {
        r.fail("ColumnIndex lists of different lengths");
    }
    // An empty null_counts means the field was absent; when present it must have one count per
    // page.
    if (r.ok() && !index.null_counts.empty() &&
        index.null_counts.size() != index.null_pages.size()) {
        r.fail("ColumnIndex.null_counts has a different length than null_pages");
    }
}

// Of the optional lists, only null_counts is compared in length with null_pages by the check.
constexpr Field<ColumnIndex> kColumnIndexFields[] = {
    {1, "null_pages", read_null_pages, kRequired},
    {2, "min_values", member<&ColumnIndex::min_values>, kRequired},
    {3, "max_values", member<&ColumnIndex::max_values>, kRequired},
    {4, "boundary_order", member<&ColumnIndex::boundary_order>, kRequired},
    {5, "null_counts", member<&ColumnIndex::null_counts>},
    {6, "repetition_level_histograms", member<&ColumnIndex::repetition_level_histograms>},
    {7, "definition_level_histograms", member<&ColumnIndex::definition_level_histograms>},
    {8, "nan_counts", member<&ColumnIndex::nan_counts>},
};
constexpr StructLayout<ColumnIndex> kColumnIndex{"ColumnIndex", kColumnIndexFields,
                                                 check_column_index};

// All three fields are required; a location without first_row_index fails the read.
constexpr Field<PageLocation> kPageLocationFields[] = {
    {1, "offset", member<&PageLocation::offset>, kRequired},
    {2, "compressed_page_size", member<&PageLocation::compressed_page_size>, kRequired},
    {3, "first_row_index", member<&PageLocation::first_row_index>, kRequired},
};
constexpr StructLayout<PageLocation> kPageLocation{"PageLocation", kPageLocationFields};

// nested_list decodes each list element with kPageLocation and appends it, keeping the stored
// order.
constexpr Field<OffsetIndex> kOffsetIndexFields[] = {
    {1, "page_locations", nested_list<&OffsetIndex::page_locations, kPageLocation>, kRequired},
    {2, "unencoded_byte_array_data_bytes", member<&OffsetIndex::unencoded_byte_array_data_bytes>},
};
constexpr StructLayout<OffsetIndex> kOffsetIndex{"OffsetIndex", kOffsetIndexFields};

// ---------------------------------------------------------------------------------------------
// Footer: column chunks

constexpr Field<Statistics> kStatisticsFields[] = {
    {1, "max", member<&Statistics::max>},
    {2, "min", member<&Statistics::min>},
    {3, "null_count", member<&Statistics::null_count>},
    {4, "distinct_count", member<&Statistics::distinct_count>},
    {5, "max_value", member<&Statistics::max_value>},
    {6, "min_value", member<&Statistics::min_value>},
    {7, "is_max_value_exact", member<&Statistics::is_max_value_exact>},
    {8, "is_min_value_exact", member<&Statistics::is_min_value_exact>},
    {9, "nan_count", member<&Statistics::nan_count>},
};
// No field is required and there is no check: statistics are kept only as stored.
constexpr StructLayout<Statistics> kStatistics{"Statistics", kStatisticsFields};

constexpr Field<KeyValue> kKeyValueFields[] = {
    {1, "key", member<&KeyValue::key>, kRequired},
    {2, "value", member<&KeyValue::value>},
};
constexpr StructLayout<KeyValue> kKeyValue{"KeyValue", kKeyValueFields};

constexpr Field<PageEncodingStats> kPageEncodingStatsFields[] = {
    {1, "page_type", member<&PageEncodingStats::page_type>},
    {2, "encoding", member<&PageEncodingStats::encoding>},
    {3, "count", member<&PageEncodingStats::count>},
};
constexpr StructLayout<PageEncodingStats> kPageEncodingStats{"PageEncodingStats",
                                                             kPageEncodingStatsFields};

// The offsets and sizes are where the page reader seeks and how much it reads.
void check_column_meta_data(Reader& r, const ColumnMetaData& meta) {
    const char* name = "ColumnMetaData";
    require_not_negative(r, meta.num_values, name, "num_values");
    require_not_negative(r, meta.total_compressed_size, name, "total_compressed_size");
    require_not_negative(r, meta.total_uncompressed_size, name, "total_uncompressed_size");
    require_not_negative(r, meta.data_page_offset, name, "data_page_offset");
}

// Fields 6, 8 and 10 to 15 are optional and keep their defaults when absent.
constexpr Field<ColumnMetaData> kColumnMetaDataFields[] = {
    {1, "type", member<&ColumnMetaData::type>, kRequired},
    {2, "encodings", member<&ColumnMetaData::encodings>},
    {3, "path_in_schema", member<&ColumnMetaData::path_in_schema>, kRequired},
    {4, "codec", member<&ColumnMetaData::codec>, kRequired},
    {5, "num_values", member<&ColumnMetaData::num_values>, kRequired},
    {6, "total_uncompressed_size", member<&ColumnMetaData::total_uncompressed_size>},
    {7, "total_compressed_size", member<&ColumnMetaData::total_compressed_size>, kRequired},
    {8, "key_value_metadata", nested_list<&ColumnMetaData::key_value_metadata, kKeyValue>},
    {9, "data_page_offset", member<&ColumnMetaData::data_page_offset>, kRequired},
    {10, "index_page_offset", member<&ColumnMetaData::index_page_offset>},
    {11, "dictionary_page_offset", member<&ColumnMetaData::dictionary_page_offset>},
    {12, "statistics", nested<&ColumnMetaData::statistics, kStatistics>},
    {13, "encoding_stats", nested_list<&ColumnMetaData::encoding_stats, kPageEncodingStats>},
    {14, "bloom_filter_offset", member<&ColumnMetaData::bloom_filter_offset>},
    {15, "bloom_filter_length", member<&ColumnMetaData::bloom_filter_length>},
};
constexpr StructLayout<ColumnMetaData> kColumnMetaData{"ColumnMetaData", kColumnMetaDataFields,
                                                       check_column_meta_data};

// meta_data is a plain member with a flag beside it: a chunk may go without it when encrypted.
void read_chunk_meta_data(Reader& r, uint8_t type, ColumnChunk& chunk) {
    // A meta_data field of the wrong wire type fails the whole read rather than being skipped,
    // unlike a logical type.
    if (type != thrift::kStruct) {
        r.fail("ColumnChunk.meta_data is not a struct");
        return;
    }
    // The struct is decoded in place with its own layout, so check_column_meta_data runs on it
    // too.
    thrift::read_struct(r, kColumnMetaData, chunk.meta_data);
    // Set only once the struct was read; check_column_chunk relies on it.
    chunk.has_meta_data = true;
}

// Encrypted chunks are recognised only to be refused with a clear message when read.
void mark_encrypted(Reader& r, uint8_t type, ColumnChunk& chunk) {
    // Fields 8 and 9 both land here; their content is skipped by its wire type and only the flag
    // is kept.
    chunk.encrypted = true;
    r.skip(type);
}

void check_column_chunk(Reader& r, const ColumnChunk& chunk) {
    // The check runs after all fields, so the order of meta_data and the encryption fields in the
    // bytes does not matter. A chunk with neither fails.
    if (r.ok() && !chunk.has_meta_data && !chunk.encrypted) r.fail("ColumnChunk.meta_data missing");
}

constexpr Field<ColumnChunk> kColumnChunkFields[] = {
    {1, "file_path", member<&ColumnChunk::file_path>},
    {2, "file_offset", member<&ColumnChunk::file_offset>},
    {3, "meta_data", read_chunk_meta_data},
    {4, "offset_index_offset", member<&ColumnChunk::offset_index_offset>},
    {5, "offset_index_length", member<&ColumnChunk::offset_index_length>},
    {6, "column_index_offset", member<&ColumnChunk::column_index_offset>},
    {7, "column_index_length", member<&ColumnChunk::column_index_length>},
    {8, "crypto_metadata", mark_encrypted},
    {9, "encrypted_column_metadata", mark_encrypted},
};
constexpr StructLayout<ColumnChunk> kColumnChunk{"ColumnChunk", kColumnChunkFields,
                                                 check_column_chunk};

// ---------------------------------------------------------------------------------------------
// Footer: row groups

constexpr Field<SortingColumn> kSortingColumnFields[] = {
    {1, "column_idx", member<&SortingColumn::column_idx>},
    {2, "descending", member<&SortingColumn::descending>},
    {3, "nulls_first", member<&SortingColumn::nulls_first>},
};
constexpr StructLayout<SortingColumn> kSortingColumn{"SortingColumn", kSortingColumnFields};

void check_row_group(Reader& r, const RowGroup& group) {
    require_not_negative(r, group.num_rows, "RowGroup", "num_rows");
}

// Only columns and num_rows are required; the other fields keep their defaults.
constexpr Field<RowGroup> kRowGroupFields[] = {
    {1, "columns", nested_list<&RowGroup::columns, kColumnChunk>, kRequired},
    {2, "total_byte_size", member<&RowGroup::total_byte_size>},
    {3, "num_rows", member<&RowGroup::num_rows>, kRequired},
    {4, "sorting_columns", nested_list<&RowGroup::sorting_columns, kSortingColumn>},
    {5, "file_offset", member<&RowGroup::file_offset>},
    {6, "total_compressed_size", member<&RowGroup::total_compressed_size>},
    {7, "ordinal", member<&RowGroup::ordinal>},
};
constexpr StructLayout<RowGroup> kRowGroup{"RowGroup", kRowGroupFields, check_row_group};

// ---------------------------------------------------------------------------------------------
// Footer: the schema

using Kind = LogicalType::Kind;

// Decimal and Int parameters are read straight into the LogicalType itself; the caller sets the
// kind first.
constexpr Field<LogicalType> kDecimalTypeFields[] = {
    {1, "scale", member<&LogicalType::scale>, kRequired},
    {2, "precision", member<&LogicalType::precision>, kRequired},
};
constexpr StructLayout<LogicalType> kDecimalType{"DecimalType", kDecimalTypeFields};

constexpr Field<LogicalType> kIntTypeFields[] = {
    {1, "bitWidth", member<&LogicalType::bit_width>, kRequired},
    {2, "isSigned", member<&LogicalType::is_signed>, kRequired},
};
constexpr StructLayout<LogicalType> kIntType{"IntType", kIntTypeFields};

// TIME and TIMESTAMP parameters as stored. A unit this reader does not know leaves
// `unit_known` false: the type is then unsupported, but the file stays readable.
struct TimeParameters {
    // Defaults are used when a field is absent; unit_known changes only when a unit member is
    // recognised.
    bool adjusted_to_utc = false;
    TimeUnit unit = TimeUnit::Milli;
    bool unit_known = false;
};

// The TimeUnit union: its member (an empty struct) is the unit.
void read_time_unit(Reader& r, uint8_t type, TimeParameters& out) {
    // Reset first, so a wrong wire type or an unknown member never leaves a unit marked known.
    out.unit = TimeUnit::Milli;
    out.unit_known = false;
    if (type != thrift::kStruct) {
        r.fail("TimeUnit is not a struct");
        return;
    }
    // read_union calls the lambda with the member's field id. For example, id 2 gives Micro; an id
    // outside 1 to 3 leaves the unit unknown.
    thrift::read_union(r, "TimeUnit", [&](int16_t id) {
        if (id >= 1 && id <= 3) {
            out.unit = id == 1 ? TimeUnit::Milli : id == 2 ? TimeUnit::Micro : TimeUnit::Nano;
            out.unit_known = true;
        }
        return false;  // the member's struct holds nothing: skipped
    });
}

// Both fields are required, so a TimeType without a unit fails the read instead of being marked
// unsupported.
constexpr Field<TimeParameters> kTimeFields[] = {
    {1, "isAdjustedToUTC", member<&TimeParameters::adjusted_to_utc>, kRequired},
    {2, "unit", read_time_unit, kRequired},
};

// `layout_name` is "TimeType" or "TimestampType": the two share their fields.
void read_time_type(Reader& r, const char* layout_name, LogicalType& out) {
    // The layout is built on each call because its name differs between the two types while the
    // fields are shared.
    const StructLayout<TimeParameters> layout{layout_name, kTimeFields};
    TimeParameters parameters;
    // The current values are copied in and back out, so fields the stored struct leaves out keep
    // what `out` held.
    parameters.adjusted_to_utc = out.adjusted_to_utc;
    parameters.unit = out.unit;
    thrift::read_struct(r, layout, parameters);
    out.adjusted_to_utc = parameters.adjusted_to_utc;
    out.unit = parameters.unit;
    // This overrides the Time or Timestamp kind the caller set before reading.
    if (!parameters.unit_known) out.kind = Kind::Other;
}

// Members that are empty structs: the member alone says the kind.
struct KindOnlyMember {
    int16_t id;
    Kind kind;
};
// An id found neither here nor in the switch of read_logical_member, such as 9 or 20, leaves
// Kind::Other.
constexpr KindOnlyMember kKindOnlyMembers[] = {
    {1, Kind::String},     {2, Kind::Map},      {3, Kind::List},     {4, Kind::Enum},
    {6, Kind::Date},       {11, Kind::Unknown}, {12, Kind::Json},    {13, Kind::Bson},
    {14, Kind::Uuid},      {15, Kind::Float16}, {16, Kind::Variant}, {17, Kind::Geometry},
    {18, Kind::Geography}, {19, Kind::Vector},
};

// One member of the LogicalType union; true when its struct was read (else it is skipped).
bool read_logical_member(Reader& r, int16_t id, LogicalType& out) {
    switch (id) {
        case 5:
            // The kind is set before reading, so read_time_type can still lower it to Other when
            // the unit is unknown.
            out.kind = Kind::Decimal;
            thrift::read_struct(r, kDecimalType, out);
            return true;
        case 7:
            out.kind = Kind::Time;
            read_time_type(r, "TimeType", out);
            return true;
        case 8:
            out.kind = Kind::Timestamp;
            read_time_type(r, "TimestampType", out);
            return true;
        case 10:
            out.kind = Kind::Integer;
            thrift::read_struct(r, kIntType, out);
            return true;
        default:
            break;
    }
    // A member this reader does not know makes the column unsupported, not the file unreadable.
    out.kind = Kind::Other;
    // The whole table is scanned with no early exit; the ids are distinct, so at most one entry
    // matches.
    for (const KindOnlyMember& known : kKindOnlyMembers) {
        if (known.id == id) out.kind = known.kind;
    }
    // false tells read_union to skip the member's struct itself, since nothing in it is read.
    return false;
}

// A logical type of another wire type than a struct is ignored, as if absent.
void read_logical_type(Reader& r, uint8_t type, SchemaElement& element) {
    if (type != thrift::kStruct) {
        r.skip(type);
        return;
    }
    // Only the member read_logical_member picks decides the kind; read_union skips the members it
    // declines.
    thrift::read_union(r, "LogicalType", [&](int16_t id) {
        return read_logical_member(r, id, element.logical_type);
    });
}

// A group is told apart from a leaf by num_children being stored at all (even as 0).
void read_num_children(Reader& r, uint8_t type, SchemaElement& element) {
    // read_i32 is given the wire type to read by. is_group is set even for a stored 0, so an empty
    // group is not taken for a leaf.
    element.num_children = r.read_i32(type);
    element.is_group = true;
}

void check_schema_element(Reader& r, const SchemaElement& element) {
    // Negative counts are refused because num_children and type_length are later used as counts
    // and lengths.
    require_not_negative(r, element.num_children, "SchemaElement", "num_children");
    require_not_negative(r, element.type_length, "SchemaElement", "type_length");
}

// Only name is required: a leaf's type and a group's num_children are both optional at this level.
constexpr Field<SchemaElement> kSchemaElementFields[] = {
    {1, "type", member<&SchemaElement::type>},
    {2, "type_length", member<&SchemaElement::type_length>},
    {3, "repetition_type", member<&SchemaElement::repetition>},
    {4, "name", member<&SchemaElement::name>, kRequired},
    {5, "num_children", read_num_children},
    {6, "converted_type", member<&SchemaElement::converted_type>},
    {7, "scale", member<&SchemaElement::scale>},
    {8, "precision", member<&SchemaElement::precision>},
    {9, "field_id", member<&SchemaElement::field_id>},
    {10, "logicalType", read_logical_type},
};
constexpr StructLayout<SchemaElement> kSchemaElement{"SchemaElement", kSchemaElementFields,
                                                     check_schema_element};

// ---------------------------------------------------------------------------------------------
// Footer: FileMetaData

// The ColumnOrder union: its member says how the column's statistics are ordered.
ColumnOrder read_column_order(Reader& r) {
    // Stays Unknown when the union's member id is not 1, 2 or 3.
    ColumnOrder order = ColumnOrder::Unknown;
    thrift::read_union(r, "ColumnOrder", [&](int16_t id) {
        if (id == 1) order = ColumnOrder::TypeDefined;
        if (id == 2) order = ColumnOrder::Ieee754TotalOrder;
        if (id == 3) order = ColumnOrder::Int96Timestamp;
        return false;  // the member's struct holds nothing: skipped
    });
    return order;
}

void read_column_orders(Reader& r, uint8_t type, FileMetaData& meta) {
    // Each element must be a struct; any other element type fails the read of the footer.
    thrift::read_list(r, type, [&](uint8_t element_type) {
        if (element_type != thrift::kStruct) {
            r.fail("expected a list of ColumnOrder structs");
            return;
        }
        meta.column_orders.push_back(read_column_order(r));
    });
}

// A named encryption algorithm means a plaintext footer over encrypted data: the file opens,
// its columns are refused when read.
void mark_file_encrypted(Reader& r, uint8_t type, FileMetaData& meta) {
    // Only the flag is kept; the algorithm's content is skipped by its wire type.
    meta.encrypted = true;
    r.skip(type);
}

void check_file_metadata(Reader& r, const FileMetaData& meta) {
    require_not_negative(r, meta.num_rows, "FileMetaData", "num_rows");
}

// version is not required: some writers leave it out, and nothing here depends on it.
constexpr Field<FileMetaData> kFileMetaDataFields[] = {
    {1, "version", member<&FileMetaData::version>},
    {2, "schema", nested_list<&FileMetaData::schema, kSchemaElement>, kRequired},
    {3, "num_rows", member<&FileMetaData::num_rows>, kRequired},
    {4, "row_groups", nested_list<&FileMetaData::row_groups, kRowGroup>, kRequired},
    {5, "key_value_metadata", nested_list<&FileMetaData::key_value_metadata, kKeyValue>},
    {6, "created_by", member<&FileMetaData::created_by>},
    {7, "column_orders", read_column_orders},
    {8, "encryption_algorithm", mark_file_encrypted},
};
constexpr StructLayout<FileMetaData> kFileMetaData{"FileMetaData", kFileMetaDataFields,
                                                   check_file_metadata};

}  // namespace

Result<FileMetaData> decode_file_metadata(std::span<const uint8_t> bytes) {
    // The footer's length is not reported; it is known to the caller from the bytes it passed.
    return decode(bytes, "footer", kFileMetaData);
}

Result<PageHeader> decode_page_header(std::span<const uint8_t> bytes, size_t& header_size) {
    // header_size receives the bytes the header took; on failure the Error is what counts, not
    // that size.
    return decode(bytes, "page header", kPageHeader, &header_size);
}

Result<ColumnIndex> decode_column_index(std::span<const uint8_t> bytes) {
    return decode(bytes, "column index", kColumnIndex);
}

Result<OffsetIndex> decode_offset_index(std::span<const uint8_t> bytes) {
    return decode(bytes, "offset index", kOffsetIndex);
}

}  // namespace tarnix_parquet::reader
