#pragma once
// The footer as stored in the file, and the schema mapped to one columnar field per top-level
// schema element.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnix_parquet/reader/types.hpp"

namespace tarnix_parquet::reader {

// Statistics of a column chunk or page. Values are PLAIN-encoded bytes (byte arrays without their
// length); `min`/`max` are the deprecated fields, ordered by signed comparison.
struct Statistics {
    std::optional<std::string> max;
    std::optional<std::string> min;
    std::optional<int64_t> null_count;
    std::optional<int64_t> distinct_count;
    std::optional<std::string> max_value;
    std::optional<std::string> min_value;
    std::optional<bool> is_max_value_exact;
    std::optional<bool> is_min_value_exact;
    std::optional<int64_t> nan_count;
};

struct KeyValue {
    std::string key;
    std::optional<std::string> value;
};

// One node of the schema as stored: the root first, then the tree depth first.
struct SchemaElement {
    std::string name;
    std::optional<PhysicalType> type;      // leaves only
    int32_t type_length = 0;               // FIXED_LEN_BYTE_ARRAY width
    std::optional<Repetition> repetition;  // absent on the root
    int32_t num_children = 0;              // groups only
    bool is_group = false;                 // num_children was stored
    ConvertedType converted_type = ConvertedType::None;
    std::optional<int32_t> scale;
    std::optional<int32_t> precision;
    std::optional<int32_t> field_id;
    LogicalType logical_type;
};

struct PageEncodingStats {
    PageType page_type = PageType::DataPage;
    Encoding encoding = Encoding::Plain;
    int32_t count = 0;
};

struct ColumnMetaData {
    PhysicalType type = PhysicalType::Boolean;
    std::vector<Encoding> encodings;
    std::vector<std::string> path_in_schema;
    Codec codec = Codec::Uncompressed;
    int64_t num_values = 0;
    int64_t total_uncompressed_size = 0;
    int64_t total_compressed_size = 0;
    std::vector<KeyValue> key_value_metadata;
    int64_t data_page_offset = 0;
    std::optional<int64_t> index_page_offset;
    std::optional<int64_t> dictionary_page_offset;
    std::optional<Statistics> statistics;
    std::vector<PageEncodingStats> encoding_stats;
    std::optional<int64_t> bloom_filter_offset;
    std::optional<int32_t> bloom_filter_length;
};

struct ColumnChunk {
    std::optional<std::string> file_path;  // data in another file: not read by this reader
    int64_t file_offset = 0;
    bool has_meta_data = false;
    ColumnMetaData meta_data;
    std::optional<int64_t> offset_index_offset;
    std::optional<int32_t> offset_index_length;
    std::optional<int64_t> column_index_offset;
    std::optional<int32_t> column_index_length;
    bool encrypted = false;  // crypto metadata or encrypted column metadata present
};

struct SortingColumn {
    int32_t column_idx = 0;
    bool descending = false;
    bool nulls_first = false;
};

struct RowGroup {
    std::vector<ColumnChunk> columns;  // one per leaf column, in schema order
    int64_t total_byte_size = 0;
    int64_t num_rows = 0;
    std::vector<SortingColumn> sorting_columns;
    std::optional<int64_t> file_offset;
    std::optional<int64_t> total_compressed_size;
    std::optional<int16_t> ordinal;
};

enum class ColumnOrder : uint8_t { Unknown, TypeDefined, Ieee754TotalOrder, Int96Timestamp };

struct FileMetaData {
    int32_t version = 0;
    std::vector<SchemaElement> schema;
    int64_t num_rows = 0;
    std::vector<RowGroup> row_groups;
    std::vector<KeyValue> key_value_metadata;
    std::optional<std::string> created_by;
    std::vector<ColumnOrder> column_orders;
    bool encrypted = false;  // an encryption algorithm is named (plaintext footer, encrypted data)
};

// Page index of one column chunk.
struct PageLocation {
    int64_t offset = 0;
    int32_t compressed_page_size = 0;  // header included
    int64_t first_row_index = 0;
};

struct OffsetIndex {
    std::vector<PageLocation> page_locations;
    std::vector<int64_t> unencoded_byte_array_data_bytes;
};

struct ColumnIndex {
    std::vector<bool> null_pages;
    std::vector<std::string> min_values;
    std::vector<std::string> max_values;
    BoundaryOrder boundary_order = BoundaryOrder::Unordered;
    std::vector<int64_t> null_counts;
    std::vector<int64_t> repetition_level_histograms;
    std::vector<int64_t> definition_level_histograms;
    std::vector<int64_t> nan_counts;
};

// A primitive column of the file (a leaf of the schema tree).
struct LeafColumn {
    std::vector<std::string> path;
    int schema_index = 0;
    int field = 0;  // the top-level field it belongs to
    PhysicalType physical_type = PhysicalType::Boolean;
    int32_t type_length = 0;
    int16_t max_definition_level = 0;
    int16_t max_repetition_level = 0;
};

// The schema as the table sees it: one field per top-level schema element, and the leaf columns
// (in file order) each field is read from.
struct Schema {
    std::vector<Field> fields;
    std::vector<LeafColumn> leaves;
    // Leaves of field i are leaves[field_leaves[i].first, field_leaves[i].second).
    std::vector<std::pair<int, int>> field_leaves;
};

}  // namespace tarnix_parquet::reader
