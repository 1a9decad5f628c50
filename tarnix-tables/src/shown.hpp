#pragma once
// The shown view: which source row sits at each display position once the applied sort order and
// filter mask are combined.

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "csv_core/mask.hpp"
#include "csv_core/sort.hpp"

namespace tarnix_tables {

using Order = std::shared_ptr<const std::vector<uint64_t>>;
using Mask = std::shared_ptr<const csv_core::RowMask>;
// For each source row, its place in a sort's order (csv_core::sort::kNotSorted when left out).
using Places = std::shared_ptr<const csv_core::sort::SortJob::Places>;

// What the shown view is: every row in file order, the set rows of a filter mask in file order,
// or an explicit order of rows (a sort, possibly narrowed by a filter).
enum class ShownKind : int32_t { FileOrder = 0, Filtered = 1, Ordered = 2 };

// The rows shown, of one kind; only the member of that kind is set.
struct Shown {
    ShownKind kind = ShownKind::FileOrder;
    uint64_t rows = 0;  // FileOrder: the row count
    Mask mask;          // Filtered
    Order order;        // Ordered
    // Ordered, optional: the places of the rows in the sort's own order, and when `order` is that
    // order narrowed by a filter, which of its places remain. Without places, position_of walks
    // the order.
    Places places;
    Mask kept;

    uint64_t length() const;
    std::optional<uint64_t> row_at(uint64_t position) const;
    std::optional<uint64_t> position_of(uint64_t row) const;
    // Source rows at positions [start, min(end, length)), in display order.
    std::vector<uint64_t> rows_at(uint64_t start, uint64_t end) const;

  private:
    // position_of for an Ordered view with places.
    std::optional<uint64_t> place_of(uint64_t row) const;
};

// An order narrowed by a mask: the entries whose row is set in the mask, in order, and the places
// of the order they came from.
struct NarrowedOrder {
    Order order;
    Mask kept;
};

// Remembers the last two orders narrowed by a mask, keyed by the identities of both: the one
// shown and the one a finishing job is about to show. Either can be built on a background thread
// so that the thread asking for the view does not walk the whole order.
class ComposedOrderCache {
  public:
    // The narrowed order for (order, mask): the kept one, waiting for it when it is being built,
    // else built here.
    NarrowedOrder filtered(const Order& order, const Mask& mask);
    // True when the narrowed order for (order, mask) is ready; otherwise starts building it on a
    // background thread (once) and returns false.
    bool prepare(const Order& order, const Mask& mask);

  private:
    struct Entry {
        Order order;
        Mask mask;
        std::shared_future<NarrowedOrder> narrowed;
    };
    // The entry for (order, mask), moved to the front, or null. Under mutex_.
    Entry* find(const Order& order, const Mask& mask);
    void remember(Entry entry);

    std::mutex mutex_;
    std::vector<Entry> entries_;  // most recent first, at most two
};

// Whether compose() shows `sort_order` narrowed by `filter`: the one case that needs a new order.
bool narrows(const Mask& filter, const Order& sort_order, const Mask& sort_mask);

// Combines the applied filter mask `filter`, the applied sort's order, its places and the mask the
// sort was started with, and the row count, into the shown view.
Shown compose(const Mask& filter, const Order& sort_order, const Places& sort_places,
              const Mask& sort_mask, uint64_t row_count, ComposedOrderCache& cache);

}  // namespace tarnix_tables
