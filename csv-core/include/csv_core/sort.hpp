#pragma once
// SortJob: the background sort of a table by one column. The result is a permutation of source
// row numbers (first row of the sorted view first), computed by a sample sort: a sample of the
// column chooses bucket boundaries, one parallel pass deals every row into a bucket of fixed-size
// entries kept in anonymous memory maps, the buckets are sorted in parallel and concatenated.
// Numbers sort by a 64-bit key; text sorts by its folded form, 16 bytes at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "csv_core/job.hpp"
#include "csv_core/mask.hpp"
#include "csv_core/source.hpp"

namespace csv_core::sort {

// How cells become sort keys. Auto picks Float, Date or Text from the column's inferred kind;
// Integer is used only when asked for. Float and Date read cells as the source reads them.
enum class KeyKind : uint8_t { Integer = 0, Float = 1, Text = 2, Auto = 3, Date = 4 };

// Tuning of one sort; the defaults are what every caller uses.
struct SortConfig {
    uint64_t slice_rows = kSliceRows;  // rows per sweep slice
    size_t workers = 0;                // worker threads; 0: default_workers
    uint64_t sample_size = 4096;       // rows sampled to choose the bucket boundaries
    uint64_t bucket_count = 256;       // buckets asked for; 0 counts as 1, above 4096 as 4096
    uint64_t tie_limit = 65536;        // tied text entries above which a pass reads 16 more bytes
};

// The most rows a sort accepts; larger tables end the job Cancelled.
inline constexpr uint64_t kMaxSortRows = 4294967295;

// The place of a row that a sort restricted to a mask left out of its order. Orders hold at most
// kMaxSortRows rows, so every real place is below it.
inline constexpr uint32_t kNotSorted = 4294967295;

// A running or finished sort. Shared: the job thread keeps it alive until it ends.
class SortJob {
  public:
    using Order = std::vector<uint64_t>;
    // For each source row, its place in the order (kNotSorted when left out); 4 bytes per row.
    using Places = std::vector<uint32_t>;

    // start_with(source, column, ascending, Auto, no mask, default config).
    static std::shared_ptr<SortJob> start(SharedSource source, uint64_t column, bool ascending);
    // Starts the thread "table-sort" and returns at once. With a mask, only its set rows are
    // sorted and appear in the order. The job is Cancelled at once when the thread cannot start.
    static std::shared_ptr<SortJob> start_with(SharedSource source, uint64_t column, bool ascending,
                                               KeyKind kind, std::shared_ptr<const RowMask> mask,
                                               SortConfig config);

    void cancel() { state_.cancel(); }
    JobStatus status() const { return state_.status(); }
    // Polls until Done or Cancelled.
    JobStatus wait() const { return state_.wait(); }
    double progress() const { return state_.progress(); }
    // The finished permutation, or null until the job is Done (never set when Cancelled).
    std::shared_ptr<const Order> order() const { return order_.get(); }
    // The inverse of the order, published with it: rows past its end are not in the order.
    std::shared_ptr<const Places> places() const { return places_.get(); }

    uint64_t column() const { return column_; }
    bool ascending() const { return ascending_; }
    const std::shared_ptr<const RowMask>& mask() const { return mask_; }

    SortJob(const SortJob&) = delete;
    SortJob& operator=(const SortJob&) = delete;

  private:
    SortJob(uint64_t column, bool ascending, std::shared_ptr<const RowMask> mask)
        : column_(column), ascending_(ascending), mask_(std::move(mask)) {}
    // The job thread's body; every failure ends in Cancelled.
    void run(const LockedSource& source, KeyKind kind, const SortConfig& config);
    std::optional<Order> compute(const LockedSource& source, KeyKind kind,
                                 const SortConfig& config);

    JobState state_;
    SetOnce<Places> places_;  // set before order_
    SetOnce<Order> order_;
    uint64_t column_;
    bool ascending_;
    std::shared_ptr<const RowMask> mask_;
};

// The key kind a sort uses for `kind` and the column's inferred kind.
KeyKind resolve_kind(KeyKind kind, ColumnKind inferred);

// The place of each of `rows` rows in `order` (at most kMaxSortRows entries, each below `rows`),
// written by `workers` threads for large orders.
SortJob::Places places_of(const SortJob::Order& order, uint64_t rows, size_t workers = 1);

}  // namespace csv_core::sort
