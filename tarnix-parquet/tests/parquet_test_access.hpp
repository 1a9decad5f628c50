#pragma once
// What the tests look at inside the Parquet source and reader: what the caches hold, the memory
// the decoded groups and kept pages take, how far a window copy went. The program itself has no
// use for these, so they live here, reaching the private members as a friend of each class.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "file_impl.hpp"
#include "tarnix_parquet/group_columns.hpp"
#include "tarnix_parquet/parquet_source.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"
#include "tarnix_parquet/window_copy.hpp"

namespace tarnix_parquet {

struct ParquetTestAccess {
    // Whether the source's cache holds a window or column chunk.
    static bool is_cached(const ParquetSource& source, const Cache::Key& key) {
        std::lock_guard lock(source.mutex_);
        return contains(source.cache_, key);
    }
    // Single rows the source remembers.
    static size_t remembered_count(const ParquetSource& source) {
        std::lock_guard lock(source.mutex_);
        return source.remembered_.size();
    }
    // Bytes of the whole groups decoded for jobs and still kept.
    static uint64_t decoded_group_bytes(const ParquetSource& source) {
        return kept_bytes(*source.groups_);
    }

    static bool contains(const Cache& cache, const Cache::Key& key) {
        return cache.entries_.count(key) != 0;
    }
    // Bytes the cache holds, in all and in column chunks.
    static uint64_t total(const Cache& cache) { return cache.total_; }
    static uint64_t column_total(const Cache& cache) { return cache.column_total_; }

    static uint64_t kept_bytes(const GroupColumns& groups) {
        std::lock_guard lock(groups.mutex_);
        uint64_t bytes = 0;
        for (const auto& [index, group] : groups.groups_) {
            for (const auto& [field, slot] : group->slots) {
                if (!slot.field) continue;
                for (const reader::RecordBatch& batch : slot.field->batches) {
                    for (const reader::Array& array : batch.columns) bytes += array_bytes(array);
                }
            }
        }
        return bytes;
    }

    // Windows copied, of all (1 for a table without rows).
    static double progress(const WindowCopy& copy) {
        return copy.total_ == 0
                   ? 1.0
                   : static_cast<double>(copy.copied_.load()) / static_cast<double>(copy.total_);
    }
    // Windows served from the copy.
    static uint64_t reads(const WindowCopy& copy) { return copy.reads_.load(); }

    // Bytes of decompressed pages the file keeps for reads with keep_pages.
    static size_t kept_page_bytes(const reader::ParquetFile& file) {
        return file.impl_->pages.bytes();
    }

  private:
    static uint64_t array_bytes(const reader::Array& array) {
        uint64_t bytes = array.validity.size() + array.values.size() + array.offsets.size();
        for (const reader::Array& child : array.children) bytes += array_bytes(child);
        return bytes;
    }
};

}  // namespace tarnix_parquet
