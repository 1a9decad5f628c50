#pragma once
// Opening a Parquet file, its metadata and schema, and reading row groups as record batches.
//
//   auto file = ParquetFile::open(path);            // footer, schema and page indexes
//   if (!file) report(file.error().message);
//   const Schema& schema = file.value()->schema();
//   ReadOptions options;
//   options.rows = RowSelection::range(1000, 200);  // rows 1000..1199 of the row group
//   auto reader = file.value()->read_row_group(0, options);
//   RecordBatch batch;
//   while (true) {
//       auto more = reader.value()->next(batch);
//       if (!more) report(more.error().message);
//       if (!more.value()) break;
//       ...  // batch.columns[i] is field batch.fields[i]
//   }
//
// A ParquetFile is immutable once open: threads may share it and each run its own BatchReaders.
// Every failure comes back as an Error with code 0 and a message naming what was wrong.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnix_parquet/reader/array.hpp"
#include "tarnix_parquet/reader/file.hpp"
#include "tarnix_parquet/reader/metadata.hpp"
#include "tarnix_parquet/reader/types.hpp"

namespace tarnix_parquet {
struct ParquetTestAccess;
}  // namespace tarnix_parquet

namespace tarnix_parquet::reader {

struct OpenOptions {
    // Read every column chunk's ColumnIndex and OffsetIndex at open when the file has them.
    bool read_page_index = true;
};

// Which rows of a row group to read: alternating runs of rows to skip and rows to select,
// starting with a skip run (which may be 0). Rows past the end of the row group are ignored.
class RowSelection {
  public:
    RowSelection() = default;  // every row
    static RowSelection all() { return {}; }
    // `limit` rows from `offset` (limit < 0: to the end).
    static RowSelection range(int64_t offset, int64_t limit);
    // skip, select, skip, select, ... (negative counts are taken as 0).
    static RowSelection from_runs(std::vector<int64_t> runs);

    bool selects_all() const { return all_; }
    const std::vector<int64_t>& runs() const { return runs_; }
    // The selected rows of a row group of `rows` rows.
    int64_t count(int64_t rows) const;

  private:
    bool all_ = true;
    std::vector<int64_t> runs_;
};

struct ReadOptions {
    // Top-level field indices to read, in the order wanted; empty reads every field.
    std::vector<int> fields;
    RowSelection rows;
    // Most rows per batch (at least 1). Batches of long lists may hold fewer.
    int64_t batch_size = 64 * 1024;
    // Keep the data pages this read decompresses in the file's page cache (128 MiB, least
    // recently used out first), and take pages from it: for reads that come back to the same
    // pages, such as neighbouring windows of one row group.
    bool keep_pages = false;
    // With keep_pages: decompress a large Zstd or Gzip page only about as far as the selected
    // rows lie in it (later reads go on from there). The guess may fall short, and the read then
    // fails: read again without it.
    bool partial_pages = false;
};

class BatchReader {
  public:
    struct Impl;
    explicit BatchReader(std::unique_ptr<Impl> impl);
    ~BatchReader();
    BatchReader(const BatchReader&) = delete;
    BatchReader& operator=(const BatchReader&) = delete;

    // Replaces `batch` with the next selected rows; false once every selected row was delivered.
    Result<bool> next(RecordBatch& batch);
    // Selected rows in total, and delivered so far.
    int64_t rows_selected() const;
    int64_t rows_delivered() const;

  private:
    std::unique_ptr<Impl> impl_;
};

class ParquetFile : public std::enable_shared_from_this<ParquetFile> {
  public:
    struct Impl;
    static Result<std::shared_ptr<const ParquetFile>> open(const std::string& path,
                                                           const OpenOptions& options = {});
    static Result<std::shared_ptr<const ParquetFile>> open(
        std::shared_ptr<const RandomAccessFile> file, const OpenOptions& options = {});

    explicit ParquetFile(std::unique_ptr<Impl> impl);
    ~ParquetFile();
    ParquetFile(const ParquetFile&) = delete;
    ParquetFile& operator=(const ParquetFile&) = delete;

    const FileMetaData& metadata() const;
    const Schema& schema() const;
    int64_t num_rows() const;
    int num_row_groups() const;
    int64_t row_group_rows(int row_group) const;
    // The file-wide index of a row group's first row.
    int64_t row_group_first_row(int row_group) const;
    // The row group holding file-wide row `row` (-1 when past the end); `offset` receives the
    // row's index inside it.
    int find_row_group(int64_t row, int64_t& offset) const;
    const RandomAccessFile& file() const;

    // The page index of a column chunk, or nullptr when the file has none (or it was unreadable:
    // see warnings()).
    const ColumnIndex* column_index(int row_group, int leaf) const;
    const OffsetIndex* offset_index(int row_group, int leaf) const;
    // Problems that did not stop the file from opening (an unreadable page index, ...).
    const std::vector<std::string>& warnings() const;

    // Reads rows of one row group. Fails at once for an unknown field or row group; failures in
    // the data (a corrupt page, an unsupported codec or encoding) come from BatchReader::next.
    Result<std::unique_ptr<BatchReader>> read_row_group(int row_group,
                                                        const ReadOptions& options = {}) const;

  private:
    friend struct tarnix_parquet::ParquetTestAccess;  // tests look at the page cache
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnix_parquet::reader
