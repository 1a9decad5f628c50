#pragma once
// The object behind a table handle: the source behind its reader-writer lock, the path, one slot
// per kind of job and the small caches of the shown view.

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "csv_core/export.hpp"
#include "csv_core/filter.hpp"
#include "csv_core/find.hpp"
#include "csv_core/sort.hpp"
#include "csv_core/source.hpp"
#include "csv_core/stats.hpp"
#include "shown.hpp"
#include "tarnix_tables.h"

namespace tarnix_tables {

using csv_core::exporting::ExportJob;
using csv_core::filter::FilterJob;
using csv_core::find::FindJob;
using csv_core::sort::SortJob;
using csv_core::stats::StatsJob;

// The C interface's code of a job's status (TARNIX_JOB_WAITING to TARNIX_JOB_CANCELLED).
constexpr int32_t job_status_code(csv_core::JobStatus status) {
    switch (status) {
        case csv_core::JobStatus::Waiting:
            return TARNIX_JOB_WAITING;
        case csv_core::JobStatus::Running:
            return TARNIX_JOB_RUNNING;
        case csv_core::JobStatus::Done:
            return TARNIX_JOB_DONE;
        case csv_core::JobStatus::Cancelled:
            return TARNIX_JOB_CANCELLED;
    }
    return TARNIX_JOB_CANCELLED;
}

// The C interface's code of a find's status (TARNIX_FIND_RUNNING to TARNIX_FIND_CANCELLED).
constexpr int32_t find_status_code(csv_core::find::FindStatus status) {
    switch (status) {
        case csv_core::find::FindStatus::Running:
            return TARNIX_FIND_RUNNING;
        case csv_core::find::FindStatus::Done:
            return TARNIX_FIND_DONE;
        case csv_core::find::FindStatus::Cancelled:
            return TARNIX_FIND_CANCELLED;
    }
    return TARNIX_FIND_CANCELLED;
}

// A source held under its read lock for the life of the guard.
class SourceRead {
  public:
    explicit SourceRead(const csv_core::LockedSource& shared)
        : lock_(shared.lock), source_(*shared.source) {}
    const csv_core::TableSource& operator*() const { return source_; }
    const csv_core::TableSource* operator->() const { return &source_; }

  private:
    std::shared_lock<std::shared_mutex> lock_;
    const csv_core::TableSource& source_;
};

// A source held under its write lock for the life of the guard.
class SourceWrite {
  public:
    explicit SourceWrite(csv_core::LockedSource& shared)
        : lock_(shared.lock), source_(*shared.source) {}
    csv_core::TableSource& operator*() const { return source_; }
    csv_core::TableSource* operator->() const { return &source_; }

  private:
    std::unique_lock<std::shared_mutex> lock_;
    csv_core::TableSource& source_;
};

// One kind of job on a table: the job started last and, for sort and filter, the finished one
// whose result is in force. Both are read and replaced under the slot's mutex only.
template <class Job>
class JobSlot {
  public:
    // Makes `job` the running job and cancels the one it replaces.
    void start(std::shared_ptr<Job> job) {
        std::shared_ptr<Job> replaced;
        {
            std::lock_guard lock(mutex_);
            replaced = std::exchange(running_, std::move(job));
        }
        if (replaced) replaced->cancel();
    }
    // Cancels and forgets both jobs.
    void cancel_all() {
        std::shared_ptr<Job> running, applied;
        {
            std::lock_guard lock(mutex_);
            running = std::move(running_);
            applied = std::move(applied_);
        }
        if (running) running->cancel();
        if (applied) applied->cancel();
    }
    std::shared_ptr<Job> running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    std::shared_ptr<Job> applied() const {
        std::lock_guard lock(mutex_);
        return applied_;
    }
    // The running job's status code (TARNIX_JOB_NONE without a job); a finished running job
    // becomes the applied one here and nowhere else, once ready(job) holds: until then it reads
    // as running. `ready` runs without the slot's mutex.
    template <class Ready>
    int32_t poll_and_adopt(Ready&& ready) {
        for (;;) {
            const std::shared_ptr<Job> job = running();
            if (!job) return TARNIX_JOB_NONE;
            const csv_core::JobStatus status = job->status();
            const bool done = status == csv_core::JobStatus::Done;
            if (done && !ready(*job)) return TARNIX_JOB_RUNNING;
            std::lock_guard lock(mutex_);
            if (running_ != job) continue;  // replaced meanwhile: poll the new one
            if (done) applied_ = running_;
            return job_status_code(status);
        }
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<Job> running_;
    std::shared_ptr<Job> applied_;
};

// Display positions of a find job's matches in one shown view.
struct FindView {
    ShownKind kind = ShownKind::FileOrder;
    const void* identity = nullptr;  // the mask or order object the view was built for
    std::shared_ptr<FindJob> job;
    uint64_t count = 0;              // the job's match count when built
    std::vector<int64_t> positions;  // ascending
};

// The state behind one table handle. The source and the job slots guard themselves; the path and
// the cached find view sit behind their own mutexes, reached only through the functions below.
struct Table {
    Table(std::unique_ptr<csv_core::TableSource> source, std::string path);

    csv_core::SharedSource source;
    JobSlot<FindJob> find;
    JobSlot<SortJob> sort;
    JobSlot<FilterJob> filter;
    JobSlot<StatsJob> stats;
    JobSlot<ExportJob> exports;
    ComposedOrderCache composed;
    // How the texts handed out read the file's bytes; UTF-8 unless the caller chose otherwise.
    std::atomic<csv_core::TextEncoding> encoding{csv_core::TextEncoding::Utf8};

    SourceRead read() const { return SourceRead(*source); }
    SourceWrite write() { return SourceWrite(*source); }
    // The file path, read and replaced under the path mutex.
    std::string current_path();
    void set_path(std::string new_path);
    // Cancels the find, sort, filter, statistics and export jobs, in that order.
    void cancel_jobs();

    // Status codes of the running sort and filter, adopting them when done. A job whose result
    // would show a sort narrowed by a filter reads as running until that narrowed order has been
    // built on a background thread.
    int32_t poll_sort();
    int32_t poll_filter();

    // The applied filter's mask, or none.
    Mask shown_mask() const;
    // The rows shown now, from the applied sort and filter.
    Shown shown();
    // Match positions of the find job in the current view; null when the view shows all rows
    // in source order or there is no find job. Built under the find view mutex and kept until the
    // view, the job or its match count changes.
    std::shared_ptr<const FindView> current_find_view();
    // Drops the kept find view (under the find view mutex).
    void forget_find_view();

  private:
    std::mutex path_mutex_;
    std::string path_;  // under path_mutex_
    std::mutex find_view_mutex_;
    std::shared_ptr<const FindView> find_view_;  // under find_view_mutex_
};

}  // namespace tarnix_tables
