#pragma once
// The frame every background job runs in: status, progress and cancellation shared with the
// poller, the wait for an exact row count, named threads, and the parallel sweep over row slices.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "csv_core/mask.hpp"
#include "csv_core/source.hpp"

namespace csv_core {

enum class JobStatus : uint8_t { Waiting = 0, Running = 1, Done = 2, Cancelled = 3 };

// Rows per sweep slice for every job the C interface starts.
inline constexpr uint64_t kSliceRows = 32768;

// Slicing of a job's sweeps: rows per slice (below 1 counts as 1) and worker threads (0: default).
struct SweepConfig {
    uint64_t slice_rows = kSliceRows;
    size_t workers = 0;
};

// Status, progress and cancel flag of one job. Written by the job thread (cancel by anyone), read
// by anyone without a lock.
class JobState {
  public:
    // Asks the job to stop at its next check point. Sticky.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    JobStatus status() const;
    double progress() const;
    void set_status(JobStatus status) {
        status_.store(static_cast<uint8_t>(status), std::memory_order_release);
    }
    // Stores `fraction` clamped to [0, 1].
    void set_progress(double fraction);
    // Stores progress 1.0 first when `status` is Done, then the status.
    void finish(JobStatus status);
    // Polls every millisecond until Done or Cancelled.
    JobStatus wait() const;
    // Waits (15 ms polls, read lock per poll) until the source's row count is exact; stores
    // Running and returns it, or stores Cancelled and returns nothing once cancelled.
    std::optional<uint64_t> wait_exact(const LockedSource& source);

  private:
    std::atomic<uint64_t> progress_bits_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<uint8_t> status_{0};
};

// A result published once: readers see nothing or the whole result.
template <class T>
class SetOnce {
  public:
    void set(std::shared_ptr<const T> value) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = std::move(value);
    }
    std::shared_ptr<const T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const T> value_;
};

// Ends a job with what `compute` returns: published in `result` and Done, or Cancelled when it
// returns nothing or throws.
template <class T, class Compute>
void finish_with(JobState& state, SetOnce<T>& result, Compute&& compute) {
    try {
        std::optional<T> value = compute();
        if (!value) {
            state.finish(JobStatus::Cancelled);
            return;
        }
        result.set(std::make_shared<const T>(std::move(*value)));
        state.finish(JobStatus::Done);
    } catch (...) {
        state.finish(JobStatus::Cancelled);
    }
}

// The inferred kind of `column`, read under the source's read lock; empty past the last column.
ColumnKind column_kind(const LockedSource& source, uint64_t column);
// How the source reads numbers and dates, read under its lock.
CellReading reading_of(const LockedSource& source);

// Worker threads for `requested` (0: hardware threads - 2, at most 8, at least 1).
size_t default_workers(size_t requested);

// Starts a detached thread named `name` running `body`. False when it could not be created.
bool start_named_thread(const char* name, std::function<void()> body);

// Runs `slice(source, start, end)` over rows [0, rows) in batches of slice_rows x workers rows,
// holding the read lock per batch; slices without a set row of `mask` (when given) are dropped;
// one slice runs on this thread, several on one worker thread each. Partial results go to
// `merge` on this thread in slice order. Progress moves from `from` to `to`. Returns false when
// cancelled before the end, or when the source's file changed on disk.
template <class Partial, class Slice, class Merge>
bool sweep(JobState& job, const LockedSource& source, uint64_t rows, uint64_t slice_rows,
           size_t workers, const RowMask* mask, Slice&& slice, Merge&& merge, double from,
           double to);

// ---- implementation of the template ----

namespace detail {

// The slices [start, end) of one sweep batch that hold a row of interest.
std::vector<std::pair<uint64_t, uint64_t>> batch_slices(uint64_t begin, uint64_t end,
                                                        uint64_t slice_rows, const RowMask* mask);

}  // namespace detail

template <class Partial, class Slice, class Merge>
bool sweep(JobState& job, const LockedSource& source, uint64_t rows, uint64_t slice_rows,
           size_t workers, const RowMask* mask, Slice&& slice, Merge&& merge, double from,
           double to) {
    slice_rows = std::max<uint64_t>(slice_rows, 1);
    workers = std::max<size_t>(workers, 1);
    const uint64_t batch_rows =
        slice_rows > UINT64_MAX / workers ? UINT64_MAX : slice_rows * workers;
    for (uint64_t begin = 0; begin < rows;) {
        if (job.cancelled()) return false;
        const uint64_t end = rows - begin > batch_rows ? begin + batch_rows : rows;
        {
            std::shared_lock lock(source.lock);
            const TableSource& table = *source.source;
            // Rows of a file changed under the index are not what the index says: a result
            // built from them would be silently wrong, so the job ends as cancelled instead.
            if (table.changed_on_disk()) return false;
            const auto slices = detail::batch_slices(begin, end, slice_rows, mask);
            std::vector<Partial> partials(slices.size());
            if (slices.size() == 1) {
                partials[0] = slice(table, slices[0].first, slices[0].second);
            } else if (slices.size() > 1) {
                std::vector<std::thread> threads;
                std::vector<std::exception_ptr> errors(slices.size());
                threads.reserve(slices.size());
                for (size_t i = 0; i < slices.size(); ++i) {
                    threads.emplace_back([&, i] {
                        try {
                            partials[i] = slice(table, slices[i].first, slices[i].second);
                        } catch (...) {
                            errors[i] = std::current_exception();
                        }
                    });
                }
                for (auto& t : threads) t.join();
                for (auto& e : errors) {
                    if (e) std::rethrow_exception(e);
                }
            }
            for (auto& partial : partials) merge(std::move(partial));
        }
        job.set_progress(from + (to - from) * static_cast<double>(end) / static_cast<double>(rows));
        begin = end;
    }
    return true;
}

}  // namespace csv_core
