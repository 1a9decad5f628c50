#include "shown.hpp"

#include <algorithm>

namespace tarnix_tables {

uint64_t Shown::length() const {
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

Order ComposedOrderCache::filtered(const Order& order, const Mask& mask) {
    std::lock_guard lock(mutex_);
    if (filtered_ && order_ == order && mask_ == mask) return filtered_;
    auto list = std::make_shared<std::vector<uint64_t>>();
    list->reserve(std::min<uint64_t>(order->size(), mask->count()));
    for (const uint64_t row : *order) {
        if (mask->get(row)) list->push_back(row);
    }
    order_ = order;
    mask_ = mask;
    filtered_ = std::move(list);
    return filtered_;
}

Shown compose(const Mask& filter, const Order& sort_order, const Mask& sort_mask,
              uint64_t row_count, ComposedOrderCache& cache) {
    Shown shown;
    if (!sort_order) {
        if (filter) {
            shown.kind = ShownKind::Filtered;
            shown.mask = filter;
        } else {
            shown.rows = row_count;
        }
        return shown;
    }
    const bool sorted_all = !sort_mask;
    const bool filtered = static_cast<bool>(filter);
    if (sorted_all && !filtered) {
        shown.kind = ShownKind::Ordered;
        shown.order = sort_order;
    } else if (!filtered) {
        shown.rows = row_count;  // the order covers an old filter's rows only
    } else if (filter == sort_mask) {
        shown.kind = ShownKind::Ordered;
        shown.order = sort_order;
    } else if (!sorted_all && !filter->is_subset_of(*sort_mask)) {
        shown.kind = ShownKind::Filtered;  // the order cannot place rows outside its own mask
        shown.mask = filter;
    } else {
        shown.kind = ShownKind::Ordered;
        shown.order = cache.filtered(sort_order, filter);
    }
    return shown;
}

}  // namespace tarnix_tables
