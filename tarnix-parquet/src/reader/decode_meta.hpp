#pragma once
// Decoding of the Thrift structures: the footer, page headers and page indexes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "tarnix_parquet/reader/file.hpp"
#include "tarnix_parquet/reader/metadata.hpp"

namespace tarnix_parquet::reader {

// The page headers hold only what the page reader uses; statistics in them are skipped.
struct DataPageHeader {
    int32_t num_values = 0;
    Encoding encoding = Encoding::Plain;
    Encoding definition_level_encoding = Encoding::Rle;
    Encoding repetition_level_encoding = Encoding::Rle;
};

struct DictionaryPageHeader {
    int32_t num_values = 0;
    Encoding encoding = Encoding::Plain;
    bool is_sorted = false;
};

// Version 2 states its rows (so pages can be skipped by their headers) and its level lengths
// (the levels are stored uncompressed ahead of the values).
struct DataPageHeaderV2 {
    int32_t num_values = 0;
    int32_t num_nulls = 0;
    int32_t num_rows = 0;
    Encoding encoding = Encoding::Plain;
    int32_t definition_levels_byte_length = 0;
    int32_t repetition_levels_byte_length = 0;
    bool is_compressed = true;
};

// One of the three specific headers is set, as `type` says (none for index pages).
struct PageHeader {
    PageType type = PageType::DataPage;
    int32_t uncompressed_page_size = 0;
    int32_t compressed_page_size = 0;
    std::optional<int32_t> crc;
    std::optional<DataPageHeader> data_page;
    std::optional<DictionaryPageHeader> dictionary_page;
    std::optional<DataPageHeaderV2> data_page_v2;
};

// Each checks the fields a reader relies on (present, not negative, consistent) and fails with a
// message naming the structure and the byte where decoding stopped.
Result<FileMetaData> decode_file_metadata(std::span<const uint8_t> bytes);
// `header_size` receives the bytes the header took.
Result<PageHeader> decode_page_header(std::span<const uint8_t> bytes, size_t& header_size);
Result<ColumnIndex> decode_column_index(std::span<const uint8_t> bytes);
Result<OffsetIndex> decode_offset_index(std::span<const uint8_t> bytes);

}  // namespace tarnix_parquet::reader
