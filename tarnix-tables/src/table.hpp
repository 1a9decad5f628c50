#pragma once
// The object behind a table handle: the source behind its reader-writer lock, the path, one slot
// per kind of job and the small caches of the shown view.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "csv_core/source.hpp"

namespace tarnix_tables {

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

// Something running on the table that can be asked to stop (the background jobs).
class Cancellable {
  public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};

// One job slot: the job currently running and, for sort and filter, the one applied.
struct JobSlot {
    std::mutex mutex;
    std::shared_ptr<Cancellable> running;
    std::shared_ptr<Cancellable> applied;

    // Cancels and forgets both jobs.
    void cancel_all();
};

struct Table {
    Table(std::unique_ptr<csv_core::TableSource> source, std::string path);

    csv_core::SharedSource source;
    std::mutex path_mutex;
    std::string path;
    JobSlot find;
    JobSlot sort;
    JobSlot filter;
    JobSlot stats;

    SourceRead read() const { return SourceRead(*source); }
    SourceWrite write() { return SourceWrite(*source); }
    csv_core::SharedSource shared() const { return source; }
    std::string current_path();
    void set_path(std::string new_path);
    // Cancels the find, sort, filter and statistics jobs, in that order.
    void cancel_jobs();
};

}  // namespace tarnix_tables
