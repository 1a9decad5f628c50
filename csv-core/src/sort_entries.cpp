// Anonymous memory maps for sort entries, and the copy that makes a bucket contiguous.

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "csv_core/sort.hpp"

namespace csv_core::sort {
namespace {

// Maps still granted before AnonMap::make starts refusing; negative means no limit.
std::atomic<int64_t> g_map_budget{-1};
std::atomic<int64_t> g_live_maps{0};

bool take_from_budget() {
    int64_t left = g_map_budget.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return false;
        if (g_map_budget.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) break;
    }
    return true;
}

}  // namespace

void limit_maps_for_testing(int64_t maps) {
    g_map_budget.store(maps, std::memory_order_relaxed);
}

int64_t live_maps() {
    return g_live_maps.load(std::memory_order_relaxed);
}

AnonMap AnonMap::make(size_t bytes) {
    AnonMap map;
    if (bytes == 0) bytes = 1;
    if (!take_from_budget()) return map;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return map;
    g_live_maps.fetch_add(1, std::memory_order_relaxed);
    map.data_ = p;
    map.size_ = bytes;
    return map;
}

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
    if (data_ == nullptr || bytes <= size_) return data_ != nullptr;
    if (!take_from_budget()) return false;
    void* p = ::mremap(data_, size_, bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    data_ = p;
    size_ = bytes;
    return true;
}

template <class Entry>
std::optional<Contiguous<Entry>> make_contiguous(std::span<Entries<Entry>> lists) {
    Contiguous<Entry> out;
    uint64_t total = 0;
    size_t chunks = 0;
    Entries<Entry>* only = nullptr;
    for (Entries<Entry>& list : lists) {
        total += list.size();
        chunks += list.chunk_count();
        if (list.size() > 0) only = &list;
    }
    if (total == 0) {
        for (Entries<Entry>& list : lists) list.take_chunks();
        return out;
    }
    // A single chunk is already an array: use it where it is.
    if (chunks == 1) {
        out.entries = only->chunk(0);
        out.maps = only->take_chunks();
        return out;
    }
    AnonMap whole = AnonMap::make(total * sizeof(Entry));
    if (!whole) return std::nullopt;
    auto* dst = static_cast<Entry*>(whole.data());
    for (Entries<Entry>& list : lists) {
        uint64_t left = list.size();
        // Each chunk is released as soon as it is copied, so the bucket is never held twice.
        for (AnonMap& chunk : list.take_chunks()) {
            const uint64_t n = std::min<uint64_t>(left, Entries<Entry>::kChunkEntries);
            std::memcpy(dst, chunk.data(), n * sizeof(Entry));
            dst += n;
            left -= n;
            chunk.reset();
        }
    }
    out.entries = {static_cast<Entry*>(whole.data()), total};
    out.maps.push_back(std::move(whole));
    return out;
}

template std::optional<Contiguous<NumberEntry>> make_contiguous(std::span<Entries<NumberEntry>>);
template std::optional<Contiguous<TextEntry>> make_contiguous(std::span<Entries<TextEntry>>);

}  // namespace csv_core::sort
