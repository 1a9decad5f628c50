#pragma once
// Find: accent- and case-insensitive search for a text in the cells of a table, on a background
// thread that reports matches while it runs. The search starts at a given row, runs to the end of
// the table (following a table still being indexed) and then wraps around to the rows before it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv_core/fold.hpp"
#include "csv_core/source.hpp"

namespace csv_core::find {

// A search text in folded form (see fold.hpp); never empty once made.
class Needle {
  public:
    // The folded `text`, or nothing when it folds to nothing (empty, or combining marks only).
    static std::optional<Needle> make(std::string_view text);

    const std::string& text() const { return finder_.needle(); }
    size_t size() const { return text().size(); }
    bool empty() const { return text().empty(); }
    const fold::Finder& finder() const { return finder_; }

    // The folded `cell` holds this needle. `scratch` is working space: its first bytes receive the
    // folded cell, its size only grows.
    bool matches(std::string_view cell, std::string& scratch) const;
    // This needle with every occurrence of `byte` removed (may be empty).
    Needle without(uint8_t byte) const;
    // Whether text made only of the bytes of `alphabet` (lowercase ASCII) could hold this needle.
    bool fits(std::string_view alphabet) const;

  private:
    explicit Needle(std::string folded) : finder_(std::move(folded)) {}
    fold::Finder finder_;
};

// The block prefilter of a search (block_filter.hpp, private to the library).
class BlockFilter;

// Finds the rows of a table that hold a needle in some cell: the block prefilter skips most of
// the table without parsing, then each delivered row is tested cell by cell. One per thread.
class Scanner {
  public:
    explicit Scanner(Needle needle);
    ~Scanner();
    Scanner(Scanner&&) noexcept;
    Scanner& operator=(Scanner&&) noexcept;

    const Needle& needle() const;
    // Some cell of row `row` of `batch` holds the needle.
    bool row_matches(const Batch& batch, size_t row);
    // Appends to `out`, ascending, the rows of [start, end) with a matching cell (in `column` only
    // when given). The caller holds the source's read lock.
    void scan(const TableSource& source, uint64_t start, uint64_t end, std::optional<size_t> column,
              std::vector<uint64_t>& out);

  private:
    std::unique_ptr<BlockFilter> filter_;
    std::string scratch_;
};

// Status of a find job (its own coding, not JobStatus's).
enum class FindStatus : uint8_t { Running = 0, Done = 1, Cancelled = 2 };

// A running or finished search. Matches at or after the start row are `forward`, those before it
// `wrapped`; together they are every match found so far in ascending row order. Every query takes
// the job's mutex briefly and may be called while the search runs.
class FindJob {
    struct Passkey {};

  public:
    // Starts searching `source` for `text` (in `column` only when given) from `start_row`, clamped
    // to the row count at start. A text that folds to nothing gives a finished job without matches;
    // a job whose thread cannot be started is cancelled from the start.
    static std::shared_ptr<FindJob> start(SharedSource source, std::string_view text,
                                          std::optional<size_t> column, uint64_t start_row);

    FindJob(Passkey, uint64_t start_row);
    FindJob(const FindJob&) = delete;
    FindJob& operator=(const FindJob&) = delete;

    // Asks the search to stop at its next piece; matches found so far stay. Sticky.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
    FindStatus status() const;
    // Polls every millisecond while running; returns Done or Cancelled.
    FindStatus wait() const;
    double progress() const;
    uint64_t scanned_rows() const { return scanned_.load(std::memory_order_acquire); }
    // The start row after clamping.
    uint64_t start_row() const { return start_row_; }

    uint64_t count() const;
    // Every match so far, ascending.
    std::vector<uint64_t> matches() const;
    // The matches at or after the start row, and those before it.
    std::vector<uint64_t> forward_matches() const;
    std::vector<uint64_t> wrapped_matches() const;
    // Smallest match above `row`.
    std::optional<uint64_t> next_after(uint64_t row) const;
    // Greatest match below `row`.
    std::optional<uint64_t> prev_before(uint64_t row) const;
    // Matches below `row`.
    uint64_t rank(uint64_t row) const;
    bool contains(uint64_t row) const;
    // Sets bit (r % 64) of words[r / 64] for every match r whose word is in `words`; returns the
    // number of matches.
    uint64_t mark(std::span<uint64_t> words) const;

  private:
    void run(const LockedSource& source, const Needle& needle, std::optional<size_t> column);
    // One pass from row `from`: forward (to the end of the table, waiting for rows while it
    // grows) or wrapped (up to `stop`). False when cancelled.
    bool pass(const LockedSource& source, Scanner& scanner, std::optional<size_t> column,
              uint64_t from, bool forward, uint64_t stop, size_t workers, uint64_t& chunk);
    void set_progress(double fraction);
    void finish(FindStatus status);

    const uint64_t start_row_;
    mutable std::mutex mutex_;
    std::vector<uint64_t> wrapped_;  // matches in [0, start)
    std::vector<uint64_t> forward_;  // matches in [start, end)
    std::atomic<uint64_t> scanned_{0};
    std::atomic<uint64_t> progress_bits_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<uint8_t> status_{static_cast<uint8_t>(FindStatus::Running)};
};

}  // namespace csv_core::find
