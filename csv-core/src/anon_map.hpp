#pragma once
// Anonymous read-write memory maps: the large working arrays of the sort and statistics jobs,
// given back to the system as soon as they are dropped.

#include <cstddef>
#include <cstdint>

namespace csv_core {

// An anonymous read-write memory map, unmapped on destruction.
class AnonMap {
  public:
    AnonMap() = default;
    // A map of `bytes` bytes (at least 1), or an empty AnonMap when the system refuses it.
    static AnonMap make(size_t bytes);
    ~AnonMap() { reset(); }
    AnonMap(AnonMap&& other) noexcept;
    AnonMap& operator=(AnonMap&& other) noexcept;
    AnonMap(const AnonMap&) = delete;
    AnonMap& operator=(const AnonMap&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    void reset();
    // Enlarges the map to `bytes` bytes, keeping its contents (the pages move, nothing is
    // copied; the new part reads as zeroes). The map may move. False, and the map unchanged, when
    // the system refuses.
    bool grow(size_t bytes);

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// The number of AnonMaps currently mapped.
int64_t live_maps();

// Asked before each map and each growth: false refuses it as a system out of memory would. Null
// (the default) grants everything. A seam for tests, which make the system seem to refuse
// (tests/map_limit.hpp); set it only while no job runs.
using MapGate = bool (*)();
void set_map_gate(MapGate gate);

}  // namespace csv_core
