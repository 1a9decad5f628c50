#pragma once
// Decompressed pages kept under a key of their reader's choice (the file offset of their stored
// bytes and the codec), for reads that come back to the same pages: the windows of a row group
// read one after another each need every page that holds their rows, and a writer may put a
// whole column chunk in one page. Pages may be partly decompressed (PageStream); each is charged
// its whole size. The budget holds the pages of a million-row group of a typical table, so
// scrolling through such a group decompresses each page once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "page_stream.hpp"

namespace tarnix_parquet::reader {

class PageCache {
  public:
    static constexpr size_t kBudget = size_t{128} << 20;

    // The page kept under `offset` when it holds `size` bytes; null otherwise.
    std::shared_ptr<PageStream> get(uint64_t offset, size_t size);
    // Drops the least recently used pages until a page of `size` bytes fits in the budget, and
    // hands back the memory of one of them that can hold it (none when no dropped page can, or
    // when every one is still held by a reader). A new page written into memory already in use
    // skips the system's zeroing of fresh memory, which costs as much as a good part of its
    // decompression.
    Buffer make_room(size_t size);
    // Keeps `page`, then drops the least recently used others while the pages exceed the budget.
    // A page larger than the whole budget is not kept.
    void put(uint64_t offset, std::shared_ptr<PageStream> page);
    size_t bytes() const;

  private:
    struct Entry {
        std::shared_ptr<PageStream> page;
        uint64_t used = 0;
    };

    // Removes the entry; the page's memory when nobody else holds the page and it holds `size`.
    Buffer drop_locked(std::unordered_map<uint64_t, Entry>::iterator it, size_t size);

    mutable std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> entries_;
    uint64_t clock_ = 0;
    size_t bytes_ = 0;
};

}  // namespace tarnix_parquet::reader
