#pragma once
// A CSV document: the mapped file, its progressive sparse row index (one offset per 32 rows, grown
// by the "csv-index" thread), pending cell edits and the cached column types.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "csv_core/document_bytes.hpp"
#include "csv_core/header_names.hpp"
#include "csv_core/infer.hpp"
#include "csv_core/parse.hpp"
#include "csv_core/result.hpp"
#include "csv_core/source.hpp"

namespace csv_core {

// Bytes scanned on the opening thread before the indexer takes over.
inline constexpr uint64_t kFirstScan = 1048576;
// Size of the indexer's positioned reads.
inline constexpr uint64_t kIndexBlock = 4194304;

// State a document shares with its indexer thread and with jobs; outlives the document while they
// hold it. Counters are written by the scanning thread only (release) and read with acquire.
struct DocumentCore {
    DocumentBytes data;
    uint32_t bom_len = 0;
    uint8_t delimiter = ',';
    mutable std::shared_mutex checkpoint_lock;
    // Entry k: offset of physical row 32k. Under checkpoint_lock: the indexer appends while
    // readers look.
    std::vector<uint64_t> checkpoints;
    std::atomic<uint64_t> rows_seen{0};
    std::atomic<uint64_t> scanned{0};
    std::atomic<uint64_t> max_fields{0};
    std::atomic<bool> complete{false};
    std::atomic<bool> stop{false};

    const uint8_t* bytes() const { return data.bytes(); }
    uint64_t size() const { return data.size(); }
    // Offset of a physical row, or nothing when it is not indexed yet.
    std::optional<uint64_t> locate(uint64_t physical_row) const;
    // Checkpoint k, or nothing.
    std::optional<uint64_t> checkpoint(uint64_t k) const;
};

// Receives bytes of a document being written; returns an error to stop the write.
using ByteSink = FunctionRef<Status(std::span<const uint8_t>)>;

// How much a rewritten row grew (or shrank): new length of its fields minus the old one.
struct RowDelta {
    uint64_t physical_row = 0;
    int64_t delta = 0;
};

// The lengths of a value: its bytes, and its UTF-8 bytes once read as Windows-1252.
struct FieldLengths {
    uint64_t bytes = 0;
    uint64_t windows1252 = 0;
};

// The inferred kind of a column and the length in bytes of its longest sampled value.
struct ColumnInfo {
    ColumnKind kind = kKindEmpty;
    uint64_t max_len = 0;
    uint64_t max_len_windows1252 = 0;
};

// Per-column inferred types, cached under the document's mutex with the key they were computed for.
struct TypeCache {
    enum class Complete : uint8_t { No, Yes, Never };
    Complete complete = Complete::Never;
    uint64_t generation = 0;
    uint64_t column_count = 0;
    CellReading reading = CellReading::kC;
    std::vector<ColumnInfo> types;
    // Whether the sample looks like a French file (see CsvDocument::detected_reading).
    bool french = false;
};

class CsvDocument final : public TableSource, public TableEdit {
  public:
    // Maps `path`, scans its first MiB and starts indexing the rest in the background. A header
    // row wider than kMaxColumns or longer than kMaxHeaderBytes is refused.
    static Result<std::unique_ptr<CsvDocument>> open_progressive(const std::string& path,
                                                                 bool has_header);
    // open_progressive with the fields separated by `delimiter` (0 detects it; see
    // is_delimiter_choice for the bytes accepted).
    static Result<std::unique_ptr<CsvDocument>> open_progressive(const std::string& path,
                                                                 bool has_header,
                                                                 uint8_t delimiter);
    // open_progressive over bytes already mapped (DocumentBytes::map_descriptor), with the given
    // separator (0 detects it; the caller checked it). The document has no path: it cannot be
    // saved in place.
    static Result<std::unique_ptr<CsvDocument>> open_progressive(DocumentBytes mapped,
                                                                 bool has_header,
                                                                 uint8_t delimiter = 0);
    // open_progressive, then waits for the whole index.
    static Result<std::unique_ptr<CsvDocument>> open(const std::string& path, bool has_header);
    // A document over bytes held in memory, fully indexed on return (no bound on the header).
    static std::unique_ptr<CsvDocument> from_bytes(std::vector<uint8_t> bytes, bool has_header,
                                                   std::optional<std::string> path = {});

    // Sets `stop` so the indexer ends before its next block; does not wait for it.
    ~CsvDocument() override;
    CsvDocument(const CsvDocument&) = delete;
    CsvDocument& operator=(const CsvDocument&) = delete;

    // Joins the indexer thread if one runs.
    void wait_indexed();
    bool index_complete() const;
    uint64_t file_size() const;
    // Columns: the widest row seen, at most kMaxColumns (wider rows are cut to that in every view).
    uint64_t column_count() const override;
    uint8_t delimiter() const { return core_->delimiter; }
    uint64_t header_rows() const { return header_rows_; }
    const std::optional<std::string>& path() const { return path_; }
    // The shared core (jobs keep it alive while they read).
    std::shared_ptr<const DocumentCore> core() const { return core_; }

    // Column name: header field, "" beyond the header, or A, B, ... AA without a header.
    std::string header(uint64_t column) const;
    // Offset of a physical row (header included), or nothing.
    std::optional<uint64_t> locate(uint64_t physical_row) const;
    // A run of `count` physical rows from `first`, and the bytes [start, end) it spans.
    struct RowRun {
        uint64_t first = 0;
        uint64_t count = 0;
        uint64_t start = 0;
        uint64_t end = 0;
    };
    // Fills start and end of runs listed by increasing first row, none overlapping the next: one
    // walk from each index checkpoint serves every run that falls after it, so many rows are
    // located for the price of one pass over their stretch of the file. A run reaching past the
    // rows indexed so far gets start == end == the file size.
    void locate_runs(std::span<RowRun> runs) const;
    // Current value of a cell (pending edit, else file field, else empty).
    std::string cell(uint64_t row, uint64_t column) const;
    // Feeds every cell of rows [start, min(end, row_count)) into `stats` (one per column).
    void for_rows(uint64_t start, uint64_t end, std::vector<ColumnStats>& stats) const;

    // Inferred kind and longest value per column, recomputed when the cache key changed.
    std::vector<ColumnInfo> column_info() const;
    // The inferred kind of `column`; kKindEmpty past the last column.
    ColumnKind column_kind(uint64_t column) const;
    // How numbers and dates are read from now on (the engine's own grammar until set).
    bool set_cell_reading(CellReading reading) override;
    CellReading cell_reading() const override;
    // kFr when, in the rows the inference samples, a column the engine's own grammar calls text
    // reads whole as French numbers or dates, one at least written the French way; else kIntl.
    CellReading detected_reading() const override;
    std::optional<uint8_t> field_delimiter() const override { return core_->delimiter; }

    uint64_t edit_generation() const { return edit_generation_; }
    // The pending edits of a physical row (header included), or null.
    const CellEdits* edits_for(uint64_t physical_row) const;

    // Writes the whole document with its edits applied; returns the deltas of rewritten rows.
    Result<std::vector<RowDelta>> write_to(ByteSink sink) const;
    // write_to with the unchanged stretches [start, end) handed to `copy` instead of read here.
    using SpanCopy = FunctionRef<Status(uint64_t start, uint64_t end)>;
    Result<std::vector<RowDelta>> write_to(ByteSink sink, SpanCopy copy) const;
    // The whole document with its edits applied (bytes up to a failed read if one fails).
    std::vector<uint8_t> to_bytes() const;
    // Hands the file's bytes [start, end) to `sink` unchanged (4 MiB reads for large spans).
    Status copy_span(uint64_t start, uint64_t end, ByteSink sink) const;

    // TableSource
    std::vector<Column> columns() const override;
    void visit_column_names(FunctionRef<void(std::string_view)> visit) const override;
    void visit_columns(FunctionRef<void(const Column&)> visit) const override;
    // (partial while indexing, data rows known now).
    RowCount row_count() const override;
    double index_progress() const override;
    void rows(uint64_t start, uint64_t end, Batch& batch) const override;
    // Only the part's fields are decoded, each cut to the part's bytes.
    void rows_part(uint64_t start, uint64_t end, const RowPart& part, Batch& batch) const override;
    void rows_at_part(std::span<const uint64_t> row_ids, const RowPart& part,
                      Batch& batch) const override;
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const Prefilter* prefilter, Visit visit) const override;
    Capabilities capabilities() const override { return {true, true}; }
    TableEdit* editor() override { return this; }
    bool changed_on_disk() const override;
    std::optional<FileIdentity> file_identity() const override;
    TextEncoding detected_encoding() const override { return encoding_; }

    // TableEdit
    bool set_cell(int64_t row, int64_t column, std::string_view value) override;
    void discard_edits() override;
    bool is_dirty() const override { return dirty_; }
    Status save() override;
    Status save_as(const std::string& path) override;

  private:
    CsvDocument() = default;
    // column_info() without the copy, under type_mutex_.
    const std::vector<ColumnInfo>& current_types_locked() const;
    // Feeds the rows the inference samples into `stats` (one per column).
    void sample_rows(std::vector<ColumnStats>& stats) const;
    // Feeds field `column` of the row parsed into `row` from `row_start`, longer than the bytes
    // for_rows keeps, into `stats` without copying it when it cannot be a number.
    void push_long_field(const RowBuf& row, uint64_t row_start, size_t column,
                         ColumnStats& stats) const;
    // Refuses (with `bounded`, for files) a header too wide to hold.
    static Result<std::unique_ptr<CsvDocument>> build(DocumentBytes data, bool has_header,
                                                      std::optional<std::string> path,
                                                      uint8_t delimiter = 0);
    // Which changes on disk a write must refuse: the document's own file always; with
    // `path_must_match`, also `target` naming a file other than the one read.
    Status check_unchanged(const std::string& target, bool path_must_match) const;
    Status write_and_adopt(const std::string& target, bool path_must_match);
    void adopt(DocumentBytes data, const std::vector<RowDelta>& deltas);

    HeaderNames header_;
    std::optional<std::string> path_;
    TextEncoding encoding_ = TextEncoding::Utf8;  // recognised at open
    std::shared_ptr<DocumentCore> core_;
    std::map<uint64_t, CellEdits> edits_;
    uint64_t edit_generation_ = 0;
    mutable std::mutex type_mutex_;
    mutable TypeCache type_cache_;           // under type_mutex_
    CellReading reading_ = CellReading::kC;  // under type_mutex_
    uint64_t header_rows_ = 0;
    bool dirty_ = false;
    std::thread indexer_;
};

}  // namespace csv_core
