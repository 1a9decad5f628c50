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

// Test hooks: after `maps` more maps, AnonMap::make refuses every request (negative: no limit);
// and the number of AnonMaps currently mapped.
void limit_maps_for_testing(int64_t maps);
int64_t live_maps();

}  // namespace csv_core
