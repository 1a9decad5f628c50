#pragma once
// The pieces of the sort behind SortJob, shared by its source files and open to tests: keys,
// sampling, the bucket queue, entries in anonymous memory maps, and the numeric and text sorts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anon_map.hpp"
#include "csv_core/job.hpp"
#include "csv_core/mask.hpp"
#include "csv_core/sort.hpp"
#include "csv_core/source.hpp"

namespace csv_core::sort {

// ---- keys ----

// The cell without leading and trailing white space (tab, VT, FF, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000; not LF or CR), or nothing when the
// bytes are not valid UTF-8. Points into `bytes`.
std::optional<std::string_view> trimmed(std::string_view bytes);
// Signed decimal integer (optional sign, digits only) as value XOR 2^63; nothing on any other
// text or on overflow.
std::optional<uint64_t> integer_key(std::string_view bytes);
// Decimal float (see parse_decimal_float) with -0 read as +0, mapped so that unsigned order is
// numeric order; nothing for other texts and for NaN. Beyond the double range is ±infinity.
std::optional<uint64_t> float_key(std::string_view bytes);
// float_key of a cell whose text reads as `value`: none for NaN.
std::optional<uint64_t> float_key_of(double value);
// The value whose float_key_of is `key`.
double value_of_float_key(uint64_t key);
// float_key, or the key of a French number (see read_french_number) once trimmed.
std::optional<uint64_t> french_float_key(std::string_view bytes);
// A date of the reading (see read_cell_date) as its seconds XOR 2^63, so that unsigned order is
// time order; nothing for other texts.
std::optional<uint64_t> date_key(std::string_view bytes, CellReading reading);

// Buckets for a requested count: 0 counts as 1, more than 4096 as 4096.
size_t clamp_buckets(uint64_t requested);

// Every (m * i / buckets)-th of the sorted `keys`, i = 1 .. buckets - 1, without repeats.
template <class Key>
std::vector<Key> pick_splitters(const std::vector<Key>& sorted_keys, size_t buckets) {
    std::vector<Key> out;
    const uint64_t m = sorted_keys.size();
    for (uint64_t i = 1; i < buckets; ++i) {
        const uint64_t at = m * i / buckets;
        if (at >= m) continue;
        if (out.empty() || !(out.back() == sorted_keys[at])) out.push_back(sorted_keys[at]);
    }
    return out;
}

// ---- sampling and the bucket queue ----

// The rows the sample reads when sample_size < rows: xorshift-jittered strides. Exposed for
// tests; sample_cells walks the same positions.
std::vector<uint64_t> sample_positions(uint64_t rows, uint64_t sample_size);

// Calls take(row, cell) for the sampled cells of `column` (rows outside the mask skipped): every
// row when sample_size >= rows, else the positions above in groups of 256 under one hold of the
// read lock. False when cancelled.
bool sample_cells(JobState& job, const LockedSource& source, uint64_t rows, uint64_t column,
                  const RowMask* mask, uint64_t sample_size,
                  FunctionRef<void(uint64_t, std::string_view)> take);

// Calls visit(row, cell) for the rows of [a, b) of `column`, only those set in `mask` when one
// is given (read with the masked scan).
template <class Visit>
void scan_column(const TableSource& table, uint64_t a, uint64_t b, uint64_t column,
                 const RowMask* mask, Visit&& visit) {
    if (mask != nullptr) {
        mask->scan_batches(table, a, b, column, visit);
        return;
    }
    table.scan(a, b, column, nullptr, [&](const Batch& batch) {
        for (size_t i = 0; i < batch.row_count(); ++i) visit(batch.row_id(i), batch.cell(i, 0));
        return false;
    });
}

// Where a key falls among sorted splitters: a table over the leading bits of the key between the
// first and the last splitter narrows the answer to the few splitters sharing those bits.
class SplitterTable {
  public:
    SplitterTable() = default;
    // `firsts`: the splitters' leading words, ascending (repeats allowed).
    explicit SplitterTable(const std::vector<uint64_t>& firsts);
    // The splitters [first, last) whose leading words fall in the same cell of the table as
    // `word`: all splitters before `first` are below any key with that leading word, all from
    // `last` on above it.
    std::pair<uint32_t, uint32_t> range(uint64_t word) const {
        if (word < base_) return {0, 0};
        const uint64_t cell = (word - base_) >> shift_;
        if (cell >= cells_) return {total_, total_};
        return {starts_[cell], starts_[cell + 1]};
    }

  private:
    uint64_t base_ = 0;
    unsigned shift_ = 0;
    uint64_t cells_ = 0;
    uint32_t total_ = 0;
    std::vector<uint32_t> starts_;  // per cell: splitters whose leading word is below the cell
};

// Number of elements <= key in the sorted [first, first + n), without branches on the data.
template <class T>
size_t count_at_most(const T* first, size_t n, const T& key) {
    if (n == 0) return 0;
    const T* base = first;
    while (n > 1) {
        const size_t half = n / 2;
        base += base[half - 1] <= key ? half : 0;
        n -= half;
    }
    return static_cast<size_t>(base - first) + (*base <= key ? 1 : 0);
}

// Runs work(i) for i in [0, count) on `workers` threads taking indexes in order from a shared
// queue; threads stop taking once the job is cancelled. Progress moves from `from` to `to` as
// items finish. False when cancelled, when an item returned false or threw.
bool each(JobState& job, size_t count, size_t workers, FunctionRef<bool(size_t)> work, double from,
          double to);

// Buffers reused across slices and buckets: a worker takes one (a new one when none is free)
// and hands it back when done with it.
template <class T>
class Pool {
  public:
    std::unique_ptr<T> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<T> item = std::move(free_.back());
                free_.pop_back();
                return item;
            }
        }
        return std::make_unique<T>();
    }
    void give(std::unique_ptr<T> item) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(item));
    }
    // Frees the buffers handed back so far.
    void clear() {
        std::lock_guard lock(mutex_);
        free_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> free_;
};

// ---- entries in anonymous memory maps (see anon_map.hpp) ----

// A numeric entry: stored key, then row. Entries order as unsigned (key, row) pairs.
struct NumberEntry {
    uint64_t key;
    uint64_t row;
};

// A text entry: key bytes 0-7 and 8-15 big-endian, then length mark << 59 | row.
struct TextEntry {
    uint64_t w0;
    uint64_t w1;
    uint64_t w2;
};

inline constexpr unsigned kMarkShift = 59;
inline constexpr uint64_t kRowMask = (uint64_t{1} << kMarkShift) - 1;

// A growable list of entries in chunks of 65536, each chunk its own anonymous map.
template <class Entry>
class Entries {
  public:
    static constexpr size_t kChunkEntries = 65536;

    // Appends entries in order; false when a new chunk could not be mapped.
    bool append(std::span<const Entry> entries) {
        while (!entries.empty()) {
            if (used_ == kChunkEntries || chunks_.empty()) {
                if (!grow()) return false;
            }
            const size_t n = std::min(entries.size(), kChunkEntries - used_);
            std::memcpy(static_cast<Entry*>(chunks_.back().data()) + used_, entries.data(),
                        n * sizeof(Entry));
            used_ += n;
            count_ += n;
            entries = entries.subspan(n);
        }
        return true;
    }
    uint64_t size() const { return count_; }
    size_t chunk_count() const { return chunks_.size(); }
    // The entries of chunk i.
    std::span<Entry> chunk(size_t i) const {
        const size_t n = i + 1 == chunks_.size() ? used_ : kChunkEntries;
        return {static_cast<Entry*>(chunks_[i].data()), n};
    }
    // Hands over the chunk maps and empties the list.
    std::vector<AnonMap> take_chunks() {
        std::vector<AnonMap> out = std::move(chunks_);
        chunks_.clear();
        used_ = 0;
        count_ = 0;
        return out;
    }

  private:
    bool grow() {
        AnonMap map = AnonMap::make(kChunkEntries * sizeof(Entry));
        if (!map) return false;
        chunks_.push_back(std::move(map));
        used_ = 0;
        return true;
    }

    std::vector<AnonMap> chunks_;
    size_t used_ = 0;
    uint64_t count_ = 0;
};

// A slice's entries grouped by list (bucket, or bucket and class): `lists[i]` is the list of
// `entries[i]`; on return `grouped` holds the entries list by list, each list's in their former
// order, and `starts[l]` where list l begins (starts has list_count + 1 elements).
template <class Entry>
void group_by_list(const std::vector<uint32_t>& lists, const std::vector<Entry>& entries,
                   size_t list_count, std::vector<Entry>& grouped, std::vector<uint32_t>& starts) {
    starts.assign(list_count + 1, 0);
    for (const uint32_t l : lists) ++starts[l + 1];
    for (size_t l = 0; l < list_count; ++l) starts[l + 1] += starts[l];
    grouped.resize(entries.size());
    // starts[l] serves as list l's next free slot, so it ends where list l ends: shifting by one
    // gives the starts back.
    for (size_t i = 0; i < entries.size(); ++i) grouped[starts[lists[i]]++] = entries[i];
    for (size_t l = list_count; l > 0; --l) starts[l] = starts[l - 1];
    starts[0] = 0;
}

// One bucket's entries as a single array: the only chunk when the lists hold just one, else a
// new map of exactly the total size into which the lists are copied in order (their chunks are
// released as they are copied).
template <class Entry>
struct Contiguous {
    std::vector<AnonMap> maps;  // what `entries` points into
    std::span<Entry> entries;
};

// Joins `lists` (in order) into one array; nothing when a map is refused.
template <class Entry>
std::optional<Contiguous<Entry>> make_contiguous(std::span<Entries<Entry>> lists);

// ---- the numeric and text sorts ----

// What a sort reads and how: shared by the numeric and text pipelines.
struct SortInput {
    JobState& job;
    const LockedSource& source;
    uint64_t rows;
    uint64_t column;
    const RowMask* mask;  // may be null
    bool ascending;
    SortConfig config;
    size_t workers;  // resolved, at least 1
};

// Which key a numeric sort reads from each cell.
enum class NumberKeys : uint8_t { kInteger, kFloat, kFrenchFloat, kIsoDate, kFrenchDate };

// The keys a sort of `kind` (resolved, not Text) reads under `reading`.
NumberKeys number_keys(KeyKind kind, CellReading reading);

// The numeric sort with the given keys; nothing when cancelled or a map was refused.
std::optional<std::vector<uint64_t>> sort_numbers(const SortInput& in, NumberKeys keys);

// Sorts a bucket of numeric entries ascending by (key, row); `scratch` is reused between calls.
// The entries arrive in ascending row order, which the sort keeps among equal keys. False when a
// map for the scratch space was refused.
bool sort_number_bucket(std::span<NumberEntry> entries, AnonMap& scratch);

__extension__ using Wide = unsigned __int128;

// Prefix, splitters and direction of a text sort, built from the sampled folded texts.
struct TextKeys {
    // Longest common prefix of the sample; empty when fewer than 2 texts were sampled.
    std::string prefix;
    // Bucket boundaries (class, word 0, word 1), direction applied, ascending and distinct.
    // Every sampled text starts with the prefix, so every splitter is of class 1.
    std::vector<std::array<uint64_t, 3>> splitters;
    bool descending = false;
    // The splitters' words as one 128-bit number each, and a table over their first words, for
    // bucket_of.
    std::vector<Wide> bounds;
    SplitterTable table;

    // Builds the keys from the non-empty sampled folded texts.
    static TextKeys build(std::vector<std::string> samples, size_t buckets, bool descending);

    // 1 when `folded` starts with the prefix, else 0 below it (or a proper prefix of it), 2 above.
    uint8_t prefix_class(std::string_view folded) const;
    // The class as entries order it: 2 - class when descending.
    uint8_t stored_class(uint8_t prefix_class) const {
        return descending ? static_cast<uint8_t>(2 - prefix_class) : prefix_class;
    }
    // The entry of a folded text of class `cls` (untransformed) at `depth` for `row`.
    TextEntry entry(std::string_view folded, uint8_t cls, uint64_t depth, uint64_t row) const;
    // Number of splitters <= (stored class, w0, w1).
    size_t bucket_of(uint8_t stored_class, uint64_t w0, uint64_t w1) const;
    // Length mark of a text that continues past the 16 bytes of its entry, direction applied.
    uint64_t continues_mark() const { return descending ? (17 ^ 31) : 17; }
};

// A stretch of at least two entries of a sorted bucket that tie on class and 16 key bytes while
// their texts continue: index of the first entry in the bucket, and count.
struct TieRun {
    uint32_t start;
    uint32_t length;
};

// Sorts text entries of one class ascending by (w0, w1, w2); `scratch` is reused between calls.
// False when a map for the scratch space was refused.
bool sort_text_entries(std::span<TextEntry> entries, AnonMap& scratch);

// Appends the tie runs of `sorted` (entries of one class, sorted) to `out`, their starts offset
// by `base`; `continues` is the length mark of texts that go on past the 16 bytes.
void find_tie_runs(std::span<const TextEntry> sorted, uint32_t base, uint64_t continues,
                   std::vector<TieRun>& out);

// The text sort; nothing when cancelled or a map was refused.
std::optional<std::vector<uint64_t>> sort_texts(const SortInput& in);

}  // namespace csv_core::sort
