// Anonymous memory maps, behind a gate through which tests make the system seem to refuse them.

#include "anon_map.hpp"

#include <sys/mman.h>

#include <atomic>

namespace csv_core {
namespace {

std::atomic<MapGate> g_map_gate{nullptr};
// Counts maps made and not yet reset; grow leaves it alone, since a grown map is still one map.
std::atomic<int64_t> g_live_maps{0};

bool gate_grants() {
    const MapGate gate = g_map_gate.load(std::memory_order_acquire);
    return gate == nullptr || gate();
}

}  // namespace

void set_map_gate(MapGate gate) {
    g_map_gate.store(gate, std::memory_order_release);
}

int64_t live_maps() {
    return g_live_maps.load(std::memory_order_relaxed);
}

AnonMap AnonMap::make(size_t bytes) {
    AnonMap map;
    // mmap refuses a length of zero, so a request for 0 bytes yields a one-byte map that still
    // tests true.
    if (bytes == 0) bytes = 1;
    if (!gate_grants()) return map;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return map;
    // Counted only after a successful mmap, so each decrement in reset pairs with exactly one
    // increment here.
    g_live_maps.fetch_add(1, std::memory_order_relaxed);
    map.data_ = p;
    map.size_ = bytes;
    return map;
}

// The source is left empty so its destructor neither unmaps the pages nor lowers the count.
AnonMap::AnonMap(AnonMap&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

AnonMap& AnonMap::operator=(AnonMap&& other) noexcept {
    if (this != &other) {
        reset();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void AnonMap::reset() {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
        g_live_maps.fetch_sub(1, std::memory_order_relaxed);
    }
    data_ = nullptr;
    size_ = 0;
}

bool AnonMap::grow(size_t bytes) {
    // An empty map cannot grow (false); a size at or below the current one changes nothing and
    // reports true, e.g. grow(100) on a 4096-byte map.
    if (data_ == nullptr || bytes <= size_) return data_ != nullptr;
    if (!gate_grants()) return false;
    void* p = ::mremap(data_, size_, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    data_ = p;
    size_ = bytes;
    return true;
}

}  // namespace csv_core
