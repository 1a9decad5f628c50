#pragma once
// A Parquet file as a read-only table source: row groups read in windows of 8,192 rows, single
// rows or single columns, formatted to text and cached within a memory budget.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "csv_core/result.hpp"
#include "csv_core/source.hpp"
#include "tarnix_parquet/format.hpp"
#include "tarnix_parquet/group_columns.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"
#include "tarnix_parquet/window_copy.hpp"

namespace tarnix_parquet {

// Formatted chunks by key, least recently used first out.
class Cache {
  public:
    // What a cached chunk holds: a window of rows of every column, or one column of a row group.
    enum class ChunkKind : uint8_t { Window = 0, Column = 1 };
    // Window: (row group, window index); Column: (row group, column).
    struct Key {
        ChunkKind kind = ChunkKind::Window;
        uint64_t group = 0;
        uint64_t index = 0;
        auto operator<=>(const Key&) const = default;
    };

    std::shared_ptr<const Chunk> get(const Key& key);
    // Inserts or replaces, then evicts other entries: column keys above a quarter of `budget`,
    // then anything above `budget`.
    void insert(const Key& key, std::shared_ptr<const Chunk> chunk, uint64_t budget);

  private:
    friend struct ParquetTestAccess;  // tests look at what is cached
    struct Entry {
        std::shared_ptr<const Chunk> chunk;
        uint64_t used = 0;
    };
    void evict_oldest(const Key& keep, bool columns_only);

    std::map<Key, Entry> entries_;
    uint64_t clock_ = 0;
    uint64_t total_ = 0;
    uint64_t column_total_ = 0;
};

class ParquetSource : public csv_core::TableSource {
  public:
    static constexpr uint64_t kDefaultBudget = 268435456;
    static constexpr uint64_t kWindowRows = 8192;
    static constexpr size_t kRememberedRows = 16384;
    // Whole groups kept decoded for the jobs that read every row: the one being read and the one
    // before or after it, which the slices of one piece may straddle.
    static constexpr size_t kGroupsKept = 2;
    // A column chunk whose pages average more than this many bytes decompressed makes windows
    // slow enough to copy (see WindowCopy).
    static constexpr uint64_t kSlowPageBytes = uint64_t{16} << 20;

    static csv_core::Result<std::unique_ptr<ParquetSource>> open(const std::string& path);
    static csv_core::Result<std::unique_ptr<ParquetSource>> open_with(const std::string& path,
                                                                      uint64_t budget);

    const std::vector<uint64_t>& row_starts() const { return row_starts_; }

    // Whether some column chunk's pages average more than `page_bytes` decompressed (its offset
    // index, when it has one, gives the page count; else it counts as one page).
    bool windows_slow(uint64_t page_bytes = kSlowPageBytes) const;
    // Decompressed bytes of every column chunk, as the file states them (kept within reason).
    uint64_t uncompressed_bytes() const;
    // Starts copying every window into `file` in the background (see WindowCopy); later window
    // reads come from the copy. Once only.
    void copy_windows(std::unique_ptr<ScratchFile> file);
    // The copy, once started (progress, tests and figures).
    const WindowCopy* window_copy() const { return copy_.get(); }

    std::vector<csv_core::Column> columns() const override { return columns_; }
    csv_core::RowCount row_count() const override { return {false, row_starts_.back()}; }
    double index_progress() const override { return 1.0; }
    void rows(uint64_t start, uint64_t end, csv_core::Batch& batch) const override;
    void rows_at(std::span<const uint64_t> row_ids, csv_core::Batch& batch) const override;
    void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
              const csv_core::Prefilter* prefilter, csv_core::Visit visit) const override;
    // Integer, float, decimal and date columns are left empty (neither decoded nor written) when
    // `need` says their text cannot hold what the reader looks for.
    void scan_for(uint64_t start, uint64_t end, csv_core::AlphabetNeed need,
                  const csv_core::Prefilter* prefilter, csv_core::Visit visit) const override;
    // Integer and 64-bit float columns, from their decoded groups.
    bool scan_numbers(uint64_t start, uint64_t end, size_t column,
                      csv_core::NumberVisit visit) const override;
    csv_core::Capabilities capabilities() const override { return {false, false}; }
    bool changed_on_disk() const override;
    std::optional<csv_core::FileIdentity> file_identity() const override;

    // Formats rows of one row group: `fields` empty for all columns.
    csv_core::Result<Chunk> read(int group, reader::RowSelection rows, std::vector<int> fields,
                                 int64_t batch_size) const;
    void remember_points(
        std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points) const;

  private:
    friend struct ParquetTestAccess;  // tests look at the caches and the decoded groups
    ParquetSource() = default;
    // Open's steps: the row groups' first rows (refusing codecs the reader lacks), the columns
    // as the table shows them, and their widths from the first window.
    std::optional<csv_core::IoError> take_row_groups();
    void describe_columns();
    csv_core::Status measure_widths();
    bool is_uuid(size_t field) const;
    std::span<const bool> uuid_fields() const;
    int group_of(uint64_t row) const;
    // rows() by whole windows (scrolling), or a few rows alone (a jump to a row).
    void rows_by_window(uint64_t start, uint64_t end, csv_core::Batch& batch) const;
    void few_rows(uint64_t start, uint64_t end, csv_core::Batch& batch) const;
    // Rows [from, to) of group `g` from a cached window or remembered rows; false when they do
    // not hold all of them (nothing is pushed then).
    bool push_known_rows(int g, uint64_t from, uint64_t to, csv_core::Batch& batch) const;
    // Rows [from, to) of group `g` read from the file, then remembered.
    void read_rows(int g, uint64_t from, uint64_t to, csv_core::Batch& batch) const;
    // rows_at(): the rows remembered or in cached windows go to `found` (at `found_row` in
    // their chunk); the others are returned by group, as offsets in it.
    std::map<int, std::vector<uint64_t>> find_known_rows(
        std::span<const uint64_t> row_ids, std::vector<std::shared_ptr<const Chunk>>& found,
        std::vector<size_t>& found_row) const;
    // Reads the rows at `offsets` of group `g` into `fetched` (by row) and remembers them.
    void fetch_rows(int g, std::vector<uint64_t> offsets,
                    std::map<uint64_t, std::shared_ptr<const Chunk>>& fetched) const;
    // Whether the reader can read top-level field `field` (else its cells are empty).
    bool readable(int field) const;
    // One field of a whole row group, for GroupColumns.
    GroupColumns::FieldPtr decode_field(int group, int field) const;
    // The groups of rows [start, end) through visit_decoded.
    void scan_groups(uint64_t start, uint64_t end, std::optional<size_t> column,
                     const csv_core::Prefilter* prefilter, csv_core::Visit visit,
                     const std::vector<bool>* skip) const;
    // The decoded groups of `fields` of group `g`, null for a field `skip` (may be null) marks.
    std::vector<GroupColumns::FieldPtr> decoded_fields(int g, const std::vector<int>& fields,
                                                       const std::vector<bool>* skip) const;
    // Delivers rows [from, to) of group `g` from its decoded fields to `visit`, leaving out the
    // rows `prefilter` (may be null) rules out, with empty cells for the fields `skip` (may be
    // null) marks; true when `visit` stopped the scan.
    bool visit_decoded(int g, uint64_t from, uint64_t to, std::optional<size_t> column,
                       const csv_core::Prefilter* prefilter, csv_core::Batch& batch,
                       csv_core::Visit visit, const std::vector<bool>* skip = nullptr) const;
    // Window `index` of group `group`: from the cache, the copy or the file (then cached).
    std::shared_ptr<const Chunk> window(int group, uint64_t index) const;
    // A window formatted from the decoded group, for the copy; none once `stop` is set.
    std::optional<Chunk> format_window(int group, uint64_t index,
                                       const std::atomic<bool>& stop) const;
    // One reader over the listed fields (empty: all), keeping its pages in the file's page cache
    // or not.
    csv_core::Result<Chunk> read_fields(int group, reader::RowSelection rows,
                                        std::vector<int> fields, int64_t batch_size,
                                        bool keep_pages) const;
    // Whether all columns of a group are worth reading on two threads, and the two field lists.
    bool split_for_two_threads(int group, std::vector<int>& first, std::vector<int>& second) const;
    // Reads the two field lists at once, the second on a helper thread, and joins their cells.
    csv_core::Result<Chunk> read_halves(int group, const reader::RowSelection& rows,
                                        std::vector<int> first, std::vector<int> second,
                                        int64_t batch_size) const;

    std::shared_ptr<const reader::ParquetFile> file_;
    std::vector<uint64_t> row_starts_;  // each group's first row, then the row count
    std::vector<csv_core::Column> columns_;
    // Per field (one per column): whether its 16-byte values are shown as UUIDs.
    std::unique_ptr<bool[]> uuid_;
    uint64_t budget_ = kDefaultBudget;

    std::unique_ptr<GroupColumns> groups_;

    // Guards the cache and the remembered rows: readers on several threads share them.
    mutable std::mutex mutex_;
    mutable Cache cache_;
    // Single rows read on their own (a jump to a row), by row.
    mutable std::map<uint64_t, std::shared_ptr<const Chunk>> remembered_;
    // Scans running for jobs: the copy waits for them.
    mutable std::atomic<int> scans_{0};
    // Last, so that its thread stops before anything it reads goes.
    std::unique_ptr<WindowCopy> copy_;
};

// A one-row copy of row `row` of `chunk`.
std::shared_ptr<const Chunk> single(const Chunk& chunk, size_t row);

}  // namespace tarnix_parquet
