#pragma once
// What an open ParquetFile holds.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_cache.hpp"
#include "schema.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

namespace tarnix_parquet::reader {

struct ChunkPageIndex {
    std::optional<ColumnIndex> column_index;
    std::optional<OffsetIndex> offset_index;
};

struct ParquetFile::Impl {
    std::shared_ptr<const RandomAccessFile> file;
    FileMetaData metadata;
    std::shared_ptr<Schema> schema;  // arrays' types point into it
    std::vector<PlanNode> plans;     // one per field
    int64_t num_rows = 0;
    std::vector<int64_t> first_rows;  // per row group, then the total
    // [row group][leaf]
    std::vector<std::vector<ChunkPageIndex>> page_index;
    std::vector<std::string> warnings;
    // Decompressed pages kept for reads that ask for it (ReadOptions::keep_pages).
    mutable PageCache pages;

    // "column 'a.b' (row group 2)" for messages.
    std::string column_name(int row_group, int leaf) const;
};

}  // namespace tarnix_parquet::reader
