#pragma once
// Buffers handed back by the batch a reader replaces, kept for the next batches so that large
// output buffers are not allocated (and their pages faulted in) again for every batch.

#include <cstddef>
#include <utility>
#include <vector>

#include "tarnix_parquet/reader/array.hpp"

namespace tarnix_parquet::reader {

class BufferPool {
  public:
    // An empty buffer with room for at least `capacity` bytes: the smallest kept one that fits,
    // so large buffers stay for large needs.
    Buffer take(size_t capacity) {
        size_t best = free_.size();
        for (size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].capacity() >= capacity &&
                (best == free_.size() || free_[i].capacity() < free_[best].capacity())) {
                best = i;
            }
        }
        Buffer b;
        if (best < free_.size()) {
            b = std::move(free_[best]);
            free_[best] = std::move(free_.back());
            free_.pop_back();
        }
        b.clear();
        b.reserve(capacity);
        return b;
    }

    void give(Buffer&& b) {
        if (b.capacity() < kSmallest) return;
        if (free_.size() >= kMaxBuffers) {
            // Keep the larger ones.
            size_t smallest = 0;
            for (size_t i = 1; i < free_.size(); ++i) {
                if (free_[i].capacity() < free_[smallest].capacity()) smallest = i;
            }
            if (free_[smallest].capacity() >= b.capacity()) return;
            free_[smallest] = std::move(b);
            return;
        }
        free_.push_back(std::move(b));
    }

    // Takes every buffer of `a` and its children.
    void recycle(Array& a) {
        give(std::move(a.validity));
        give(std::move(a.values));
        give(std::move(a.offsets));
        for (Array& c : a.children) recycle(c);
    }

  private:
    static constexpr size_t kMaxBuffers = 64;
    static constexpr size_t kSmallest = 4096;  // not worth keeping below this
    std::vector<Buffer> free_;
};

}  // namespace tarnix_parquet::reader
