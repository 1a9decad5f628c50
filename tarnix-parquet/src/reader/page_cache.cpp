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
    // A large page is worth its memory being taken from an old page even while there is room
    // left: the next pages would soon drop that page anyway.
    constexpr size_t kLarge = size_t{8} << 20;
    Buffer reuse;
    if (size > kBudget) return reuse;
    std::lock_guard lock(mutex_);
    const bool short_of_room = bytes_ + size > kBudget;
    if (!short_of_room && size < kLarge) return reuse;
    // Pages of one column are alike in size from group to group, but the least recently used
    // page is seldom one whose memory fits. Short of room, the snuggest fit among the older half
    // of the pages goes first; for a large page with room left, the least recently used page
    // whose memory fits it snugly. Then the least recently used ones as usual.
    if (!entries_.empty()) {
        std::vector<uint64_t> ages;
        for (const auto& [offset, entry] : entries_) ages.push_back(entry.used);
        std::nth_element(ages.begin(), ages.begin() + ages.size() / 2, ages.end());
        const uint64_t older_than = short_of_room ? ages[ages.size() / 2] : UINT64_MAX;
        const size_t most = short_of_room ? SIZE_MAX : size + size / 4;
        auto fit = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const size_t memory = it->second.page->memory();
            if (it->second.used >= older_than || memory < size || memory > most ||
                it->second.page.use_count() != 1) {
                continue;
            }
            const bool better =
                fit == entries_.end() || (short_of_room ? memory < fit->second.page->memory()
                                                        : it->second.used < fit->second.used);
            if (better) fit = it;
        }
        if (fit != entries_.end()) reuse = drop_locked(fit, size);
    }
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
