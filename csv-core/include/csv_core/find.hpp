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

// The block prefilter of a search: given the raw bytes of some rows, answers true when none of
// them can hold the needle. Pass it as the Prefilter of TableSource::scan. Quoted raw bytes are
// compared with their quotes (and the needle's quote bytes) left out, so a doubled quote in a field
// cannot hide a match. Keeps its buffers between calls: one filter per scanning thread.
//
// A chunk of several rows that may hold the needle is usually followed by questions about each of
// its rows; the filter keeps what it learnt about the last such chunk (a copy of its bytes, and on
// which line each occurrence of the needle starts) and answers for a row of it, once its bytes are
// found unchanged, without folding the row again.
class BlockFilter {
  public:
    explicit BlockFilter(Needle needle);

    bool operator()(const RawChunk& chunk);
    const Needle& needle() const { return needle_; }

  private:
    // The last kept chunk of several lines.
    struct KeptChunk {
        bool valid = false;
        bool is_raw = false;
        uint8_t quote = 0;
        const uint8_t* at = nullptr;
        std::vector<uint8_t> raw;
        // For each occurrence of the needle in the folded bytes, ascending: the LF and CR bytes
        // before it.
        std::vector<uint32_t> hit_lines;
        size_t needle_lines = 0;  // LF and CR bytes in the needle but its last byte
        size_t walked = 0;        // raw bytes whose LF and CR are counted in `walked_lines`
        size_t walked_lines = 0;
    };

    enum class Answer : uint8_t { Unknown, Holds, Lacks };

    // The needle with every occurrence of one quote byte removed.
    struct NeedleWithoutQuote {
        uint8_t quote;
        Needle needle;
    };

    const Needle& without_quote(uint8_t quote) {
        if (last_cleaned_ < cleaned_.size() && cleaned_[last_cleaned_].quote == quote) {
            return cleaned_[last_cleaned_].needle;
        }
        return find_without_quote(quote);
    }
    const Needle& find_without_quote(uint8_t quote);
    // Whether a chunk lying within the kept chunk at line boundaries holds the needle; Unknown
    // for any other chunk.
    Answer answer_from_kept(const RawChunk& chunk);
    void keep_chunk(const RawChunk& chunk, const Needle& needle, size_t folded_size,
                    size_t first_hit);

    Needle needle_;
    std::vector<NeedleWithoutQuote> cleaned_;  // one per quote byte seen
    size_t last_cleaned_ = 0;                  // the entry used last
    std::vector<uint8_t> buffer_;
    KeptChunk kept_;
    bool wide_ = false;  // 64-byte vector helpers available
};

// Finds the rows of a table that hold a needle in some cell: the block prefilter skips most of
// the table without parsing, then each delivered row is tested cell by cell. One per thread.
class Scanner {
  public:
    explicit Scanner(Needle needle);

    const Needle& needle() const { return filter_.needle(); }
    // Some cell of row `row` of `batch` holds the needle.
    bool row_matches(const Batch& batch, size_t row);
    // Appends to `out`, ascending, the rows of [start, end) with a matching cell (in `column` only
    // when given). The caller holds the source's read lock.
    void scan(const TableSource& source, uint64_t start, uint64_t end, std::optional<size_t> column,
              std::vector<uint64_t>& out);

  private:
    BlockFilter filter_;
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
