// The find job: its thread, its pieces of rows and the queries over the matches found so far.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "csv_core/find.hpp"
#include "csv_core/job.hpp"

namespace csv_core::find {
namespace {

// The first piece's row count; each later piece is 4 times larger until it reaches kSlice, so
// 2048, 8192, then 32768 rows. Early matches therefore show up soon after the job starts.
constexpr uint64_t kFirstPiece = 2048;  // rows of the first piece; each next one is 4 times larger
// This is the cap on the single-thread piece size. When `chunk` reaches it and there is more than
// one worker, pass switches to scan_slices.
constexpr uint64_t kSlice = 32768;      // rows per worker slice
constexpr size_t kMaxWorkers = 4;
constexpr auto kGrowthPoll = std::chrono::milliseconds(15);

// Hardware threads this process may run on, at most kMaxWorkers; 1 when unknown.
size_t find_workers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity mask cannot be read, the scan runs on one worker.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const auto n = static_cast<size_t>(CPU_COUNT(&set));
    // For example, 8 allowed CPUs give 4 workers, and 0 gives 1.
    return std::clamp<size_t>(n, 1, kMaxWorkers);
}

// Scans [begin, end) in kSlice-row slices, one worker thread each, and appends the matches to
// `out` in slice order. A slice whose thread cannot be started is scanned on this thread.
void scan_slices(const TableSource& table, const Needle& needle, std::optional<size_t> column,
                 uint64_t begin, uint64_t end, std::vector<uint64_t>& out) {
    // Ceiling division: rows 0 to 100000 give (100000 + 32767) / 32768 = 4 slices, and the last
    // one covers rows 98304 to 100000. If begin equals end, there are no slices and `out` is left
    // unchanged.
    const uint64_t count = (end - begin + kSlice - 1) / kSlice;
    // Each slice has its own result vector and error slot, so threads never write to shared
    // storage. Joining them in index order keeps the rows ascending.
    std::vector<std::vector<uint64_t>> found(count);
    std::vector<std::exception_ptr> errors(count);
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // The lambda captures by reference. Those references stay valid because every thread is
        // joined before this function returns.
        auto slice = [&, i] {
            try {
                const uint64_t from = begin + i * kSlice;
                Scanner scanner(needle);
                scanner.scan(table, from, std::min(from + kSlice, end), column, found[i]);
            } catch (...) {
                // The exception is stored rather than let out of the thread, because an exception
                // escaping a std::thread body ends the process.
                errors[i] = std::current_exception();
            }
        };
        try {
            threads.emplace_back([slice] {
                ::pthread_setname_np(::pthread_self(), "table-find-w");
                slice();
            });
        } catch (const std::system_error&) {
            // Running the slice inline gives the same result, just without parallelism.
            slice();
        }
    }
    // Every thread is joined before any error is rethrown, because destroying a joinable
    // std::thread terminates the process.
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors) {
        // Only the first failure in slice order is rethrown; any others are dropped.
        if (e) std::rethrow_exception(e);
    }
    for (const auto& part : found) out.insert(out.end(), part.begin(), part.end());
}

}  // namespace

FindJob::FindJob(Passkey, uint64_t start_row) : start_row_(start_row) {}

std::shared_ptr<FindJob> FindJob::start(SharedSource source, std::string_view text,
                                        std::optional<size_t> column, uint64_t start_row) {
    // The start row is clamped to the rows indexed so far, so a start past the end begins at the
    // end.
    if (source && source->source) {
        std::shared_lock lock(source->lock);
        start_row = std::min(start_row, source->source->row_count().count);
    }
    auto job = std::make_shared<FindJob>(Passkey{}, start_row);
    std::optional<Needle> needle = Needle::make(text);
    // A text whose folded form is empty gives no needle. The job then ends as Done with no
    // matches.
    if (!needle) {
        job->finish(FindStatus::Done);
        return job;
    }
    if (!source || !source->source) {
        job->finish(FindStatus::Cancelled);
        return job;
    }
    const bool started =
        start_named_thread("table-find", [job, source, needle = std::move(*needle), column] {
            try {
                job->run(*source, needle, column);
            } catch (...) {
                // Any exception from run ends the job as Cancelled, so its status never stays
                // Running.
                job->finish(FindStatus::Cancelled);
            }
        });
    if (!started) job->finish(FindStatus::Cancelled);
    return job;
}

// Runs two passes that share one Scanner and one growing `chunk`. The forward pass goes from the
// start row to the end, and the wrapped pass from 0 up to the start row. For a start row of 500 in
// 10000 rows, forward scans 500 to 10000 and wrapped scans 0 to 500. The wrapped pass runs only if
// the forward pass was not cancelled.
void FindJob::run(const LockedSource& source, const Needle& needle, std::optional<size_t> column) {
    const size_t workers = find_workers();
    uint64_t chunk = kFirstPiece;
    uint64_t s = 0;
    {
        std::shared_lock lock(source.lock);
        s = std::min(start_row_, source.source->row_count().count);
    }
    Scanner scanner(needle);
    if (!pass(source, scanner, column, s, true, 0, workers, chunk) ||
        !pass(source, scanner, column, 0, false, s, workers, chunk)) {
        finish(FindStatus::Cancelled);
        return;
    }
    finish(FindStatus::Done);
}

bool FindJob::pass(const LockedSource& source, Scanner& scanner, std::optional<size_t> column,
                   uint64_t from, bool forward, uint64_t stop, size_t workers, uint64_t& chunk) {
    // Rows found forward go to forward_ and wrapped rows go to wrapped_. Because each pass scans
    // in ascending order, both lists stay sorted.
    std::vector<uint64_t>& list = forward ? forward_ : wrapped_;
    std::vector<uint64_t> found;
    uint64_t g = from;
    while (true) {
        uint64_t piece_end = 0;
        double total = 0;
        {
            std::shared_lock lock(source.lock);
            const TableSource& table = *source.source;
            // Matches in a file changed under the index would point at the wrong rows.
            if (table.changed_on_disk()) return false;
            const RowCount rows = table.row_count();
            const uint64_t m = rows.count;
            // While indexing is unfinished, the total is estimated from the indexing fraction. For
            // example, 50000 rows at 0.25 gives 200000. The max avoids dividing by zero.
            total = rows.partial
                        ? static_cast<double>(m) / std::max(table.index_progress(), 0.000001)
                        : static_cast<double>(m);
            // The forward pass follows the growing row count, while the wrapped pass stops at the
            // start row.
            const uint64_t end = forward ? m : stop;
            if (g >= end) {
                // A forward pass over a table still being indexed waits for more rows instead of
                // finishing. It releases the source lock while it sleeps, so the indexer is not
                // blocked.
                if (!forward || !rows.partial) return true;
                lock.unlock();
                std::this_thread::sleep_for(kGrowthPoll);
                if (cancelled()) return false;
                continue;
            }
            found.clear();
            // Small pieces are scanned on this thread with a growing `chunk`. After that, each
            // piece covers `workers` slices; with 4 workers that is 131072 rows split across 4
            // threads.
            if (chunk < kSlice || workers == 1) {
                piece_end = g + std::min(end - g, chunk);
                scanner.scan(table, g, piece_end, column, found);
                chunk = std::min(4 * chunk, kSlice);
            } else {
                piece_end = g + std::min<uint64_t>(end - g, workers * kSlice);
                scan_slices(table, scanner.needle(), column, g, piece_end, found);
            }
        }
        // Matches are published under mutex_ only after the source lock is released, so the two
        // locks are never held together here.
        if (!found.empty()) {
            std::lock_guard lock(mutex_);
            list.insert(list.end(), found.begin(), found.end());
        }
        // fetch_add returns the old value, so the delta is added back. The count spans both
        // passes, which makes their sum the progress against one total.
        const uint64_t scanned =
            scanned_.fetch_add(piece_end - g, std::memory_order_acq_rel) + (piece_end - g);
        // An empty table has a total of 0 and reports full progress.
        set_progress(total > 0 ? static_cast<double>(scanned) / total : 1.0);
        // Cancellation is checked once per piece, so stopping can lag by up to one piece's scan.
        if (cancelled()) return false;
        g = piece_end;
    }
}

void FindJob::set_progress(double fraction) {
    // The double travels as its bit pattern in an atomic uint64_t, capped at 1.0.
    progress_bits_.store(std::bit_cast<uint64_t>(std::min(fraction, 1.0)),
                         std::memory_order_release);
}

void FindJob::finish(FindStatus status) {
    // Progress is stored before the release store of the status. A reader that sees Done through
    // status() therefore also sees progress 1.0. A Cancelled job keeps its last progress.
    if (status == FindStatus::Done) set_progress(1.0);
    status_.store(static_cast<uint8_t>(status), std::memory_order_release);
}

FindStatus FindJob::status() const {
    return static_cast<FindStatus>(status_.load(std::memory_order_acquire));
}

// Polls every millisecond until the status leaves Running.
FindStatus FindJob::wait() const {
    while (true) {
        const FindStatus s = status();
        if (s != FindStatus::Running) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double FindJob::progress() const {
    return std::bit_cast<double>(progress_bits_.load(std::memory_order_acquire));
}

uint64_t FindJob::count() const {
    std::lock_guard lock(mutex_);
    return wrapped_.size() + forward_.size();
}

// Every wrapped row is below the start row and every forward row is at or above it. Putting
// wrapped_ first therefore yields one ascending list.
std::vector<uint64_t> FindJob::matches() const {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> out;
    out.reserve(wrapped_.size() + forward_.size());
    out.insert(out.end(), wrapped_.begin(), wrapped_.end());
    out.insert(out.end(), forward_.begin(), forward_.end());
    return out;
}

std::vector<uint64_t> FindJob::forward_matches() const {
    std::lock_guard lock(mutex_);
    return forward_;
}

std::vector<uint64_t> FindJob::wrapped_matches() const {
    std::lock_guard lock(mutex_);
    return wrapped_;
}

// wrapped_ is searched first because it holds the smaller rows, so the first hit is the smallest
// match above `row`. With wrapped {3, 9} and forward {20}, next_after(9) returns 20. Past the last
// match it returns nullopt without wrapping around.
std::optional<uint64_t> FindJob::next_after(uint64_t row) const {
    std::lock_guard lock(mutex_);
    for (const std::vector<uint64_t>* list : {&wrapped_, &forward_}) {
        const auto it = std::upper_bound(list->begin(), list->end(), row);
        if (it != list->end()) return *it;
    }
    return std::nullopt;
}

std::optional<uint64_t> FindJob::prev_before(uint64_t row) const {
    std::lock_guard lock(mutex_);
    // forward_ is searched first because it holds the larger rows.
    for (const std::vector<uint64_t>* list : {&forward_, &wrapped_}) {
        const auto it = std::lower_bound(list->begin(), list->end(), row);
        if (it != list->begin()) return *(it - 1);
    }
    return std::nullopt;
}

// Counts the matches below `row`, which is its position in the matches() order.
uint64_t FindJob::rank(uint64_t row) const {
    std::lock_guard lock(mutex_);
    uint64_t below = 0;
    for (const std::vector<uint64_t>* list : {&wrapped_, &forward_}) {
        below += static_cast<uint64_t>(std::lower_bound(list->begin(), list->end(), row) -
                                       list->begin());
    }
    return below;
}

bool FindJob::contains(uint64_t row) const {
    std::lock_guard lock(mutex_);
    return std::binary_search(wrapped_.begin(), wrapped_.end(), row) ||
           std::binary_search(forward_.begin(), forward_.end(), row);
}

// Sets bit r & 63 of word r >> 6 for each match; row 130, for example, sets bit 2 of word 2. Rows
// beyond `words` are skipped, but the returned count still includes them.
uint64_t FindJob::mark(std::span<uint64_t> words) const {
    std::lock_guard lock(mutex_);
    for (const std::vector<uint64_t>* list : {&wrapped_, &forward_}) {
        for (const uint64_t r : *list) {
            if ((r >> 6) < words.size()) words[r >> 6] |= uint64_t{1} << (r & 63);
        }
    }
    return wrapped_.size() + forward_.size();
}

}  // namespace csv_core::find
