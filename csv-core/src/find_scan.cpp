// Needle and row scanner of a find.

#include <algorithm>
#include <cstring>

#include "block_filter.hpp"
#include "csv_core/find.hpp"
#include "csv_core/fold.hpp"

namespace csv_core::find {

// The needle is stored folded, so cells are compared after the same fold.
std::optional<Needle> Needle::make(std::string_view text) {
    std::string folded = fold::fold(text);
    if (folded.empty()) return std::nullopt;
    return Needle(std::move(folded));
}

bool Needle::matches(std::string_view cell, std::string& scratch) const {
    // If even the longest folded form of the cell is shorter than the needle, the cell cannot
    // contain it and no fold is done.
    if (fold::max_folded_length(cell.size()) < size()) return false;
    // Only ever grown, so the buffer is not cleared for every cell.
    const size_t room = fold::folded_capacity(cell.size());
    // The buffer grows to at least double its size, so a run of growing cells resizes only a few
    // times.
    if (scratch.size() < room) scratch.resize(std::max(room, 2 * scratch.size()));
    const size_t len = fold::fold_to(reinterpret_cast<const uint8_t*>(cell.data()), cell.size(),
                                     reinterpret_cast<uint8_t*>(scratch.data()));
    return finder_.in(std::string_view(scratch.data(), len));
}

// True when every byte of the folded needle appears in `alphabet`.
bool Needle::fits(std::string_view alphabet) const {
    return text().find_first_not_of(alphabet) == std::string::npos;
}

// Removes every occurrence of `byte` from the needle text.
Needle Needle::without(uint8_t byte) const {
    std::string kept = text();
    kept.erase(std::remove(kept.begin(), kept.end(), static_cast<char>(byte)), kept.end());
    return Needle(std::move(kept));
}

Scanner::Scanner(Needle needle) : filter_(std::make_unique<BlockFilter>(std::move(needle))) {}
Scanner::~Scanner() = default;
Scanner::Scanner(Scanner&&) noexcept = default;
Scanner& Scanner::operator=(Scanner&&) noexcept = default;

const Needle& Scanner::needle() const {
    return filter_->needle();
}

// Stops at the first matching cell of the row.
bool Scanner::row_matches(const Batch& batch, size_t row) {
    const Needle& needle = filter_->needle();
    for (size_t c = 0; c < batch.columns; ++c) {
        if (needle.matches(batch.cell(row, c), scratch_)) return true;
    }
    return false;
}

void Scanner::scan(const TableSource& source, uint64_t start, uint64_t end,
                   std::optional<size_t> column, std::vector<uint64_t>& out) {
    // Records where this call's rows begin in `out`, so the sort below touches only the rows this
    // call added.
    const size_t first = out.size();
    const Prefilter prefilter(*filter_);
    const auto visit = [&](const Batch& batch) {
        for (size_t r = 0; r < batch.row_count(); ++r) {
            if (row_matches(batch, r)) out.push_back(batch.row_id(r));
        }
        return false;
    };
    // With a column set, only that column is searched.
    if (column) {
        source.scan(start, end, column, &prefilter, visit);
    } else {
        // Columns whose text cannot hold the needle (numbers, for a word) need not be written.
        const Needle& needle = filter_->needle();
        const auto need = [&needle](std::string_view alphabet) { return needle.fits(alphabet); };
        source.scan_for(start, end, need, &prefilter, visit);
    }
    // Sources deliver rows in order; keep the promise even for one that does not.
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(first);
    if (!std::is_sorted(from, out.end())) std::sort(from, out.end());
}

}  // namespace csv_core::find
