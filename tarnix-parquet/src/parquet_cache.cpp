// The Parquet source's cache of formatted chunks: least recently used first out, with column
// chunks (whole columns of a group, for sampling and column reads) held to a quarter of the budget
// so that they never push out the windows the grid is showing.

#include "tarnix_parquet/parquet_source.hpp"

namespace tarnix_parquet {

std::shared_ptr<const Chunk> Cache::get(const Key& key) {
    // Every use ticks the clock, a hit or not: ages are the order of uses.
    ++clock_;
    const auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    it->second.used = clock_;
    return it->second.chunk;
}

void Cache::insert(const Key& key, std::shared_ptr<const Chunk> chunk, uint64_t budget) {
    ++clock_;
    const uint64_t size = chunk->size();
    auto& entry = entries_[key];
    if (entry.chunk) {
        total_ -= entry.chunk->size();
        if (key.kind == ChunkKind::Column) column_total_ -= entry.chunk->size();
    }
    entry.chunk = std::move(chunk);
    entry.used = clock_;
    total_ += size;
    if (key.kind == ChunkKind::Column) column_total_ += size;
    // The entry just inserted is never the one evicted, even when it alone is over budget.
    while (column_total_ > budget / 4 && entries_.size() > 1) {
        const uint64_t before = column_total_;
        evict_oldest(key, true);
        if (column_total_ == before) break;
    }
    while (total_ > budget && entries_.size() > 1) {
        const uint64_t before = entries_.size();
        evict_oldest(key, false);
        if (entries_.size() == before) break;
    }
}

// A linear search: the cache holds some tens of chunks, each megabytes of text.
void Cache::evict_oldest(const Key& keep, bool columns_only) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == keep || (columns_only && it->first.kind != ChunkKind::Column)) continue;
        if (oldest == entries_.end() || it->second.used < oldest->second.used) oldest = it;
    }
    if (oldest == entries_.end()) return;
    const uint64_t size = oldest->second.chunk->size();
    total_ -= size;
    if (oldest->first.kind == ChunkKind::Column) column_total_ -= size;
    entries_.erase(oldest);
}

}  // namespace tarnix_parquet
