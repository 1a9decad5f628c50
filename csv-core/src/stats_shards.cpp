// The statistics job's shared tables of distinct values and its distinct-count estimator.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "csv_core/stats.hpp"

namespace csv_core::stats {
namespace {

constexpr uint64_t kFirstCapacity = 1024;
// Slots fetched ahead of the one being written: large tables miss the cache on nearly every
// access, and this hides most of the wait.
constexpr size_t kPrefetchAhead = 32;
// Tables from this size on ask for huge pages: one TLB entry then covers 2 MiB of slots.
constexpr size_t kHugePageBytes = size_t{2} << 20;

uint32_t saturating_add(uint32_t a, uint32_t b) {
    const uint32_t sum = a + b;
    return sum < a ? kMaxCount : sum;
}

// Hash 0 marks a free slot, so the value hashing to 0 is stored under 1.
uint64_t slot_key(uint64_t hash) {
    return hash == 0 ? 1 : hash;
}

}  // namespace

void HyperLogLog::merge(const HyperLogLog& other) {
    for (size_t i = 0; i < kRegisters; ++i)
        registers_[i] = std::max(registers_[i], other.registers_[i]);
}

double HyperLogLog::estimate() const {
    const double m = static_cast<double>(kRegisters);
    const double alpha = 0.7213 / (1.0 + 1.079 / m);
    double sum = 0;
    size_t zeros = 0;
    for (const uint8_t r : registers_) {
        sum += std::ldexp(1.0, -static_cast<int>(r));
        zeros += r == 0 ? 1 : 0;
    }
    const double raw = alpha * m * m / sum;
    if (raw <= 2.5 * m && zeros > 0) return m * std::log(m / static_cast<double>(zeros));
    return raw;
}

uint64_t max_shard_capacity(uint64_t exact_limit) {
    constexpr uint64_t kHighest = uint64_t{1} << 63;
    const uint64_t twice =
        exact_limit >= kHighest / 2 ? kHighest : std::max<uint64_t>(2 * exact_limit, 1);
    return std::max<uint64_t>(std::bit_ceil(twice) / kShardCount, kFirstCapacity);
}

bool Shard::add_locked(std::span<const Tally> tallies) {
    if (failed_) return false;
    const size_t n = tallies.size();
    for (size_t i = 0; i < n; ++i) {
        const Tally& t = tallies[i];
        estimator_.add(t.hash);
        if (capacity_ == 0 && !grow_locked()) {
            failed_ = true;
            return false;
        }
        auto* slots = static_cast<Slot*>(map_.data());
        const uint64_t mask = capacity_ - 1;
        if (i + kPrefetchAhead < n)
            __builtin_prefetch(&slots[slot_key(tallies[i + kPrefetchAhead].hash) & mask], 1);
        const uint64_t key = slot_key(t.hash);
        for (uint64_t s = key & mask;; s = (s + 1) & mask) {
            Slot& slot = slots[s];
            if (slot.hash == key) {
                slot.count = saturating_add(slot.count, t.count);
                slot.first_row = std::min(slot.first_row, t.first_row);
                break;
            }
            if (slot.hash != 0) continue;
            // A new value: dropped once the table may not grow any more.
            if (overflowed_) break;
            slot = Slot{key, t.first_row, t.count};
            ++used_;
            if (2 * used_ >= capacity_) {
                if (capacity_ >= max_capacity_) {
                    overflowed_ = true;
                } else if (!grow_locked()) {
                    failed_ = true;
                    return false;
                }
            }
            break;
        }
    }
    return true;
}

bool Shard::grow_locked() {
    const uint64_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
    sorting::AnonMap map = sorting::AnonMap::make(capacity * sizeof(Slot));
    if (!map) return false;
    if (map.size() >= kHugePageBytes) ::madvise(map.data(), map.size(), MADV_HUGEPAGE);
    // Fresh anonymous pages read as zeroes: every slot starts free.
    auto* to = static_cast<Slot*>(map.data());
    const uint64_t mask = capacity - 1;
    const std::span<const Slot> from = slots();
    for (size_t i = 0; i < from.size(); ++i) {
        if (i + kPrefetchAhead < from.size())
            __builtin_prefetch(&to[from[i + kPrefetchAhead].hash & mask], 1);
        const Slot& slot = from[i];
        if (slot.hash == 0) continue;
        uint64_t s = slot.hash & mask;
        while (to[s].hash != 0) s = (s + 1) & mask;
        to[s] = slot;
    }
    map_ = std::move(map);
    capacity_ = capacity;
    return true;
}

}  // namespace csv_core::stats
