#pragma once
// The shown view: which source row sits at each display position once the applied sort order and
// filter mask are combined.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "csv_core/mask.hpp"

namespace tarnix_tables {

using Order = std::shared_ptr<const std::vector<uint64_t>>;
using Mask = std::shared_ptr<const csv_core::RowMask>;

// What the shown view is: every row in file order, the set rows of a filter mask in file order,
// or an explicit order of rows (a sort, possibly narrowed by a filter).
enum class ShownKind : int32_t { FileOrder = 0, Filtered = 1, Ordered = 2 };

// The rows shown, of one kind; only the member of that kind is set.
struct Shown {
    ShownKind kind = ShownKind::FileOrder;
    uint64_t rows = 0;  // FileOrder: the row count
    Mask mask;          // Filtered
    Order order;        // Ordered

    uint64_t length() const;
    std::optional<uint64_t> row_at(uint64_t position) const;
    std::optional<uint64_t> position_of(uint64_t row) const;
    // Source rows at positions [start, min(end, length)), in display order.
    std::vector<uint64_t> rows_at(uint64_t start, uint64_t end) const;
};

// Remembers the last order filtered by a mask, keyed by the identities of both.
class ComposedOrderCache {
  public:
    // The entries of `order` whose row is set in `mask`, in order; built once per (order, mask).
    Order filtered(const Order& order, const Mask& mask);

  private:
    std::mutex mutex_;
    Order order_;
    Mask mask_;
    Order filtered_;
};

// Combines the applied filter mask `filter`, the applied sort's order and the mask the sort was
// started with, and the row count, into the shown view.
Shown compose(const Mask& filter, const Order& sort_order, const Mask& sort_mask,
              uint64_t row_count, ComposedOrderCache& cache);

}  // namespace tarnix_tables
