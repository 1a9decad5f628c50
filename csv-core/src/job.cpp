#include "csv_core/job.hpp"

#include "background_thread.hpp"

#include <pthread.h>
#include <sched.h>

#include <bit>
#include <chrono>
#include <system_error>

namespace csv_core {

JobStatus JobState::status() const {
    const uint8_t s = status_.load(std::memory_order_acquire);
    return s > 3 ? JobStatus::Cancelled : static_cast<JobStatus>(s);
}

double JobState::progress() const {
    return std::bit_cast<double>(progress_bits_.load(std::memory_order_acquire));
}

void JobState::set_progress(double fraction) {
    const double clamped = fraction < 0.0 ? 0.0 : (fraction > 1.0 ? 1.0 : fraction);
    progress_bits_.store(std::bit_cast<uint64_t>(clamped), std::memory_order_release);
}

void JobState::finish(JobStatus status) {
    if (status == JobStatus::Done) set_progress(1.0);
    set_status(status);
}

JobStatus JobState::wait() const {
    while (true) {
        const JobStatus s = status();
        if (s == JobStatus::Done || s == JobStatus::Cancelled) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::optional<uint64_t> JobState::wait_exact(const LockedSource& source) {
    while (true) {
        if (cancelled()) {
            set_status(JobStatus::Cancelled);
            return std::nullopt;
        }
        RowCount count;
        {
            std::shared_lock lock(source.lock);
            count = source.source->row_count();
        }
        if (!count.partial) {
            set_status(JobStatus::Running);
            return count.count;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

ColumnKind column_kind(const LockedSource& source, uint64_t column) {
    std::shared_lock lock(source.lock);
    const std::vector<Column> columns = source.source->columns();
    return column < columns.size() ? columns[column].kind : kKindEmpty;
}

CellReading reading_of(const LockedSource& source) {
    std::shared_lock lock(source.lock);
    return source.source->cell_reading();
}

size_t default_workers(size_t requested) {
    if (requested != 0) return requested;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const auto n = static_cast<size_t>(CPU_COUNT(&set));
    return n > 2 ? std::min<size_t>(n - 2, 8) : 1;
}

bool start_named_thread(const char* name, std::function<void()> body) {
    try {
        std::thread([name, body = std::move(body)] {
            detail::enter_background(name);
            body();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

namespace detail {

std::vector<std::pair<uint64_t, uint64_t>> batch_slices(uint64_t begin, uint64_t end,
                                                        uint64_t slice_rows, const RowMask* mask) {
    std::vector<std::pair<uint64_t, uint64_t>> slices;
    for (uint64_t s = begin; s < end;) {
        const uint64_t e = end - s > slice_rows ? s + slice_rows : end;
        if (mask == nullptr || mask->count_in(s, e) > 0) slices.emplace_back(s, e);
        s = e;
    }
    return slices;
}

}  // namespace detail
}  // namespace csv_core
