// The numeric sort: sample, splitters, deal, sort buckets, concatenate.

#include <algorithm>

#include "sort_internals.hpp"

namespace csv_core::sort {
namespace {

// What one slice of the deal produces: its keyed entries with their buckets, and its keyless rows.
struct NumberSlice {
    std::vector<uint32_t> buckets;
    std::vector<NumberEntry> entries;
    std::vector<uint64_t> rest;
    // The entries grouped by bucket, so that the merge copies runs rather than single entries.
    std::vector<NumberEntry> grouped;
    std::vector<uint32_t> starts;

    void clear() {
        buckets.clear();
        entries.clear();
        rest.clear();
    }
};

struct IntegerKey {
    std::optional<uint64_t> operator()(std::string_view cell) const { return integer_key(cell); }
};
struct FloatKey {
    std::optional<uint64_t> operator()(std::string_view cell) const { return float_key(cell); }
};
struct FrenchFloatKey {
    std::optional<uint64_t> operator()(std::string_view cell) const {
        return french_float_key(cell);
    }
};
template <CellReading reading>
struct DateKey {
    std::optional<uint64_t> operator()(std::string_view cell) const {
        return date_key(cell, reading);
    }
};

template <class KeyOf>
class NumberSort {
  public:
    explicit NumberSort(const SortInput& in) : in_(in), flip_(in.ascending ? 0 : ~uint64_t{0}) {}

    std::optional<std::vector<uint64_t>> run() {
        if (!choose_splitters()) return std::nullopt;
        if (!deal()) return std::nullopt;
        std::vector<Contiguous<NumberEntry>> sorted(buckets_.size());
        if (!sort_buckets(sorted)) return std::nullopt;
        if (in_.job.cancelled()) return std::nullopt;
        return concatenate(sorted);
    }

  private:
    // Samples the stored keys and takes every (sample size / bucket count)-th as a splitter.
    bool choose_splitters() {
        std::vector<uint64_t> sample;
        const bool sampled =
            sample_cells(in_.job, in_.source, in_.rows, in_.column, in_.mask,
                         in_.config.sample_size, [&](uint64_t, std::string_view cell) {
                             if (const auto key = KeyOf{}(cell)) sample.push_back(*key ^ flip_);
                         });
        if (!sampled) return false;
        std::sort(sample.begin(), sample.end());
        splitters_ = pick_splitters(sample, clamp_buckets(in_.config.bucket_count));
        table_ = SplitterTable(splitters_);
        buckets_.resize(splitters_.size() + 1);
        return true;
    }

    // One sweep over the table; slices fill local lists that the merge appends in slice order,
    // so each bucket receives its rows in ascending order.
    bool deal() {
        const auto slice = [&](const TableSource& table, uint64_t a, uint64_t b) {
            std::unique_ptr<NumberSlice> part = pool_.take();
            part->clear();
            const auto take = [&](uint64_t row, std::optional<uint64_t> key) {
                if (!key) {
                    part->rest.push_back(row);
                    return;
                }
                const uint64_t stored = *key ^ flip_;
                part->buckets.push_back(bucket_of(stored));
                part->entries.push_back({stored, row});
            };
            if (!scan_numbers(table, a, b, take)) {
                scan_column(table, a, b, in_.column, in_.mask,
                            [&](uint64_t row, std::string_view cell) { take(row, KeyOf{}(cell)); });
            }
            group_by_list(part->buckets, part->entries, buckets_.size(), part->grouped,
                          part->starts);
            return part;
        };
        const auto merge = [&](std::unique_ptr<NumberSlice> part) {
            const std::span<const NumberEntry> grouped = part->grouped;
            for (size_t b = 0; b < buckets_.size(); ++b) {
                const uint32_t from = part->starts[b], to = part->starts[b + 1];
                if (from != to) refused_ |= !buckets_[b].append(grouped.subspan(from, to - from));
            }
            rest_.insert(rest_.end(), part->rest.begin(), part->rest.end());
            pool_.give(std::move(part));
        };
        const bool swept = sweep<std::unique_ptr<NumberSlice>>(in_.job, in_.source, in_.rows,
                                                               in_.config.slice_rows, in_.workers,
                                                               in_.mask, slice, merge, 0.0, 0.85);
        pool_.clear();
        return swept && !refused_;
    }

    // The slice's keys from the numbers a source holds, when it offers them for the column: the
    // same keys as from their text, without writing and parsing it.
    template <class Take>
    bool scan_numbers(const TableSource& table, uint64_t a, uint64_t b, const Take& take) {
        if constexpr (!std::is_same_v<KeyOf, FloatKey>) {
            return false;
        } else {
            return table.scan_numbers(a, b, in_.column, [&](uint64_t row, const double* value) {
                if (in_.mask != nullptr && !in_.mask->get(row)) return;
                const std::optional<uint64_t> key = value ? float_key_of(*value) : std::nullopt;
                take(row, key);
            });
        }
    }

    // Number of splitters <= key.
    uint32_t bucket_of(uint64_t key) const {
        const auto [first, last] = table_.range(key);
        return first +
               static_cast<uint32_t>(count_at_most(splitters_.data() + first, last - first, key));
    }

    // Buckets made contiguous and sorted by the workers, one bucket at a time.
    bool sort_buckets(std::vector<Contiguous<NumberEntry>>& sorted) {
        Pool<AnonMap> scratch;
        return each(
            in_.job, buckets_.size(), in_.workers,
            [&](size_t b) {
                std::optional<Contiguous<NumberEntry>> bucket =
                    make_contiguous(std::span<Entries<NumberEntry>>(&buckets_[b], 1));
                if (!bucket) return false;
                std::unique_ptr<AnonMap> space = scratch.take();
                const bool ok = sort_number_bucket(bucket->entries, *space);
                scratch.give(std::move(space));
                sorted[b] = std::move(*bucket);
                return ok;
            },
            0.85, 0.98);
    }

    // Rows of bucket 0, 1, ... then the keyless rows; each bucket's map goes once copied.
    std::vector<uint64_t> concatenate(std::vector<Contiguous<NumberEntry>>& sorted) {
        uint64_t total = rest_.size();
        for (const auto& bucket : sorted) total += bucket.entries.size();
        std::vector<uint64_t> order;
        order.reserve(total);
        for (auto& bucket : sorted) {
            for (const NumberEntry& e : bucket.entries) order.push_back(e.row);
            bucket = {};
        }
        order.insert(order.end(), rest_.begin(), rest_.end());
        return order;
    }

    const SortInput& in_;
    const uint64_t flip_;
    std::vector<uint64_t> splitters_;
    SplitterTable table_;
    std::vector<Entries<NumberEntry>> buckets_;
    std::vector<uint64_t> rest_;
    Pool<NumberSlice> pool_;
    bool refused_ = false;
};

}  // namespace

std::optional<std::vector<uint64_t>> sort_numbers(const SortInput& in, NumberKeys keys) {
    switch (keys) {
        case NumberKeys::kInteger:
            return NumberSort<IntegerKey>(in).run();
        case NumberKeys::kFrenchFloat:
            return NumberSort<FrenchFloatKey>(in).run();
        case NumberKeys::kIsoDate:
            return NumberSort<DateKey<CellReading::kIntl>>(in).run();
        case NumberKeys::kFrenchDate:
            return NumberSort<DateKey<CellReading::kFr>>(in).run();
        case NumberKeys::kFloat:
            break;
    }
    return NumberSort<FloatKey>(in).run();
}

}  // namespace csv_core::sort
