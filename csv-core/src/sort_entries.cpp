// The copy that joins a bucket's entry lists into one array.

#include <algorithm>
#include <cstring>

#include "sort_internals.hpp"

namespace csv_core::sort {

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
