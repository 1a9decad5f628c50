#include "csv_core/mask.hpp"

#include <algorithm>

namespace csv_core {

RowMask::RowMask(uint64_t rows) : words_((rows + 63) / 64, 0), len_(rows) {}

RowMask RowMask::full(uint64_t rows) {
    RowMask mask(rows);
    std::fill(mask.words_.begin(), mask.words_.end(), ~uint64_t{0});
    if (rows % 64 != 0) mask.words_.back() = (uint64_t{1} << (rows % 64)) - 1;
    mask.index();
    return mask;
}

void RowMask::index() {
    ranks_.resize(words_.size());
    uint64_t sum = 0;
    for (size_t w = 0; w < words_.size(); ++w) {
        ranks_[w] = static_cast<uint32_t>(sum);
        sum += static_cast<uint64_t>(__builtin_popcountll(words_[w]));
    }
}

uint64_t RowMask::rank(uint64_t r) const {
    if (words_.empty()) return 0;
    const uint64_t w = r >> 6;
    if (ranks_.size() != words_.size()) {
        // Not indexed since the last change: count the slow way rather than read a stale table.
        uint64_t total = 0;
        const uint64_t whole = std::min<uint64_t>(w, words_.size());
        for (uint64_t i = 0; i < whole; ++i)
            total += static_cast<uint64_t>(__builtin_popcountll(words_[i]));
        if (w < words_.size()) {
            total += static_cast<uint64_t>(
                __builtin_popcountll(words_[w] & ((uint64_t{1} << (r & 63)) - 1)));
        }
        return total;
    }
    if (w >= words_.size()) {
        return ranks_.back() + static_cast<uint64_t>(__builtin_popcountll(words_.back()));
    }
    const uint64_t below = words_[w] & ((uint64_t{1} << (r & 63)) - 1);
    return ranks_[w] + static_cast<uint64_t>(__builtin_popcountll(below));
}

std::optional<uint64_t> RowMask::select(uint64_t k) const {
    if (k >= count()) return std::nullopt;
    if (ranks_.size() != words_.size()) {
        std::optional<uint64_t> found;
        uint64_t seen = 0;
        ones(0, len_, [&](uint64_t r) {
            if (seen++ == k && !found) found = r;
        });
        return found;
    }
    // The last word whose rank is at most k holds the k-th set bit.
    const auto after = std::upper_bound(ranks_.begin(), ranks_.end(), k);
    const auto w = static_cast<uint64_t>(after - ranks_.begin()) - 1;
    uint64_t bits = words_[w];
    for (uint64_t skip = k - ranks_[w]; skip > 0; --skip) bits &= bits - 1;
    return w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
}

std::optional<uint64_t> RowMask::next_one(uint64_t from) const {
    uint64_t w = from >> 6;
    if (w >= words_.size()) return std::nullopt;
    uint64_t bits = words_[w] & (~uint64_t{0} << (from & 63));
    while (bits == 0) {
        if (++w == words_.size()) return std::nullopt;
        bits = words_[w];
    }
    return w * 64 + static_cast<uint64_t>(__builtin_ctzll(bits));
}

bool RowMask::is_subset_of(const RowMask& other) const {
    for (size_t w = 0; w < words_.size(); ++w) {
        const uint64_t theirs = w < other.words_.size() ? other.words_[w] : 0;
        if ((words_[w] & ~theirs) != 0) return false;
    }
    return true;
}

void RowMask::scan_ranges(uint64_t a, uint64_t b,
                          FunctionRef<void(uint64_t, uint64_t)> visit) const {
    if (a >= b) return;
    const uint64_t n = count_in(a, b);
    if (n == 0) return;
    if (n * 64 >= b - a) {
        visit(a, b);
        return;
    }
    bool open = false;
    uint64_t start = 0, end = 0;
    ones(a, b, [&](uint64_t r) {
        if (open && r - end <= 63) {
            end = r + 1;
            return;
        }
        if (open) visit(start, end);
        open = true;
        start = r;
        end = r + 1;
    });
    if (open) visit(start, end);
}

void RowMask::scan_batches(const TableSource& source, uint64_t a, uint64_t b, size_t column,
                           FunctionRef<void(uint64_t, std::string_view)> visit) const {
    scan_ranges(a, b, [&](uint64_t start, uint64_t end) {
        source.scan(start, end, column, nullptr, [&](const Batch& batch) {
            for (size_t i = 0; i < batch.row_count(); ++i) {
                const uint64_t row = batch.row_id(i);
                if (get(row)) visit(row, batch.cell(i, 0));
            }
            return false;
        });
    });
}

}  // namespace csv_core
