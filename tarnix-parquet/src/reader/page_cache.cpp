#include "page_cache.hpp"

namespace tarnix_parquet::reader {

std::shared_ptr<PageStream> PageCache::get(uint64_t offset, size_t size) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(offset);
    if (it == entries_.end() || it->second.page->size() != size) return nullptr;
    it->second.used = ++clock_;
    return it->second.page;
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
