#pragma once
// The table source interface shared by CSV documents and Parquet files, and the Batch row
// container.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "csv_core/cell_reading.hpp"
#include "csv_core/file_identity.hpp"
#include "csv_core/result.hpp"
#include "csv_core/text_encoding.hpp"

namespace csv_core {

struct RowBuf;

// Kind codes of a column. Dates are only inferred when a table reads them (see cell_reading.hpp).
enum ColumnKind : uint8_t {
    kKindEmpty = 0,
    kKindInt = 1,
    kKindFloat = 2,
    kKindText = 3,
    kKindDate = 4,
};

// One column's description.
struct Column {
    std::string name;
    std::optional<std::string> note;
    uint64_t max_len = 0;
    ColumnKind kind = kKindEmpty;
    // max_len with the bytes read as Windows-1252 and written in UTF-8.
    uint64_t max_len_windows1252 = 0;
};

// Rows known now; `partial` while the count may still grow.
struct RowCount {
    bool partial = false;
    uint64_t count = 0;
};

// What a source offers: `editable` (its editor() returns one) and `csv` (a CSV document).
struct Capabilities {
    bool editable = false;
    bool csv = false;
};

// What a scan prefilter sees: raw bytes, still quoted when `is_raw`.
struct RawChunk {
    std::span<const uint8_t> bytes;
    bool is_raw = true;
    uint8_t quote = 0x22;
};

// A non-owning reference to a callable; cheap to pass through virtual calls.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
  public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& f)  // NOLINT: implicit by design
        : obj_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

  private:
    void* obj_;
    R (*call_)(void*, A...);
};

// A block of rows held as one text buffer with one end offset per cell.
// Every row has exactly `columns` cells.
struct Batch {
    std::vector<uint64_t> row_ids;
    std::vector<uint8_t> text;
    std::vector<uint64_t> ends;
    size_t columns = 0;

    // Empties rows, text and ends (keeping capacity) and sets the cell count per row.
    void reset(size_t column_count);
    size_t row_count() const { return row_ids.size(); }

    // Appends a row identifier; the caller then pushes `columns` cells.
    void begin_row(uint64_t id) { row_ids.push_back(id); }
    void push_cell(std::string_view bytes);
    // Appends row `index` of `other`, taking this batch's `columns` cells of it.
    void push_row_from(const Batch& other, size_t index);
    // Appends row `index` of `other`: its cells [first, first + this batch's `columns`), each cut
    // to its first `keep_bytes` bytes.
    void push_part_from(const Batch& other, size_t index, size_t first, uint64_t keep_bytes);

    uint64_t row_id(size_t index) const { return row_ids[index]; }
    std::string_view cell(size_t row, size_t column) const;
};

// The part of each row a reader shows: the columns [first_column, first_column + column_count)
// that exist and, of each cell, at least its first `keep_bytes` bytes (a source may keep more).
// A reader of a table of millions of columns, or of cells of hundreds of megabytes, then pays for
// what it shows rather than for whole rows.
struct RowPart {
    uint64_t first_column = 0;
    uint64_t column_count = std::numeric_limits<uint64_t>::max();
    uint64_t keep_bytes = std::numeric_limits<uint64_t>::max();

    // The first column of the part and how many it holds, in a table of `columns` columns.
    uint64_t first_in(uint64_t columns) const { return std::min(first_column, columns); }
    uint64_t count_in(uint64_t columns) const {
        const uint64_t first = first_in(columns);
        return std::min(column_count, columns - first);
    }
};

// The pending new value of one cell of a row.
struct CellEdit {
    uint64_t column = 0;
    std::string value;
};
// A row's pending edits, at most one per column.
using CellEdits = std::vector<CellEdit>;

// Appends parsed rows to batches, resolving pending edits.
struct RowView {
    // Appends `row` (with `edits`, may be null) to `batch` as row `id` with `columns` cells:
    // edited value, else parsed field, else empty.
    static void push_to(const RowBuf& row, const CellEdits* edits, Batch& batch, uint64_t id,
                        size_t columns);
};

// Cell editing and saving, offered by sources that accept edits.
class TableEdit {
  public:
    virtual ~TableEdit() = default;
    // Records `value` for (row, column); false when either is out of range.
    virtual bool set_cell(int64_t row, int64_t column, std::string_view value) = 0;
    virtual void discard_edits() = 0;
    virtual bool is_dirty() const = 0;
    virtual Status save() = 0;
    virtual Status save_as(const std::string& path) = 0;
};

// Returns true when the chunk cannot contain a row of interest.
using Prefilter = FunctionRef<bool(const RawChunk&)>;
// Whether text made only of the given bytes (lowercase ASCII, as folded for a search) could hold
// what a reader looks for.
using AlphabetNeed = FunctionRef<bool(std::string_view alphabet)>;
// Receives a batch of scanned rows; returns true to stop the scan.
using Visit = FunctionRef<bool(const Batch&)>;
// Receives one row's cell as a number, or null when the cell is empty.
using NumberVisit = FunctionRef<void(uint64_t row, const double* value)>;

// Read access to a table. Read operations may run on many threads at once (under the table's read
// lock); edits run alone.
class TableSource {
  public:
    virtual ~TableSource() = default;

    virtual std::vector<Column> columns() const = 0;
    // columns().size(), without building the list.
    virtual uint64_t column_count() const { return columns().size(); }
    // Hands each column's name to `visit`, in order. By default from columns(); a source whose
    // columns() does more than read names (a CSV document infers types) reads the names only.
    virtual void visit_column_names(FunctionRef<void(std::string_view)> visit) const;
    // Hands each column of columns() to `visit`, in order, without holding them all at once.
    virtual void visit_columns(FunctionRef<void(const Column&)> visit) const;
    virtual RowCount row_count() const = 0;
    virtual double index_progress() const = 0;
    // Replaces `batch` with rows [start, end), clamped to the known rows.
    virtual void rows(uint64_t start, uint64_t end, Batch& batch) const = 0;
    // Replaces `batch` with the listed rows in list order; unknown rows are left out.
    virtual void rows_at(std::span<const uint64_t> row_ids, Batch& batch) const;
    // rows() of `part` only: each row holds the part's columns. By default rows(), then cut.
    virtual void rows_part(uint64_t start, uint64_t end, const RowPart& part, Batch& batch) const;
    // rows_at() of `part` only. By default rows_at(), then cut.
    virtual void rows_at_part(std::span<const uint64_t> row_ids, const RowPart& part,
                              Batch& batch) const;
    // Delivers rows [start, end) block by block to `visit`; one cell per row with `column`.
    // `prefilter` (may be null) is a hint a source may ignore.
    virtual void scan(uint64_t start, uint64_t end, std::optional<size_t> column,
                      const Prefilter* prefilter, Visit visit) const = 0;
    // scan() of every column for a reader that looks for text: a source that knows a column's
    // text is made only of the bytes of some alphabet (numbers, dates) may deliver that column's
    // cells empty when `need` says such text cannot hold what the reader looks for. By default,
    // scan() of every column.
    virtual void scan_for(uint64_t start, uint64_t end, AlphabetNeed /*need*/,
                          const Prefilter* prefilter, Visit visit) const {
        scan(start, end, std::nullopt, prefilter, visit);
    }
    // For a source that holds `column` as numbers: visits rows [start, end) in order with the
    // value its cell's text reads as (exactly), sparing the writing and reading of that text.
    // False, with nothing visited, when the source does not offer it for that column.
    virtual bool scan_numbers(uint64_t /*start*/, uint64_t /*end*/, size_t /*column*/,
                              NumberVisit /*visit*/) const {
        return false;
    }
    virtual Capabilities capabilities() const = 0;
    virtual TableEdit* editor() { return nullptr; }
    // True when the file read changed on disk since it was opened or last saved: a read met a
    // vanished part, or the file's size or times moved. Cheap (a flag and one fstat); a source
    // reading no file answers false.
    virtual bool changed_on_disk() const { return false; }
    // The file read, as it was when opened or last saved; nothing for a source reading no file.
    virtual std::optional<FileIdentity> file_identity() const { return std::nullopt; }
    // The encoding the source's text was recognised in when opened.
    virtual TextEncoding detected_encoding() const { return TextEncoding::Utf8; }
    // How the source's text is read as numbers and dates: what the inferred kinds, sorts and
    // statistics follow. Sources of typed files hold their values as such: the engine's own.
    virtual CellReading cell_reading() const { return CellReading::kC; }
    // Chooses the reading for every later call; false when the source cannot read its text
    // another way (typed files take only the engine's own, which changes nothing).
    virtual bool set_cell_reading(CellReading reading) { return reading == CellReading::kC; }
    // The reading the source's text looks written in (kC for typed files).
    virtual CellReading detected_reading() const { return CellReading::kC; }
    // The byte separating fields of a delimited text; nothing for typed files.
    virtual std::optional<uint8_t> field_delimiter() const { return std::nullopt; }
    // Why the table holds less than its file, in French, naming the file and the cause (a copy
    // that could not be written whole, say); nothing while the source reads its file whole. Once
    // set it stays.
    virtual std::optional<std::string> source_error() const { return std::nullopt; }
};

// A table source behind its reader-writer lock, shared by a table handle and the jobs reading it:
// reads, scans and job batches hold the lock in read mode; edits and saves in write mode.
struct LockedSource {
    explicit LockedSource(std::unique_ptr<TableSource> s) : source(std::move(s)) {}

    mutable std::shared_mutex lock;
    std::unique_ptr<TableSource> source;
};
using SharedSource = std::shared_ptr<LockedSource>;

}  // namespace csv_core
