#pragma once
// Makes the system seem to refuse anonymous maps: while a MapLimit lives, AnonMap grants `maps`
// more maps or growths and refuses every later one. Restores the unlimited gate however the test
// ends. One at a time.

#include <atomic>
#include <cstdint>

#include "anon_map.hpp"

namespace csv_core::testing {

class MapLimit {
  public:
    explicit MapLimit(int64_t maps) {
        budget().store(maps, std::memory_order_relaxed);
        set_map_gate(&take_one);
    }
    ~MapLimit() { set_map_gate(nullptr); }
    MapLimit(const MapLimit&) = delete;
    MapLimit& operator=(const MapLimit&) = delete;

  private:
    static std::atomic<int64_t>& budget() {
        static std::atomic<int64_t> left{0};
        return left;
    }
    // Maps are asked for from many worker threads at once: each takes one from the budget.
    static bool take_one() {
        int64_t left = budget().load(std::memory_order_relaxed);
        while (left > 0) {
            if (budget().compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace csv_core::testing
