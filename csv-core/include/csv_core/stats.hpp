#pragma once
// StatsJob: a summary of one column over the shown rows of a table: filled and empty cells, the
// number of distinct values, the smallest and largest value and the most frequent values. Values
// are compared folded (see fold.hpp), so cells that differ only in case or accents are one value,
// reported with the text of its first row. Distinct values are counted exactly in 16 sharded
// open-addressing tables held in anonymous memory maps, up to a limit; past it the count is a
// HyperLogLog estimate and the result says so.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "csv_core/job.hpp"
#include "csv_core/mask.hpp"
#include "csv_core/sort.hpp"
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
// Counts saturate here.
inline constexpr uint32_t kMaxCount = 4294967295;
inline constexpr size_t kShardCount = 16;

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
};

// The 64-bit hash of folded values: distinct counting, frequencies and the estimator use it.
inline uint64_t hash64(std::string_view bytes) {
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    uint64_t h = (static_cast<uint64_t>(n) * kMul) ^ 0x2545f4914f6cdd1d;
    const auto mix = [&h](uint64_t w) {
        h ^= w;
        h *= kMul;
        h ^= h >> 29;
    };
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);  // little-endian hosts only, as everywhere in the engine
        mix(w);
    }
    // The 1-7 bytes left, zero-padded: two overlapping loads for 4-7 bytes, three single bytes
    // for 1-3 (overlapping bytes are equal, so OR-ing them in twice changes nothing).
    if (n >= 4) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        mix(uint64_t{lo} | (uint64_t{hi} << (8 * (n - 4))));
    } else if (n > 0) {
        mix(uint64_t{p[0]} | (uint64_t{p[n / 2]} << (8 * (n / 2))) |
            (uint64_t{p[n - 1]} << (8 * (n - 1))));
    }
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9;
    h ^= h >> 27;
    h *= 0x94d049bb133111eb;
    return h ^ (h >> 31);
}

// The pass-through hasher of tables keyed by an already computed hash64.
struct Identity {
    size_t operator()(uint64_t h) const noexcept { return static_cast<size_t>(h); }
};

// Distinct-count estimator over hash64 values: 2^14 one-byte registers.
class HyperLogLog {
  public:
    static constexpr unsigned kPrecision = 14;
    static constexpr size_t kRegisters = size_t{1} << kPrecision;

    void add(uint64_t h) {
        const size_t index = h >> (64 - kPrecision);
        const uint64_t rest = h << kPrecision;
        const auto rank =
            static_cast<uint8_t>(rest == 0 ? 64 - kPrecision + 1 : 1 + __builtin_clzll(rest));
        if (rank > registers_[index]) registers_[index] = rank;
    }
    // Each register keeps the larger of the two.
    void merge(const HyperLogLog& other);
    double estimate() const;
    const std::array<uint8_t, kRegisters>& registers() const { return registers_; }

  private:
    std::array<uint8_t, kRegisters> registers_{};
};

// Slots a shard's table may grow to for an exact limit: max(P / 16, 1024), P the smallest power of
// two at least twice the limit.
uint64_t max_shard_capacity(uint64_t exact_limit);

// One slot of a shard table; hash 0 marks a free slot.
struct Slot {
    uint64_t hash;
    uint32_t first_row;
    uint32_t count;
};
static_assert(sizeof(Slot) == 16);

// A value hash with the count and first row of its cells in some set of rows.
struct Tally {
    uint64_t hash;
    uint32_t first_row;
    uint32_t count;
};

// One of the 16 tables of distinct values (picked by the top 4 bits of the hash): an
// open-addressing table in an anonymous memory map that doubles from 1024 slots up to a maximum
// capacity, then stops taking new values, plus an estimator fed with every hash it is offered.
// Callers hold mutex() around add_locked and read the rest once all insertions are done.
class Shard {
  public:
    explicit Shard(uint64_t max_capacity) : max_capacity_(max_capacity) {}

    // Adds the tallies: counts add up (saturating), the smaller first row stays. A value not in a
    // full table is dropped (the shard is then overflowed). False when a table map was refused;
    // the shard then takes nothing more.
    bool add_locked(std::span<const Tally> tallies);

    std::mutex& mutex() { return mutex_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t used() const { return used_; }
    uint64_t max_capacity() const { return max_capacity_; }
    bool overflowed() const { return overflowed_; }
    const HyperLogLog& estimator() const { return estimator_; }
    // The table's slots (free ones have hash 0).
    std::span<const Slot> slots() const {
        return {static_cast<const Slot*>(map_.data()), capacity_};
    }

  private:
    bool grow_locked();

    std::mutex mutex_;
    sort::AnonMap map_;
    uint64_t capacity_ = 0;
    uint64_t used_ = 0;
    uint64_t max_capacity_;
    bool overflowed_ = false;
    bool failed_ = false;
    HyperLogLog estimator_;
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
