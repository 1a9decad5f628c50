#pragma once
// The pieces of the statistics job behind StatsJob, shared by its source files and open to tests:
// the value hash, the HyperLogLog estimator and the 16 shards of distinct values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

#include "anon_map.hpp"

namespace csv_core::stats {

// Counts saturate here.
inline constexpr uint32_t kMaxCount = 4294967295;
inline constexpr size_t kShardCount = 16;

// The 64-bit hash of folded values: distinct counting, frequencies and the estimator use it.
inline uint64_t hash64(std::string_view bytes) {
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    uint64_t h = (static_cast<uint64_t>(n) * kMul) ^ 0x2545f4914f6cdd1d;
    const auto mix = [&h](uint64_t w) {
        h ^= w;
        h *= kMul;
        h ^= h >> 29;
    };
    for (; n >= 8; n -= 8, p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);  // little-endian hosts only, as everywhere in the engine
        mix(w);
    }
    // The 1-7 bytes left, zero-padded: two overlapping loads for 4-7 bytes, three single bytes
    // for 1-3 (overlapping bytes are equal, so OR-ing them in twice changes nothing).
    if (n >= 4) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        mix(uint64_t{lo} | (uint64_t{hi} << (8 * (n - 4))));
    } else if (n > 0) {
        mix(uint64_t{p[0]} | (uint64_t{p[n / 2]} << (8 * (n / 2))) |
            (uint64_t{p[n - 1]} << (8 * (n - 1))));
    }
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9;
    h ^= h >> 27;
    h *= 0x94d049bb133111eb;
    return h ^ (h >> 31);
}

// The pass-through hasher of tables keyed by an already computed hash64.
struct Identity {
    size_t operator()(uint64_t h) const noexcept { return static_cast<size_t>(h); }
};

// Distinct-count estimator over hash64 values: 2^14 one-byte registers.
class HyperLogLog {
  public:
    static constexpr unsigned kPrecision = 14;
    static constexpr size_t kRegisters = size_t{1} << kPrecision;

    void add(uint64_t h) {
        const size_t index = h >> (64 - kPrecision);
        const uint64_t rest = h << kPrecision;
        const auto rank =
            static_cast<uint8_t>(rest == 0 ? 64 - kPrecision + 1 : 1 + __builtin_clzll(rest));
        if (rank > registers_[index]) registers_[index] = rank;
    }
    // Each register keeps the larger of the two.
    void merge(const HyperLogLog& other);
    double estimate() const;
    const std::array<uint8_t, kRegisters>& registers() const { return registers_; }

  private:
    std::array<uint8_t, kRegisters> registers_{};
};

// Slots a shard's table may grow to for an exact limit: max(P / 16, 1024), P the smallest power of
// two at least twice the limit.
uint64_t max_shard_capacity(uint64_t exact_limit);

// One slot of a shard table; hash 0 marks a free slot.
struct Slot {
    uint64_t hash;
    uint32_t first_row;
    uint32_t count;
};
static_assert(sizeof(Slot) == 16);

// A value hash with the count and first row of its cells in some set of rows.
struct Tally {
    uint64_t hash;
    uint32_t first_row;
    uint32_t count;
};

// One of the 16 tables of distinct values (picked by the top 4 bits of the hash): an
// open-addressing table in an anonymous memory map that doubles from 1024 slots up to a maximum
// capacity, then stops taking new values, plus an estimator fed with every hash it is offered.
// Callers hold mutex() around add_locked and read the rest once all insertions are done.
class Shard {
  public:
    explicit Shard(uint64_t max_capacity) : max_capacity_(max_capacity) {}

    // Adds the tallies: counts add up (saturating), the smaller first row stays. A value not in a
    // full table is dropped (the shard is then overflowed). False when a table map was refused;
    // the shard then takes nothing more.
    bool add_locked(std::span<const Tally> tallies);

    std::mutex& mutex() { return mutex_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t used() const { return used_; }
    uint64_t max_capacity() const { return max_capacity_; }
    bool overflowed() const { return overflowed_; }
    const HyperLogLog& estimator() const { return estimator_; }
    // The table's slots (free ones have hash 0).
    std::span<const Slot> slots() const {
        return {static_cast<const Slot*>(map_.data()), capacity_};
    }

  private:
    bool grow_locked();

    std::mutex mutex_;
    AnonMap map_;
    uint64_t capacity_ = 0;
    uint64_t used_ = 0;
    uint64_t max_capacity_;
    bool overflowed_ = false;
    bool failed_ = false;
    HyperLogLog estimator_;
};

}  // namespace csv_core::stats
