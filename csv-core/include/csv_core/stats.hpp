#pragma once
// StatsJob: a summary of one column over the shown rows of a table: filled and empty cells, the
// number of distinct values, the smallest and largest value and the most frequent values. Values
// are compared folded (see fold.hpp), so cells that differ only in case or accents are one value,
// reported with the text of its first row. Distinct values are counted exactly in 16 sharded
// open-addressing tables held in anonymous memory maps, up to a limit; past it the count is a
// HyperLogLog estimate and the result says so.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "csv_core/job.hpp"
#include "csv_core/mask.hpp"
#include "csv_core/source.hpp"

namespace csv_core::stats {

// Tuning of one statistics job; the defaults are what every caller uses.
struct StatsConfig {
    uint64_t slice_rows = kSliceRows;  // rows per sweep slice
    size_t workers = 0;                // worker threads; 0: default_workers
    uint64_t exact_limit = 8000000;    // distinct values counted exactly (about)
    size_t top_count = 10;             // most frequent values reported
};

// The most rows a statistics job accepts (first rows are kept in 32 bits); larger tables end the
// job Cancelled.
inline constexpr uint64_t kMaxRows = 4294967295;

// One of the most frequent values: the raw text of its first row, its count and that row.
struct TopValue {
    std::string value;
    uint64_t count = 0;
    uint64_t first_row = 0;

    bool operator==(const TopValue&) const = default;
};

// The summary of one column.
struct StatsResult {
    uint64_t column = 0;
    uint64_t rows = 0;      // rows considered: the mask's set rows, or all rows
    uint64_t count = 0;     // non-empty cells
    uint64_t empty = 0;     // cells without bytes
    uint64_t distinct = 0;  // distinct folded values among the non-empty cells
    bool distinct_exact = true;
    std::optional<std::string> min;  // raw text of the cell with the smallest key
    std::optional<std::string> max;  // raw text of the cell with the largest key
    std::vector<TopValue> top;       // most frequent first; ties by first row
    bool top_exact = true;           // same as distinct_exact
    // Under a reading other than the engine's own (see cell_reading.hpp), for int and float
    // columns: the total of the cells that read as numbers.
    struct Sum {
        uint64_t numbers = 0;  // cells that read as numbers; the sum and mean mean nothing at 0
        bool integer = false;  // an int column whose total fits 64 bits: `exact` holds it
        int64_t exact = 0;
        double sum = 0.0;
        double mean = 0.0;

        bool operator==(const Sum&) const = default;
    };
    std::optional<Sum> sum;
};

// A running or finished statistics job. Shared: the job thread keeps it alive until it ends.
class StatsJob {
    struct Passkey {};

  public:
    // start_with(source, column, no mask, default config).
    static std::shared_ptr<StatsJob> start(SharedSource source, uint64_t column);
    // Starts the thread "table-stats" and returns at once. With a mask only its set rows count.
    // The job is Cancelled at once when the thread cannot start.
    static std::shared_ptr<StatsJob> start_with(SharedSource source, uint64_t column,
                                                std::shared_ptr<const RowMask> mask,
                                                StatsConfig config);

    StatsJob(Passkey, uint64_t column, std::shared_ptr<const RowMask> mask);
    StatsJob(const StatsJob&) = delete;
    StatsJob& operator=(const StatsJob&) = delete;

    void cancel() { state_.cancel(); }
    JobStatus status() const { return state_.status(); }
    // Polls until Done or Cancelled.
    JobStatus wait() const { return state_.wait(); }
    // Up to 0.95 while reading the column, 1.0 once the result is published.
    double progress() const { return state_.progress(); }
    // The result once Done; null before, and forever when Cancelled.
    std::shared_ptr<const StatsResult> result() const { return result_.get(); }

    uint64_t column() const { return column_; }

  private:
    void run(const LockedSource& source, const StatsConfig& config);
    std::optional<StatsResult> compute(const LockedSource& source, const StatsConfig& config);

    JobState state_;
    SetOnce<StatsResult> result_;
    uint64_t column_;
    std::shared_ptr<const RowMask> mask_;
};

}  // namespace csv_core::stats
