// The steps the numeric and text sorts share: sampling the column and the bucket queue.

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "sort_internals.hpp"

namespace csv_core::sort {
namespace {

// Sample positions handled under one hold of the shared lock, after which the lock is released and
// cancellation is checked again.
constexpr uint64_t kSampleGroup = 256;

// Position of sample i: its share of the table plus a jitter below the stride.
uint64_t sample_position(uint64_t i, uint64_t rows, uint64_t sample_size, uint64_t stride,
                         uint64_t& x) {
    // One xorshift step on the caller's state, so successive calls draw successive jitters from
    // one sequence.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The product is taken in Wide so i * rows cannot overflow 64 bits. With rows 1000,
    // sample_size 10 and stride 100, sample 3 gets base 300 and lands in [300, 399]. Base plus at
    // most stride - 1 stays below rows.
    const auto base = static_cast<uint64_t>(static_cast<Wide>(i) * rows / sample_size);
    return base + x % stride;
}

}  // namespace

std::vector<uint64_t> sample_positions(uint64_t rows, uint64_t sample_size) {
    std::vector<uint64_t> out;
    // Empty when the sample would cover every row or is zero. Otherwise sample_size < rows keeps
    // stride at least 1, so the modulo never divides by zero.
    if (sample_size >= rows || sample_size == 0) return out;
    const uint64_t stride = rows / sample_size;
    uint64_t x = 0x9e3779b97f4a7c15;
    out.reserve(sample_size);
    for (uint64_t i = 0; i < sample_size; ++i)
        out.push_back(sample_position(i, rows, sample_size, stride, x));
    return out;
}

bool sample_cells(JobState& job, const LockedSource& source, uint64_t rows, uint64_t column,
                  const RowMask* mask, uint64_t sample_size,
                  FunctionRef<void(uint64_t, std::string_view)> take) {
    // A sample as large as the table reads the whole column in one scan under a single shared
    // lock, with the mask applied per row.
    if (sample_size >= rows) {
        if (job.cancelled()) return false;
        std::shared_lock lock(source.lock);
        scan_column(*source.source, 0, rows, column, nullptr,
                    [&](uint64_t row, std::string_view cell) {
                        if (mask == nullptr || mask->get(row)) take(row, cell);
                    });
        return true;
    }
    if (sample_size == 0) return !job.cancelled();
    const uint64_t stride = rows / sample_size;
    // Same seed and call order as sample_positions, so both pick the same rows for the same rows
    // and sample_size.
    uint64_t x = 0x9e3779b97f4a7c15;
    // Positions go in groups of kSampleGroup, and the shared lock is released and cancellation
    // rechecked between groups.
    for (uint64_t group = 0; group < sample_size; group += kSampleGroup) {
        if (job.cancelled()) return false;
        std::shared_lock lock(source.lock);
        const uint64_t group_end = std::min(sample_size, group + kSampleGroup);
        for (uint64_t i = group; i < group_end; ++i) {
            const uint64_t row = sample_position(i, rows, sample_size, stride, x);
            // The position is drawn before the mask test, so masked rows still consume their
            // jitter and the unmasked rows picked do not depend on the mask.
            if (mask != nullptr && !mask->get(row)) continue;
            scan_column(*source.source, row, row + 1, column, nullptr, take);
        }
    }
    return true;
}

SplitterTable::SplitterTable(const std::vector<uint64_t>& firsts) {
    constexpr unsigned kCellBits = 16;
    total_ = static_cast<uint32_t>(firsts.size());
    if (firsts.empty()) return;  // no cells: range() answers (0, 0) for every key
    base_ = firsts.front();
    const uint64_t span = firsts.back() - base_;
    // Bit width of span; shift keeps span >> shift below 2^16, so there are at most 65536 cells.
    // Example: span 2^20 + 5 has 21 bits, giving shift 5 and cells (span >> 5) + 1 = 32769.
    const unsigned bits = span == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(span));
    shift_ = bits > kCellBits ? bits - kCellBits : 0;
    cells_ = (span >> shift_) + 1;
    starts_.resize(cells_ + 1);
    size_t below = 0;
    // starts_[c] counts the splitters below cell c's first key, and firsts must be ascending for
    // this single forward pass. Example: firsts {10, 12, 40} give shift 0 and starts_ 0, 1, 1, 2,
    // ..., 2, then 3 in the final entry.
    for (uint64_t c = 0; c <= cells_; ++c) {
        // Cells past the last splitter's hold nothing; the cell after the last one starts after it.
        const bool past = c == cells_;
        const uint64_t start = past ? 0 : base_ + (c << shift_);
        while (below < firsts.size() && (past || firsts[below] < start)) ++below;
        starts_[c] = static_cast<uint32_t>(below);
    }
}

bool each(JobState& job, size_t count, size_t workers, FunctionRef<bool(size_t)> work, double from,
          double to) {
    // Items are handed out by a mutex-guarded counter, so each index in [0, count) goes to exactly
    // one worker.
    std::mutex queue_mutex;
    size_t next = 0;  // the queue: items below it have been taken
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};
    // With count 0 this divides by 1 rather than 0.
    const double denominator = static_cast<double>(std::max<size_t>(count, 1));

    const auto take = [&]() -> std::optional<size_t> {
        std::lock_guard lock(queue_mutex);
        if (next == count) return std::nullopt;
        return next++;
    };
    const auto drain = [&] {
        try {
            // A worker stops taking items once the job is cancelled or any item has failed. Items
            // already taken still finish.
            while (!job.cancelled() && !failed.load(std::memory_order_relaxed)) {
                const std::optional<size_t> item = take();
                if (!item) return;
                if (!work(*item)) failed.store(true);
                // Failed items count as done too, so progress still advances toward `to`.
                const size_t finished = done.fetch_add(1) + 1;
                job.set_progress(from + (to - from) * static_cast<double>(finished) / denominator);
            }
        } catch (...) {
            failed.store(true);
        }
    };

    // At least one worker and no more than one per item. With count 0, a single worker finds the
    // queue empty.
    workers = std::clamp<size_t>(workers, 1, std::max<size_t>(count, 1));
    if (workers == 1) {
        // A single worker runs on the calling thread, with no thread spawned.
        drain();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(workers);
        try {
            for (size_t t = 0; t < workers; ++t) threads.emplace_back(drain);
        } catch (...) {
            failed.store(true);  // fewer threads than asked: stop the ones that started
        }
        for (std::thread& t : threads) t.join();
    }
    // False on a failed item, a thrown exception, a failed thread start or a cancel, even if every
    // item ran.
    return !failed.load() && !job.cancelled();
}

}  // namespace csv_core::sort
