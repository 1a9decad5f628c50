#include "shown.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "csv_core/check.hpp"
#include "csv_core/job.hpp"

namespace tarnix_tables {
namespace {

// The entries of `order` whose row is set in `mask`, and which places of `order` they held.
NarrowedOrder narrow(const std::vector<uint64_t>& order, const csv_core::RowMask& mask) {
    auto list = std::make_shared<std::vector<uint64_t>>();
    list->reserve(std::min<uint64_t>(order.size(), mask.count()));
    auto kept = std::make_shared<csv_core::RowMask>(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (mask.get(order[i])) {
            list->push_back(order[i]);
            kept->set(i);
        }
    }
    kept->index();
    // A position of the narrowed order is the rank of its place among the kept ones.
    TARNIX_ASSERT(kept->count() == list->size());
    return {std::move(list), std::move(kept)};
}

std::shared_future<NarrowedOrder> ready_future(NarrowedOrder value) {
    std::promise<NarrowedOrder> promise;
    promise.set_value(std::move(value));
    return promise.get_future().share();
}

}  // namespace

uint64_t Shown::length() const {
    // Only the member of the view's kind is set, and that one always is.
    TARNIX_ASSERT(kind != ShownKind::Filtered || mask != nullptr);
    TARNIX_ASSERT(kind != ShownKind::Ordered || order != nullptr);
    switch (kind) {
        case ShownKind::Filtered:
            return mask->count();
        case ShownKind::Ordered:
            return order->size();
        case ShownKind::FileOrder:
            break;
    }
    return rows;
}

std::optional<uint64_t> Shown::row_at(uint64_t position) const {
    if (position >= length()) return std::nullopt;
    switch (kind) {
        case ShownKind::Filtered:
            return mask->select(position);
        case ShownKind::Ordered:
            return (*order)[position];
        case ShownKind::FileOrder:
            break;
    }
    return position;
}

std::optional<uint64_t> Shown::position_of(uint64_t row) const {
    switch (kind) {
        case ShownKind::Filtered:
            if (!mask->get(row)) return std::nullopt;
            return mask->rank(row);
        case ShownKind::Ordered: {
            if (places) return place_of(row);
            const auto it = std::find(order->begin(), order->end(), row);
            if (it == order->end()) return std::nullopt;
            return static_cast<uint64_t>(it - order->begin());
        }
        case ShownKind::FileOrder:
            break;
    }
    if (row >= rows) return std::nullopt;
    return row;
}

std::optional<uint64_t> Shown::place_of(uint64_t row) const {
    if (row >= places->size()) return std::nullopt;
    const uint32_t place = (*places)[row];
    if (place == csv_core::sort::kNotSorted) return std::nullopt;
    if (!kept) return place;
    // The kept places are those of the order the places were taken from.
    TARNIX_ASSERT(place < kept->len());
    if (!kept->get(place)) return std::nullopt;
    return kept->rank(place);
}

std::vector<uint64_t> Shown::rows_at(uint64_t start, uint64_t end) const {
    end = std::min(end, length());
    std::vector<uint64_t> out;
    if (start >= end) return out;
    out.reserve(end - start);
    switch (kind) {
        case ShownKind::Filtered: {
            for (std::optional<uint64_t> r = mask->select(start); r && out.size() < end - start;
                 r = mask->next_one(*r + 1)) {
                out.push_back(*r);
            }
            return out;
        }
        case ShownKind::Ordered:
            out.assign(order->begin() + static_cast<std::ptrdiff_t>(start),
                       order->begin() + static_cast<std::ptrdiff_t>(end));
            return out;
        case ShownKind::FileOrder:
            break;
    }
    for (uint64_t p = start; p < end; ++p) out.push_back(p);
    return out;
}

ComposedOrderCache::Entry* ComposedOrderCache::find(const Order& order, const Mask& mask) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.order == order && e.mask == mask;
    });
    if (it == entries_.end()) return nullptr;
    std::rotate(entries_.begin(), it, it + 1);
    return &entries_.front();
}

void ComposedOrderCache::remember(Entry entry) {
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > 2) entries_.pop_back();
}

NarrowedOrder ComposedOrderCache::filtered(const Order& order, const Mask& mask) {
    std::shared_future<NarrowedOrder> kept;
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = find(order, mask)) kept = entry->narrowed;
    }
    if (kept.valid()) {
        try {
            return kept.get();
        } catch (...) {
            // A background build that failed is retried here.
        }
    }
    NarrowedOrder built = narrow(*order, *mask);
    std::lock_guard lock(mutex_);
    if (Entry* entry = find(order, mask)) {
        entry->narrowed = ready_future(built);
    } else {
        remember({order, mask, ready_future(built)});
    }
    return built;
}

bool ComposedOrderCache::prepare(const Order& order, const Mask& mask) {
    auto promise = std::make_shared<std::promise<NarrowedOrder>>();
    {
        std::lock_guard lock(mutex_);
        if (const Entry* entry = find(order, mask)) {
            return entry->narrowed.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }
        remember({order, mask, promise->get_future().share()});
    }
    // The thread holds the order and the mask, never this cache.
    auto build = [order, mask, promise] {
        try {
            promise->set_value(narrow(*order, *mask));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    if (csv_core::start_named_thread("table-narrow", build)) return false;
    build();
    return true;
}

bool narrows(const Mask& filter, const Order& sort_order, const Mask& sort_mask) {
    if (!sort_order || !filter || filter == sort_mask) return false;
    // A sort of another filter's rows cannot place rows outside them.
    return !sort_mask || filter->is_subset_of(*sort_mask);
}

Shown compose(const Mask& filter, const Order& sort_order, const Places& sort_places,
              const Mask& sort_mask, uint64_t row_count, ComposedOrderCache& cache) {
    Shown shown;
    if (narrows(filter, sort_order, sort_mask)) {
        const NarrowedOrder narrowed = cache.filtered(sort_order, filter);
        shown.kind = ShownKind::Ordered;
        shown.order = narrowed.order;
        if (sort_places) {
            shown.places = sort_places;
            shown.kept = narrowed.kept;
        }
    } else if (sort_order && filter == sort_mask) {
        // A sort of all rows with no filter, or of the filter applied now.
        shown.kind = ShownKind::Ordered;
        shown.order = sort_order;
        shown.places = sort_places;
    } else if (filter) {
        // No sort, or a sort of another filter's rows that this one reaches outside of.
        shown.kind = ShownKind::Filtered;
        shown.mask = filter;
    } else {
        // No sort, or one covering an old filter's rows only.
        shown.rows = row_count;
    }
    return shown;
}

}  // namespace tarnix_tables
