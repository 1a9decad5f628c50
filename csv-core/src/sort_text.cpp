// The text sort: sample and keys, deal, sort buckets, refine tie runs 16 bytes at a time (or by
// whole texts once few remain), concatenate.

#include <algorithm>

#include "csv_core/fold.hpp"
#include "sort_internals.hpp"

namespace csv_core::sort {
namespace {

// One slice's output while dealing, and the fold buffer every slice of every pass reuses.
struct TextSlice {
    std::vector<uint32_t> lists;  // bucket * 3 + stored class
    std::vector<TextEntry> entries;
    std::vector<uint64_t> rest;
    std::vector<uint8_t> buffer;
    // The entries grouped by list, so that the merge copies runs rather than single entries.
    std::vector<TextEntry> grouped;
    std::vector<uint32_t> starts;

    void clear() {
        lists.clear();
        entries.clear();
        rest.clear();
    }
    // The folded cell, valid until the next call.
    std::string_view fold(std::string_view cell) {
        const size_t room = fold::folded_capacity(cell.size());
        if (buffer.size() < room) buffer.resize(room);
        const size_t len = fold::fold_to(reinterpret_cast<const uint8_t*>(cell.data()), cell.size(),
                                         buffer.data());
        return {reinterpret_cast<const char*>(buffer.data()), len};
    }
};

// A sorted bucket: its entries by stored class (0, 1, 2 one after the other) and its tie runs.
struct TextBucket {
    Contiguous<TextEntry> data;
    uint32_t end0 = 0;  // end of the class-0 entries
    uint32_t end1 = 0;  // end of the class-1 entries
    std::vector<TieRun> runs;

    uint8_t stored_class(uint64_t i) const { return i < end0 ? 0 : (i < end1 ? 1 : 2); }
};

uint64_t row_of(const TextEntry& e) {
    return e.w2 & kRowMask;
}

class TextSort {
  public:
    explicit TextSort(const SortInput& in) : in_(in) {}

    std::optional<std::vector<uint64_t>> run() {
        if (!build_keys()) return std::nullopt;
        if (!deal()) return std::nullopt;
        if (!sort_buckets()) return std::nullopt;
        if (!refine()) return std::nullopt;
        pool_.clear();
        if (in_.job.cancelled()) return std::nullopt;
        return concatenate();
    }

  private:
    // Folds the sampled cells; prefix and splitters come from the non-empty ones.
    bool build_keys() {
        std::vector<std::string> samples;
        const bool sampled =
            sample_cells(in_.job, in_.source, in_.rows, in_.column, in_.mask,
                         in_.config.sample_size, [&](uint64_t, std::string_view cell) {
                             std::string folded = fold::fold(cell);
                             if (!folded.empty()) samples.push_back(std::move(folded));
                         });
        if (!sampled) return false;
        keys_ = TextKeys::build(std::move(samples), clamp_buckets(in_.config.bucket_count),
                                !in_.ascending);
        buckets_.resize(keys_.splitters.size() + 1);
        lists_.resize(3 * buckets_.size());
        return true;
    }

    // One sweep folding every cell; empty folded texts go to the rest list.
    bool deal() {
        const auto slice = [&](const TableSource& table, uint64_t a, uint64_t b) {
            std::unique_ptr<TextSlice> part = pool_.take();
            part->clear();
            scan_column(table, a, b, in_.column, in_.mask,
                        [&](uint64_t row, std::string_view cell) {
                            const std::string_view folded = part->fold(cell);
                            if (folded.empty()) {
                                part->rest.push_back(row);
                                return;
                            }
                            const uint8_t cls = keys_.prefix_class(folded);
                            const TextEntry e = keys_.entry(folded, cls, 0, row);
                            const uint8_t stored = keys_.stored_class(cls);
                            const size_t bucket = keys_.bucket_of(stored, e.w0, e.w1);
                            part->lists.push_back(static_cast<uint32_t>(3 * bucket + stored));
                            part->entries.push_back(e);
                        });
            group_by_list(part->lists, part->entries, lists_.size(), part->grouped, part->starts);
            return part;
        };
        const auto merge = [&](std::unique_ptr<TextSlice> part) {
            const std::span<const TextEntry> grouped = part->grouped;
            for (size_t l = 0; l < lists_.size(); ++l) {
                const uint32_t from = part->starts[l], to = part->starts[l + 1];
                if (from != to) refused_ |= !lists_[l].append(grouped.subspan(from, to - from));
            }
            rest_.insert(rest_.end(), part->rest.begin(), part->rest.end());
            pool_.give(std::move(part));
        };
        const bool swept =
            sweep<std::unique_ptr<TextSlice>>(in_.job, in_.source, in_.rows, in_.config.slice_rows,
                                              in_.workers, in_.mask, slice, merge, 0.0, 0.6);
        return swept && !refused_;
    }

    // Each bucket made one array (class 0, 1, 2 in turn), each class sorted, tie runs noted.
    bool sort_buckets() {
        Pool<AnonMap> scratch;
        return each(
            in_.job, buckets_.size(), in_.workers,
            [&](size_t b) {
                TextBucket& bucket = buckets_[b];
                const std::span<Entries<TextEntry>> lists(&lists_[3 * b], 3);
                bucket.end0 = static_cast<uint32_t>(lists[0].size());
                bucket.end1 = static_cast<uint32_t>(bucket.end0 + lists[1].size());
                std::optional<Contiguous<TextEntry>> joined = make_contiguous(lists);
                if (!joined) return false;
                bucket.data = std::move(*joined);
                const std::span<TextEntry> all = bucket.data.entries;
                const uint32_t bounds[4] = {0, bucket.end0, bucket.end1,
                                            static_cast<uint32_t>(all.size())};
                std::unique_ptr<AnonMap> space = scratch.take();
                bool ok = true;
                for (size_t c = 0; c < 3 && ok; ++c) {
                    const auto part = all.subspan(bounds[c], bounds[c + 1] - bounds[c]);
                    ok = sort_text_entries(part, *space);
                    if (ok) find_tie_runs(part, bounds[c], keys_.continues_mark(), bucket.runs);
                }
                scratch.give(std::move(space));
                return ok;
            },
            0.6, 0.7);
    }

    // Passes over the rows of tie runs: 16 more key bytes while many remain, then whole texts.
    bool refine() {
        double p = 0.7;
        uint64_t depth = 0;
        while (true) {
            uint64_t tied = 0;
            for (const TextBucket& bucket : buckets_) {
                for (const TieRun& run : bucket.runs) tied += run.length;
            }
            if (tied == 0) return true;
            if (in_.job.cancelled()) return false;
            ++depth;
            const double q = p + (0.98 - p) * 0.5;
            const TieIndex ties = index_ties(tied);
            if (tied <= in_.config.tie_limit) return settle_by_texts(ties, p, q);
            if (!load_keys(ties, depth, p, q) || !resort_runs(q)) return false;
            p = q;
        }
    }

    // The rows of all tie runs as a mask, and where each row's entry lies (bucket << 32 | index),
    // by the row's rank in the mask.
    struct TieIndex {
        RowMask mask;
        std::vector<uint64_t> where;
    };

    TieIndex index_ties(uint64_t tied) const {
        TieIndex ties{RowMask(in_.rows), std::vector<uint64_t>(tied)};
        const auto each_tied = [&](auto&& visit) {
            for (size_t b = 0; b < buckets_.size(); ++b) {
                const std::span<TextEntry> entries = buckets_[b].data.entries;
                for (const TieRun& run : buckets_[b].runs) {
                    for (uint64_t i = run.start; i < uint64_t{run.start} + run.length; ++i)
                        visit(b, i, row_of(entries[i]));
                }
            }
        };
        each_tied([&](size_t, uint64_t, uint64_t row) { ties.mask.set(row); });
        ties.mask.index();
        each_tied([&](size_t b, uint64_t i, uint64_t row) {
            ties.where[ties.mask.rank(row)] = (uint64_t{b} << 32) | i;
        });
        return ties;
    }

    // Sweeps the tied rows (slices skipped by the job's mask) and calls visit(part, row, folded).
    template <class Visit>
    bool sweep_ties(const TieIndex& ties, double from, double to, Visit&& visit) {
        const auto slice = [&](const TableSource& table, uint64_t a, uint64_t b) {
            std::unique_ptr<TextSlice> part = pool_.take();
            ties.mask.scan_batches(
                table, a, b, in_.column,
                [&](uint64_t row, std::string_view cell) { visit(row, part->fold(cell)); });
            return part;
        };
        const auto merge = [&](std::unique_ptr<TextSlice> part) { pool_.give(std::move(part)); };
        return sweep<std::unique_ptr<TextSlice>>(in_.job, in_.source, in_.rows,
                                                 in_.config.slice_rows, in_.workers, in_.mask,
                                                 slice, merge, from, to);
    }

    // Gives every tied entry the key bytes of its text at `depth`. Each row has its own entry, so
    // the slices write to disjoint entries.
    bool load_keys(const TieIndex& ties, uint64_t depth, double from, double to) {
        return sweep_ties(ties, from, to, [&](uint64_t row, std::string_view folded) {
            const uint64_t at = ties.where[ties.mask.rank(row)];
            TextBucket& bucket = buckets_[at >> 32];
            const uint64_t i = at & 0xFFFFFFFF;
            const uint8_t stored = bucket.stored_class(i);
            const auto cls = static_cast<uint8_t>(keys_.descending ? 2 - stored : stored);
            bucket.data.entries[i] = keys_.entry(folded, cls, depth, row);
        });
    }

    // Sorts each tie run by its new keys and keeps the runs still tied inside it.
    bool resort_runs(double at) {
        Pool<AnonMap> scratch;
        return each(
            in_.job, buckets_.size(), in_.workers,
            [&](size_t b) {
                TextBucket& bucket = buckets_[b];
                std::vector<TieRun> next;
                std::unique_ptr<AnonMap> space = scratch.take();
                bool ok = true;
                for (const TieRun& run : bucket.runs) {
                    const auto part = bucket.data.entries.subspan(run.start, run.length);
                    ok = sort_text_entries(part, *space);
                    if (!ok) break;
                    find_tie_runs(part, run.start, keys_.continues_mark(), next);
                }
                scratch.give(std::move(space));
                bucket.runs = std::move(next);
                return ok;
            },
            at, at);
    }

    // Orders each tie run by the whole folded texts of its rows, equal texts by ascending row.
    bool settle_by_texts(const TieIndex& ties, double from, double to) {
        std::vector<std::string> texts(ties.where.size());
        const bool swept = sweep_ties(ties, from, to, [&](uint64_t row, std::string_view folded) {
            texts[ties.mask.rank(row)].assign(folded);
        });
        if (!swept) return false;
        const bool descending = keys_.descending;
        for (TextBucket& bucket : buckets_) {
            for (const TieRun& run : bucket.runs) {
                const auto part = bucket.data.entries.subspan(run.start, run.length);
                std::sort(part.begin(), part.end(), [&](const TextEntry& a, const TextEntry& b) {
                    const uint64_t ra = row_of(a), rb = row_of(b);
                    int c = texts[ties.mask.rank(ra)].compare(texts[ties.mask.rank(rb)]);
                    if (descending) c = -c;
                    return c != 0 ? c < 0 : ra < rb;
                });
            }
            bucket.runs.clear();
        }
        return true;
    }

    // Rows of bucket 0, 1, ... in entry order, then the rest; each bucket's map goes once
    // copied.
    std::vector<uint64_t> concatenate() {
        uint64_t total = rest_.size();
        for (const TextBucket& bucket : buckets_) total += bucket.data.entries.size();
        std::vector<uint64_t> order;
        order.reserve(total);
        for (TextBucket& bucket : buckets_) {
            for (const TextEntry& e : bucket.data.entries) order.push_back(row_of(e));
            bucket.data = {};
        }
        order.insert(order.end(), rest_.begin(), rest_.end());
        return order;
    }

    const SortInput& in_;
    TextKeys keys_;
    std::vector<Entries<TextEntry>> lists_;  // bucket * 3 + stored class, while dealing
    std::vector<TextBucket> buckets_;
    std::vector<uint64_t> rest_;
    Pool<TextSlice> pool_;
    bool refused_ = false;
};

}  // namespace

std::optional<std::vector<uint64_t>> sort_texts(const SortInput& in) {
    return TextSort(in).run();
}

}  // namespace csv_core::sort
