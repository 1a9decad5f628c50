#include "tarnix_parquet/parquet_source.hpp"

namespace tarnix_parquet {

std::shared_ptr<const Chunk> Cache::get(const Key& key) {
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
