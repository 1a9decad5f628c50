#pragma once
// A UTF-16 file read as a CSV table: a background thread writes its UTF-8 form to a private cache
// file, then a CSV document indexes that copy, read through the descriptor that wrote it. Until
// the copy is written the table has no rows and its index progress covers the writing; the table
// is read-only; the copy goes with the source. A copy that cannot be written whole (a full disk)
// is read as far as its last whole row, and the source says why it holds less than its file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "csv_core/cache_file.hpp"
#include "csv_core/document.hpp"
#include "csv_core/document_bytes.hpp"
#include "csv_core/source.hpp"
#include "csv_core/utf16.hpp"

namespace csv_core {

class Utf16Source final : public TableSource {
  public:
    // Opens `path` (starting with a UTF-16 byte-order mark) and starts writing its UTF-8 form to
    // a new file in `cache` named with `copy_prefix`. Refused, before anything is written, when
    // the directory's free space is less than the largest copy the file can give (one and a half
    // times its size: every two bytes may become three).
    // `delimiter` separates the fields of the copy; 0 detects it.
    static Result<std::unique_ptr<Utf16Source>> open(const std::string& path, bool has_header,
                                                     const CacheDirectory& cache,
                                                     const std::string& copy_prefix,
                                                     uint8_t delimiter = 0);
    // Stops the writing, waits for it, and removes the copy.
    ~Utf16Source() override;
    Utf16Source(const Utf16Source&) = delete;
    Utf16Source& operator=(const Utf16Source&) = delete;

    // The part of the index progress given to writing the copy.
    static constexpr double kTranscodeShare = 0.5;

    std::vector<Column> columns() const override;
    uint64_t column_count() const override;
    void visit_column_names(FunctionRef<void(std::string_view)> visit) const override;
    void visit_columns(FunctionRef<void(const Column&)> visit) const override;
    RowCount row_count() const override;
    double index_progress() const override;
    void rows(uint64_t start, uint64_t end, Batch& batch) const override;
    void rows_at(std::span<const uint64_t> row_ids, Batch& batch) const override;
    void rows_part(uint64_t start, uint64_t end, const RowPart& part, Batch& batch) const override;
    void rows_at_part(std::span<const uint64_t> row_ids, const RowPart& part,
                      Batch& batch) const override;
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const Prefilter* prefilter, Visit visit) const override;
    Capabilities capabilities() const override { return {.editable = false, .csv = true}; }
    bool changed_on_disk() const override;
    std::optional<FileIdentity> file_identity() const override { return original_.identity(); }
    TextEncoding detected_encoding() const override;
    std::optional<std::string> source_error() const override;
    // The reading is kept for the document the copy becomes, and handed to it once it exists.
    CellReading cell_reading() const override;
    bool set_cell_reading(CellReading reading) override;
    // kIntl until the copy is readable.
    CellReading detected_reading() const override;
    // The separator asked for, or the copy's once readable; nothing before when detected.
    std::optional<uint8_t> field_delimiter() const override;

  private:
    Utf16Source(std::string path, DocumentBytes original, utf16::ByteOrder order, CacheFile copy,
                bool has_header);
    void transcode();
    // Writes the copy; on a failed write, cuts it after the last whole row written.
    Status write_copy();
    // Opens the document over the copy as written.
    Status open_document();
    // Records why the table holds less than its file (once, before the document is published).
    void set_error(std::string reason);
    // The document over the copy once it is written and opened; null before, or after a failure.
    const CsvDocument* document() const { return document_.load(std::memory_order_acquire); }

    std::string path_;        // the UTF-16 file's, for messages
    DocumentBytes original_;  // the UTF-16 file, read by the writing thread
    utf16::ByteOrder order_;
    CacheFile copy_;
    bool has_header_;
    uint8_t delimiter_ = 0;
    // The reading, and the handing of it to the document as it is published, under one lock so
    // that a reading chosen meanwhile is not lost.
    mutable std::mutex reading_mutex_;
    CellReading reading_ = CellReading::kC;
    std::atomic<uint64_t> transcoded_{0};  // input bytes written to the copy
    std::atomic<bool> failed_{false};      // no document will come
    std::string error_;                    // written by the thread before error_set_
    std::atomic<bool> error_set_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<CsvDocument> owned_;  // set by the thread before publishing
    std::atomic<const CsvDocument*> document_{nullptr};
    std::thread thread_;
};

}  // namespace csv_core
