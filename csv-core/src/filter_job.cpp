// The filter job's thread: one sweep per predicate, each over the rows the previous ones kept.

#include <string>

#include "block_filter.hpp"
#include "csv_core/filter.hpp"

namespace csv_core::filter {
namespace {

// Matching rows of one slice, ascending.
using Rows = std::vector<uint64_t>;

// One predicate's sweep: its matcher, its column and the rows still in play (null: all rows).
struct Pass {
    const Matcher& matcher;
    size_t column;
    const RowMask* restriction;

    // The rows of [a, b) whose cell matches.
    Rows collect(const TableSource& table, uint64_t a, uint64_t b) const {
        Rows found;
        std::string scratch;
        if (restriction == nullptr) {
            scan(table, a, b, found, scratch);
        } else {
            // Sparse restrictions are read in ranges around their rows, so long runs of
            // dropped rows cost nothing.
            restriction->scan_ranges(a, b, [&](uint64_t start, uint64_t end) {
                table.scan(start, end, column, nullptr, [&](const Batch& batch) {
                    for (size_t i = 0; i < batch.row_count(); ++i) {
                        const uint64_t row = batch.row_id(i);
                        if (restriction->get(row) && matcher.matches(batch.cell(i, 0), scratch))
                            found.push_back(row);
                    }
                    return false;
                });
            });
        }
        return found;
    }

    // The whole slice in one scan; a contains predicate lets the source skip raw blocks in which
    // its needle cannot occur.
    void scan(const TableSource& table, uint64_t a, uint64_t b, Rows& found,
              std::string& scratch) const {
        const auto visit = [&](const Batch& batch) {
            for (size_t i = 0; i < batch.row_count(); ++i) {
                if (matcher.matches(batch.cell(i, 0), scratch)) found.push_back(batch.row_id(i));
            }
            return false;
        };
        if (matcher.kind() != Matcher::Kind::Contains) {
            table.scan(a, b, column, nullptr, visit);
            return;
        }
        find::BlockFilter block(matcher.needle());
        const Prefilter prefilter(block);
        table.scan(a, b, column, &prefilter, visit);
    }
};

}  // namespace

FilterJob::FilterJob(Passkey, std::vector<Predicate> predicates)
    : predicates_(std::move(predicates)) {}

Started FilterJob::start(SharedSource source, std::vector<Predicate> predicates) {
    return start_with(std::move(source), std::move(predicates), kSliceRows, 0);
}

Started FilterJob::start_with(SharedSource source, std::vector<Predicate> predicates,
                              uint64_t slice_rows, size_t workers) {
    if (predicates.empty()) return StartError::NoPredicates;
    if (predicates.size() > kMaxPredicates) return StartError::TooManyPredicates;
    auto job = std::make_shared<FilterJob>(Passkey{}, std::move(predicates));
    if (!source) {
        job->state_.finish(JobStatus::Cancelled);
        return job;
    }
    const SweepConfig sweep{slice_rows, workers};
    // The thread holds the job and the source until it ends.
    const bool started =
        start_named_thread("table-filter", [job, source, sweep] { job->run(*source, sweep); });
    if (!started) job->state_.finish(JobStatus::Cancelled);
    return job;
}

void FilterJob::run(const LockedSource& source, SweepConfig sweep) {
    finish_with(state_, result_, [&]() -> std::optional<FilterResult> {
        std::optional<RowMask> mask = compute(source, sweep);
        if (!mask) return std::nullopt;
        FilterResult result;
        result.rows = mask->len();
        result.count = mask->count();
        result.mask = std::move(*mask);
        return result;
    });
}

std::optional<RowMask> FilterJob::compute(const LockedSource& source, SweepConfig sweep) {
    // Wait for the exact row count (the job is Waiting meanwhile).
    const std::optional<uint64_t> rows = state_.wait_exact(source);
    if (!rows) return std::nullopt;
    // Compile the matchers; the predicates are not needed past this point.
    const size_t workers = default_workers(sweep.workers);
    const std::vector<Predicate> predicates = std::move(predicates_);
    std::vector<Matcher> matchers;
    matchers.reserve(predicates.size());
    for (const Predicate& p : predicates) matchers.push_back(Matcher::compile(p));
    // One sweep per predicate over the rows kept so far.
    const double n = static_cast<double>(predicates.size());
    std::optional<RowMask> kept;
    for (size_t k = 0; k < predicates.size(); ++k) {
        if (state_.cancelled()) return std::nullopt;
        const Pass pass{matchers[k], predicates[k].column, kept ? &*kept : nullptr};
        RowMask found(*rows);
        const bool completed = csv_core::sweep<Rows>(
            state_, source, *rows, sweep.slice_rows, workers, pass.restriction,
            [&pass](const TableSource& table, uint64_t a, uint64_t b) {
                return pass.collect(table, a, b);
            },
            [&found](Rows&& slice) {
                for (const uint64_t r : slice) found.set(r);
            },
            static_cast<double>(k) / n, static_cast<double>(k + 1) / n);
        if (!completed) return std::nullopt;
        found.index();
        kept = std::move(found);  // the previous predicate's mask goes here
    }
    // With no rows there is nothing to keep: the full mask of 0 rows.
    if (*rows == 0) return RowMask::full(0);
    return kept;
}

}  // namespace csv_core::filter
