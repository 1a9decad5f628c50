#include "page_cache.hpp"

namespace tarnix_parquet::reader {

std::shared_ptr<PageStream> PageCache::get(uint64_t offset, size_t size) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(offset);
    if (it == entries_.end() || it->second.page->size() != size) return nullptr;
    it->second.used = ++clock_;
    return it->second.page;
}

Buffer PageCache::make_room(size_t size) {
    Buffer reuse;
    if (size > kBudget) return reuse;
    std::lock_guard lock(mutex_);
    while (bytes_ + size > kBudget && !entries_.empty()) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        std::shared_ptr<PageStream> page = std::move(oldest->second.page);
        bytes_ -= page->size();
        entries_.erase(oldest);
        // Held only here (the mutex keeps get() from handing it out meanwhile): its memory is
        // free to take. The smallest that fits is kept.
        if (page.use_count() != 1) continue;
        Buffer memory = page->take_memory();
        if (memory.capacity() >= size &&
            (reuse.capacity() == 0 || memory.capacity() < reuse.capacity())) {
            reuse = std::move(memory);
        }
    }
    return reuse;
}

void PageCache::put(uint64_t offset, std::shared_ptr<PageStream> page) {
    if (!page || page->size() > kBudget) return;
    std::lock_guard lock(mutex_);
    auto& entry = entries_[offset];
    if (entry.page) bytes_ -= entry.page->size();
    bytes_ += page->size();
    entry.page = std::move(page);
    entry.used = ++clock_;
    while (bytes_ > kBudget) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == offset) continue;
            if (oldest == entries_.end() || it->second.used < oldest->second.used) oldest = it;
        }
        if (oldest == entries_.end()) break;
        bytes_ -= oldest->second.page->size();
        entries_.erase(oldest);
    }
}

size_t PageCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace tarnix_parquet::reader
