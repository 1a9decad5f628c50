// The statistics job's thread: one sweep that counts, folds and hashes every cell of the column,
// slice-local tallies merged into the shards, then the distinct count and the top values.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

#include "csv_core/fold.hpp"
#include "csv_core/stats.hpp"
#include "sort_internals.hpp"
#include "stats_shards.hpp"

namespace csv_core::stats {
namespace {

// Slice-local tallies keyed by value hash: no locks, one entry per distinct value of the slice.
class LocalTable {
  public:
    // Empties the table, with room for up to `expected` distinct values without growing. It
    // starts from what the previous slice needed instead when that is less: neighbouring slices
    // hold about as many values, and a table of few values then stays in the first-level cache.
    void reset(uint64_t expected) {
        const uint64_t most = std::bit_ceil(std::max<uint64_t>(2 * expected, 16));
        const uint64_t hint = std::bit_ceil(std::max<uint64_t>(4 * used_, 1024));
        capacity_ = std::min(most, hint);
        if (slots_.size() < capacity_) slots_.resize(capacity_);
        std::fill_n(slots_.begin(), capacity_, Tally{});
        used_ = 0;
    }

    // One more cell of hash `h` at `row`; rows come in ascending order, so the first one stays.
    void add(uint64_t h, uint32_t row) {
        const uint64_t mask = capacity_ - 1;
        for (uint64_t s = home(h, mask);; s = (s + 1) & mask) {
            Tally& t = slots_[s];
            if (t.count == 0) {
                t = Tally{h, row, 1};
                if (2 * ++used_ > capacity_) grow();
                return;
            }
            if (t.hash == h) {
                if (t.count != kMaxCount) ++t.count;
                return;
            }
        }
    }

    // Appends every tally to the list of its shard (the top 4 bits of its hash).
    void deal(std::array<std::vector<Tally>, kShardCount>& lists) const {
        for (auto& list : lists) list.clear();
        for (uint64_t s = 0; s < capacity_; ++s) {
            const Tally& t = slots_[s];
            if (t.count != 0) lists[t.hash >> 60].push_back(t);
        }
    }

  private:
    // The slot a hash probes first.
    static uint64_t home(uint64_t h, uint64_t mask) {
        const uint64_t key = Identity{}(h);
        return key & mask;
    }

    void grow() {
        std::vector<Tally> old(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(capacity_));
        const uint64_t capacity = 2 * capacity_;
        slots_.assign(capacity, Tally{});
        const uint64_t mask = capacity - 1;
        for (const Tally& t : old) {
            if (t.count == 0) continue;
            uint64_t s = home(t.hash, mask);
            while (slots_[s].count != 0) s = (s + 1) & mask;
            slots_[s] = t;
        }
        capacity_ = capacity;
    }

    std::vector<Tally> slots_;  // count 0: free
    uint64_t capacity_ = 0;
    uint64_t used_ = 0;
};

// Cell i of a batch of one column, without a call per cell.
std::string_view cell_of(const Batch& batch, size_t i) {
    const uint64_t begin = i == 0 ? 0 : batch.ends[i - 1];
    return {reinterpret_cast<const char*>(batch.text.data()) + begin, batch.ends[i] - begin};
}

// Working memory of one slice, reused by the next slice that runs.
struct SliceScratch {
    LocalTable local;
    std::vector<uint8_t> folded;
    std::array<std::vector<Tally>, kShardCount> lists;
};

// A smallest or largest value: its key and the raw text of its cell. Numeric columns leave
// `text` empty and text columns leave `number` at 0, so (number, text) orders either kind.
struct Extreme {
    bool set = false;
    uint64_t number = 0;
    std::string text;
    std::string raw;

    // This key orders strictly before / after the key (n, t).
    bool before(uint64_t n, std::string_view t) const {
        return std::tuple<uint64_t, std::string_view>(number, text) <
               std::tuple<uint64_t, std::string_view>(n, t);
    }
    bool after(uint64_t n, std::string_view t) const {
        return std::tuple<uint64_t, std::string_view>(n, t) <
               std::tuple<uint64_t, std::string_view>(number, text);
    }
    void assign(uint64_t n, std::string_view t, std::string_view cell) {
        set = true;
        number = n;
        text.assign(t);
        raw.assign(cell);
    }
};

// The sum of the numbers of a slice: exact for integers (they cannot overflow 128 bits in 2^32
// rows), compensated for floats so that the order of the slices does not show in the digits.
struct NumberTotal {
    uint64_t numbers = 0;
    __extension__ __int128 integers = 0;
    double sum = 0.0;
    double compensation = 0.0;

    void add_integer(int64_t value) {
        ++numbers;
        integers += value;
    }
    void add_float(double value) {
        ++numbers;
        add_compensated(value);
    }
    void merge(const NumberTotal& other) {
        numbers += other.numbers;
        integers += other.integers;
        add_compensated(other.sum);
        add_compensated(other.compensation);
    }
    // Neumaier's summation: the low-order bits each addition loses are kept apart.
    void add_compensated(double value) {
        const double next = sum + value;
        compensation +=
            std::fabs(sum) >= std::fabs(value) ? (sum - next) + value : (value - next) + sum;
        sum = next;
    }
};

// What one slice found besides its tallies.
struct SliceStats {
    uint64_t filled = 0;
    uint64_t empty = 0;
    Extreme min;
    Extreme max;
    bool failed = false;
    NumberTotal total;

    // Keys seen at a later row than the current extremes: only a strict improvement replaces
    // them, so ties keep the earlier row.
    void consider_number(uint64_t key, std::string_view cell) {
        if (!min.set || key < min.number) min.assign(key, {}, cell);
        if (!max.set || key > max.number) max.assign(key, {}, cell);
    }
    // `key` is a non-empty folded text.
    void consider_text(std::string_view key, std::string_view cell) {
        if (!min.set) {
            min.assign(0, key, cell);
            max.assign(0, key, cell);
            return;
        }
        // Most cells are neither: their first byte settles it without a full comparison.
        const auto first = static_cast<uint8_t>(key[0]);
        if (first <= static_cast<uint8_t>(min.text[0]) && key < min.text) min.assign(0, key, cell);
        if (first >= static_cast<uint8_t>(max.text[0]) && key > max.text) max.assign(0, key, cell);
    }
};

enum class KeyKind : uint8_t { Integer, Float, Date, Text };

KeyKind key_kind(ColumnKind inferred) {
    switch (inferred) {
        case kKindInt:
            return KeyKind::Integer;
        case kKindFloat:
            return KeyKind::Float;
        case kKindDate:
            return KeyKind::Date;
        default:
            return KeyKind::Text;
    }
}

// An integer cell: the engine's own form, or under the French reading a grouped one.
std::optional<int64_t> integer_of(std::string_view cell, CellReading reading) {
    if (const auto key = sort::integer_key(cell)) {
        return static_cast<int64_t>(*key ^ (uint64_t{1} << 63));
    }
    if (reading != CellReading::kFr) return std::nullopt;
    const std::optional<std::string_view> text = sort::trimmed(cell);
    FrenchNumber number;
    if (!text || read_french_number(*text, number) != FrenchNumberRead::kNumber ||
        !number.integer) {
        return std::nullopt;
    }
    return static_cast<int64_t>(number.value);
}

// Everything a slice reads and writes besides its own scratch.
struct Sweep {
    size_t column;
    const RowMask* mask;
    KeyKind kind;
    CellReading reading;
    bool sums;  // totals of the numbers are asked for
    std::vector<std::unique_ptr<Shard>>& shards;
    sort::Pool<SliceScratch>& pool;

    SliceStats slice(const TableSource& table, uint64_t a, uint64_t b) const {
        std::unique_ptr<SliceScratch> scratch = pool.take();
        SliceStats out;
        scratch->local.reset(std::min<uint64_t>(b - a, 65536));
        visit_cells(table, a, b, [&](uint64_t row, std::string_view cell) {
            take_cell(row, cell, *scratch, out);
        });
        scratch->local.deal(scratch->lists);
        // In shard order, one shard lock at a time.
        for (size_t s = 0; s < kShardCount; ++s) {
            if (scratch->lists[s].empty()) continue;
            std::lock_guard lock(shards[s]->mutex());
            if (!shards[s]->add_locked(scratch->lists[s])) out.failed = true;
        }
        pool.give(std::move(scratch));
        return out;
    }

    // Calls take(row, cell) for the rows of [a, b) in the mask (all rows without one).
    template <class Take>
    void visit_cells(const TableSource& table, uint64_t a, uint64_t b, Take&& take) const {
        if (mask == nullptr) {
            table.scan(a, b, column, nullptr, [&](const Batch& batch) {
                for (size_t i = 0; i < batch.row_count(); ++i)
                    take(batch.row_id(i), cell_of(batch, i));
                return false;
            });
            return;
        }
        mask->scan_ranges(a, b, [&](uint64_t start, uint64_t end) {
            table.scan(start, end, column, nullptr, [&](const Batch& batch) {
                for (size_t i = 0; i < batch.row_count(); ++i) {
                    const uint64_t row = batch.row_id(i);
                    if (mask->get(row)) take(row, cell_of(batch, i));
                }
                return false;
            });
        });
    }

    void take_cell(uint64_t row, std::string_view cell, SliceScratch& scratch,
                   SliceStats& out) const {
        if (cell.empty()) {
            ++out.empty;
            return;
        }
        ++out.filled;
        const size_t room = fold::folded_capacity(cell.size());
        if (scratch.folded.size() < room)
            scratch.folded.resize(std::max(room, 2 * scratch.folded.size()));
        const size_t len = fold::fold_to(reinterpret_cast<const uint8_t*>(cell.data()), cell.size(),
                                         scratch.folded.data());
        const std::string_view folded(reinterpret_cast<const char*>(scratch.folded.data()), len);
        scratch.local.add(hash64(folded), static_cast<uint32_t>(row));
        switch (kind) {
            case KeyKind::Text:
                if (!folded.empty()) out.consider_text(folded, cell);
                break;
            case KeyKind::Integer:
                take_integer(cell, out);
                break;
            case KeyKind::Float:
                take_float(cell, out);
                break;
            case KeyKind::Date:
                if (const auto key = sort::date_key(cell, reading)) out.consider_number(*key, cell);
                break;
        }
    }

    void take_integer(std::string_view cell, SliceStats& out) const {
        if (reading == CellReading::kC) {
            if (const auto key = sort::integer_key(cell)) out.consider_number(*key, cell);
            return;
        }
        const std::optional<int64_t> value = integer_of(cell, reading);
        if (!value) return;
        out.consider_number(static_cast<uint64_t>(*value) ^ (uint64_t{1} << 63), cell);
        if (sums) out.total.add_integer(*value);
    }

    void take_float(std::string_view cell, SliceStats& out) const {
        const auto key =
            reading == CellReading::kFr ? sort::french_float_key(cell) : sort::float_key(cell);
        if (!key) return;
        out.consider_number(*key, cell);
        if (sums) out.total.add_float(sort::value_of_float_key(*key));
    }
};

// The running totals of the job thread, fed slice by slice in slice order.
struct Totals {
    SliceStats all;

    void merge(SliceStats&& s) {
        all.filled += s.filled;
        all.empty += s.empty;
        all.failed |= s.failed;
        all.total.merge(s.total);
        if (s.min.set && (!all.min.set || all.min.after(s.min.number, s.min.text)))
            all.min = std::move(s.min);
        if (s.max.set && (!all.max.set || all.max.before(s.max.number, s.max.text)))
            all.max = std::move(s.max);
    }
};

// a ranks before b: more frequent, or as frequent and seen first.
bool ranks_before(const Slot& a, const Slot& b) {
    return a.count != b.count ? a.count > b.count : a.first_row < b.first_row;
}

// The `n` best slots of all shards, best first.
std::vector<Slot> top_slots(const std::vector<std::unique_ptr<Shard>>& shards, size_t n) {
    if (n == 0) return {};
    // A heap whose top is the worst slot kept so far.
    std::priority_queue<Slot, std::vector<Slot>, decltype(&ranks_before)> heap(&ranks_before);
    for (const auto& shard : shards) {
        for (const Slot& slot : shard->slots()) {
            if (slot.hash == 0) continue;
            if (heap.size() < n) {
                heap.push(slot);
            } else if (ranks_before(slot, heap.top())) {
                heap.pop();
                heap.push(slot);
            }
        }
    }
    std::vector<Slot> out;
    out.reserve(heap.size());
    for (; !heap.empty(); heap.pop()) out.push_back(heap.top());
    std::reverse(out.begin(), out.end());
    return out;
}

StatsResult::Sum sum_of(const NumberTotal& total, bool integer_column) {
    StatsResult::Sum sum;
    sum.numbers = total.numbers;
    if (total.numbers == 0) return sum;
    if (integer_column) {
        sum.integer = total.integers >= std::numeric_limits<int64_t>::min() &&
                      total.integers <= std::numeric_limits<int64_t>::max();
        if (sum.integer) sum.exact = static_cast<int64_t>(total.integers);
        sum.sum = static_cast<double>(total.integers);
    } else {
        sum.sum = total.sum + total.compensation;
    }
    sum.mean = sum.sum / static_cast<double>(total.numbers);
    return sum;
}

}  // namespace

StatsJob::StatsJob(Passkey, uint64_t column, std::shared_ptr<const RowMask> mask)
    : column_(column), mask_(std::move(mask)) {}

std::shared_ptr<StatsJob> StatsJob::start(SharedSource source, uint64_t column) {
    return start_with(std::move(source), column, nullptr, StatsConfig{});
}

std::shared_ptr<StatsJob> StatsJob::start_with(SharedSource source, uint64_t column,
                                               std::shared_ptr<const RowMask> mask,
                                               StatsConfig config) {
    auto job = std::make_shared<StatsJob>(Passkey{}, column, std::move(mask));
    if (!source) {
        job->state_.finish(JobStatus::Cancelled);
        return job;
    }
    // The thread holds the job and the source until it ends.
    const bool started =
        start_named_thread("table-stats", [job, source, config] { job->run(*source, config); });
    if (!started) job->state_.finish(JobStatus::Cancelled);
    return job;
}

void StatsJob::run(const LockedSource& source, const StatsConfig& config) {
    finish_with(state_, result_, [&] { return compute(source, config); });
}

std::optional<StatsResult> StatsJob::compute(const LockedSource& source,
                                             const StatsConfig& config) {
    // Wait for the exact row count, then read the column's kind (empty past the last column);
    // tables whose rows do not fit in 32 bits are refused.
    const std::optional<uint64_t> rows = state_.wait_exact(source);
    if (!rows) return std::nullopt;
    const ColumnKind inferred = column_kind(source, column_);
    if (*rows > kMaxRows) return std::nullopt;
    // The empty shards that will hold the distinct values.
    const size_t workers = default_workers(config.workers);
    const uint64_t max_capacity = max_shard_capacity(config.exact_limit);
    std::vector<std::unique_ptr<Shard>> shards;
    for (size_t s = 0; s < kShardCount; ++s)
        shards.push_back(std::make_unique<Shard>(max_capacity));
    // One sweep: slices fill the shards, the job thread merges the rest in slice order.
    sort::Pool<SliceScratch> pool;
    const CellReading reading = reading_of(source);
    const KeyKind kind = key_kind(inferred);
    const bool sums =
        reading != CellReading::kC && (kind == KeyKind::Integer || kind == KeyKind::Float);
    const Sweep sweep_state{
        static_cast<size_t>(column_), mask_.get(), kind, reading, sums, shards, pool};
    Totals totals;
    const bool completed = sweep<SliceStats>(
        state_, source, *rows, config.slice_rows, workers, mask_.get(),
        [&sweep_state](const TableSource& table, uint64_t a, uint64_t b) {
            return sweep_state.slice(table, a, b);
        },
        [&totals](SliceStats&& s) { totals.merge(std::move(s)); }, 0.0, 0.95);
    // A cancel or a refused map leaves no result.
    if (!completed || totals.all.failed) return std::nullopt;

    StatsResult result;
    result.column = column_;
    result.rows = mask_ ? mask_->count() : *rows;
    result.count = totals.all.filled;
    result.empty = totals.all.empty;
    if (totals.all.min.set) result.min = std::move(totals.all.min.raw);
    if (totals.all.max.set) result.max = std::move(totals.all.max.raw);
    if (sums) result.sum = sum_of(totals.all.total, kind == KeyKind::Integer);
    // The exact distinct count, or the estimate once a shard had to drop values.
    uint64_t exact = 0;
    bool overflowed = false;
    for (const auto& shard : shards) {
        exact += shard->used();
        overflowed |= shard->overflowed();
    }
    result.distinct = exact;
    if (overflowed) {
        HyperLogLog all;
        for (const auto& shard : shards) all.merge(shard->estimator());
        const auto estimate = static_cast<uint64_t>(std::llround(all.estimate()));
        result.distinct = std::max(exact, estimate);
        result.distinct_exact = false;
        result.top_exact = false;
    }
    // The most frequent values, with the text of their first rows.
    const std::vector<Slot> top = top_slots(shards, config.top_count);
    std::shared_lock lock(source.lock);
    Batch batch;
    for (const Slot& slot : top) {
        source.source->rows(slot.first_row, uint64_t{slot.first_row} + 1, batch);
        const bool read = batch.row_count() > 0 && column_ < batch.columns;
        result.top.push_back(TopValue{read ? std::string(batch.cell(0, column_)) : std::string(),
                                      slot.count, slot.first_row});
    }
    return result;
}

}  // namespace csv_core::stats
