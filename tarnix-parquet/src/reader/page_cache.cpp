#include "page_cache.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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
    if (bytes_ + size <= kBudget || entries_.empty()) return reuse;
    // Pages of one column are alike in size from group to group, but the least recently used
    // page is seldom one whose memory fits: among the older half of the pages, the one whose
    // memory fits most snugly goes first, then the least recently used ones as usual. (Taking
    // a fitting page while there is room left would save more zeroing but drops pages a plain
    // order keeps, and rereading those costs more.)
    std::vector<uint64_t> ages;
    for (const auto& [offset, entry] : entries_) ages.push_back(entry.used);
    std::nth_element(ages.begin(), ages.begin() + ages.size() / 2, ages.end());
    const uint64_t older_than = ages[ages.size() / 2];
    auto fit = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const size_t memory = it->second.page->memory();
        if (it->second.used < older_than && memory >= size && it->second.page.use_count() == 1 &&
            (fit == entries_.end() || memory < fit->second.page->memory())) {
            fit = it;
        }
    }
    if (fit != entries_.end()) reuse = drop_locked(fit, size);
    while (bytes_ + size > kBudget && !entries_.empty()) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        Buffer memory = drop_locked(oldest, size);
        if (memory.capacity() > 0 &&
            (reuse.capacity() == 0 || memory.capacity() < reuse.capacity())) {
            reuse = std::move(memory);
        }
    }
    return reuse;
}

Buffer PageCache::drop_locked(std::unordered_map<uint64_t, Entry>::iterator it, size_t size) {
    std::shared_ptr<PageStream> page = std::move(it->second.page);
    bytes_ -= page->size();
    entries_.erase(it);
    // Held only here (the mutex keeps get() from handing it out meanwhile): its memory is free
    // to take.
    if (page.use_count() != 1 || page->memory() < size) return {};
    return page->take_memory();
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
