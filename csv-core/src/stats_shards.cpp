// The statistics job's shared tables of distinct values and its distinct-count estimator.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "stats_shards.hpp"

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
    if (capacity_ == 0) {
        AnonMap map = AnonMap::make(kFirstCapacity * sizeof(Slot));
        if (!map) return false;
        map_ = std::move(map);
        capacity_ = kFirstCapacity;
        return true;
    }
    // The table doubles in place: the map grows (its new half reads as free slots) and the
    // entries are rehashed where they are, so only the final table's pages are ever zeroed.
    const uint64_t old_capacity = capacity_;
    const uint64_t capacity = 2 * old_capacity;
    if (!map_.grow(capacity * sizeof(Slot))) return false;
    if (map_.size() >= kHugePageBytes) ::madvise(map_.data(), map_.size(), MADV_HUGEPAGE);
    auto* slots = static_cast<Slot*>(map_.data());
    const uint64_t mask = capacity - 1;
    // Entries before the first free slot may have wrapped round from the end of the old table;
    // they are set aside, with every entry whose new probe would run past the end, and placed
    // once all the others are. Every other entry's new home is its old one or that plus the old
    // capacity: in the lower half its probe stops at the latest in its own (just freed) slot, so
    // no entry is placed among those not yet moved.
    std::vector<Slot> aside;
    uint64_t first_free = 0;
    for (; first_free < old_capacity && slots[first_free].hash != 0; ++first_free) {
        aside.push_back(slots[first_free]);
        slots[first_free] = Slot{};
    }
    for (uint64_t i = first_free + 1; i < old_capacity; ++i) {
        const Slot slot = slots[i];
        if (slot.hash == 0) continue;
        slots[i] = Slot{};
        uint64_t s = slot.hash & mask;
        while (s < capacity && slots[s].hash != 0) ++s;
        if (s == capacity)
            aside.push_back(slot);
        else
            slots[s] = slot;
    }
    for (const Slot& slot : aside) {
        uint64_t s = slot.hash & mask;
        while (slots[s].hash != 0) s = (s + 1) & mask;
        slots[s] = slot;
    }
    capacity_ = capacity;
    return true;
}

}  // namespace csv_core::stats
