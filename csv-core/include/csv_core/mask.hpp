#pragma once
// RowMask: a set of row numbers as a bitset, with a per-word rank table for rank and select.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "csv_core/check.hpp"
#include "csv_core/source.hpp"

namespace csv_core {

class RowMask {
  public:
    // A mask of `rows` rows, all clear (the rank table is empty until index()).
    explicit RowMask(uint64_t rows = 0);
    // A mask of `rows` rows, all set, with its rank table built.
    static RowMask full(uint64_t rows);

    // Set or clear row r (r / 64 must be below the word count). Call index() before the next
    // rank, select, count or count_in.
    void set(uint64_t r) {
        TARNIX_ASSERT((r >> 6) < words_.size());
        words_[r >> 6] |= uint64_t{1} << (r & 63);
    }
    void clear(uint64_t r) {
        TARNIX_ASSERT((r >> 6) < words_.size());
        words_[r >> 6] &= ~(uint64_t{1} << (r & 63));
    }
    // Rebuilds the rank table.
    void index();

    // Row r is set (false past the last word).
    bool get(uint64_t r) const {
        return (r >> 6) < words_.size() && ((words_[r >> 6] >> (r & 63)) & 1) != 0;
    }
    // Set rows strictly below r (the total for r at or past the end).
    uint64_t rank(uint64_t r) const;
    uint64_t count() const { return rank(len_); }
    // Set rows in [a, b).
    uint64_t count_in(uint64_t a, uint64_t b) const { return rank(b) - rank(a); }
    // The row of the k-th set bit (from 0), or nothing when k >= count().
    std::optional<uint64_t> select(uint64_t k) const;
    // Calls visit(row) for each set row in [a, b), ascending.
    template <class F>
    void ones(uint64_t a, uint64_t b, F&& visit) const;
    // The first set row at or after `from`, or nothing.
    std::optional<uint64_t> next_one(uint64_t from) const;
    // Every set row of this mask is set in `other`.
    bool is_subset_of(const RowMask& other) const;

    // Calls visit(row, cell) for each set row of [a, b) with the text of `column`, reading the
    // source in one scan when the rows are dense, in ranges that skip long gaps when sparse.
    void scan_batches(const TableSource& source, uint64_t a, uint64_t b, size_t column,
                      FunctionRef<void(uint64_t, std::string_view)> visit) const;
    // The ranges [start, end) a masked scan of [a, b) reads: one for dense masks, else the set
    // rows grouped across gaps of at most 63 rows. Calls visit(start, end) per range.
    void scan_ranges(uint64_t a, uint64_t b, FunctionRef<void(uint64_t, uint64_t)> visit) const;

    uint64_t len() const { return len_; }
    const std::vector<uint64_t>& words() const { return words_; }
    std::vector<uint64_t>& words() { return words_; }
    const std::vector<uint32_t>& ranks() const { return ranks_; }

  private:
    std::vector<uint64_t> words_;
    std::vector<uint32_t> ranks_;
    uint64_t len_ = 0;
};

template <class F>
void RowMask::ones(uint64_t a, uint64_t b, F&& visit) const {
    const uint64_t last = std::min<uint64_t>((b + 63) / 64, words_.size());
    for (uint64_t w = a / 64; w < last; ++w) {
        uint64_t bits = words_[w];
        while (bits != 0) {
            const uint64_t r = w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
            bits &= bits - 1;
            if (r >= b) return;
            if (r >= a) visit(r);
        }
    }
}

}  // namespace csv_core
