// The sort job's thread: wait for an exact row count, choose the key kind, run the numeric or
// text sort and publish the order.

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "csv_core/sort.hpp"
#include "sort_internals.hpp"

namespace csv_core::sort {

std::shared_ptr<SortJob> SortJob::start(SharedSource source, uint64_t column, bool ascending) {
    return start_with(std::move(source), column, ascending, KeyKind::Auto, nullptr, SortConfig{});
}

std::shared_ptr<SortJob> SortJob::start_with(SharedSource source, uint64_t column, bool ascending,
                                             KeyKind kind, std::shared_ptr<const RowMask> mask,
                                             SortConfig config) {
    std::shared_ptr<SortJob> job(new SortJob(column, ascending, std::move(mask)));
    if (!source) {
        job->state_.finish(JobStatus::Cancelled);
        return job;
    }
    // The thread holds the job and the source until it ends.
    const bool started = start_named_thread(
        "table-sort", [job, source, kind, config] { job->run(*source, kind, config); });
    if (!started) job->state_.finish(JobStatus::Cancelled);
    return job;
}

void SortJob::run(const LockedSource& source, KeyKind kind, const SortConfig& config) {
    // The inverse is built here, before Done, so that looking up a row's place never walks the
    // order on the thread that asks.
    try {
        std::optional<Order> order = compute(source, kind, config);
        if (!order) {
            state_.finish(JobStatus::Cancelled);
            return;
        }
        // A sorted row is a set bit of the mask's words, or any row when the order holds all.
        const uint64_t rows = mask_ ? mask_->words().size() * 64 : order->size();
        places_.set(std::make_shared<const Places>(
            places_of(*order, rows, default_workers(config.workers))));
        order_.set(std::make_shared<const Order>(std::move(*order)));
        state_.finish(JobStatus::Done);
    } catch (...) {
        state_.finish(JobStatus::Cancelled);
    }
}

SortJob::Places places_of(const SortJob::Order& order, uint64_t rows, size_t workers) {
    SortJob::Places places(rows, kNotSorted);
    const size_t n = order.size();
    const auto fill = [&](size_t a, size_t b) {
        for (size_t i = a; i < b; ++i) places[order[i]] = static_cast<uint32_t>(i);
    };
    // Rows are distinct, so the workers write apart; scattered writes gain from several at once.
    workers = n < (size_t{1} << 20) ? 1 : std::max<size_t>(workers, 1);
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
        const size_t a = n * w / workers;
        const size_t b = n * (w + 1) / workers;
        try {
            threads.emplace_back(fill, a, b);
        } catch (...) {
            fill(a, b);
        }
    }
    fill(0, n / workers);
    for (std::thread& t : threads) t.join();
    return places;
}

std::optional<SortJob::Order> SortJob::compute(const LockedSource& source, KeyKind kind,
                                               const SortConfig& config) {
    // Wait for the exact row count (Waiting meanwhile; Cancelled when cancelled).
    const std::optional<uint64_t> rows = state_.wait_exact(source);
    if (!rows) return std::nullopt;
    // The column's inferred kind; past the last column it is empty.
    const ColumnKind inferred = column_kind(source, column_);
    // Larger tables are refused: tie runs count entries in 32 bits.
    if (*rows > kMaxSortRows) return std::nullopt;
    // Choose the key kind, then run the matching sort.
    const SortInput in{state_,      source,     *rows,  column_,
                       mask_.get(), ascending_, config, default_workers(config.workers)};
    const KeyKind resolved = resolve_kind(kind, inferred);
    if (resolved == KeyKind::Text) return sort_texts(in);
    return sort_numbers(in, number_keys(resolved, reading_of(source)));
}

}  // namespace csv_core::sort
