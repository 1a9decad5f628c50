#pragma once
// The block prefilter of a find, private to the library: what it keeps between calls and how it
// answers from it. The find's scanner and the filter's contains predicate use it; tests drive it
// directly.

#include <cstdint>
#include <vector>

#include "csv_core/find.hpp"
#include "csv_core/source.hpp"

namespace csv_core::find {

// The block prefilter of a search: given the raw bytes of some rows, answers true when none of
// them can hold the needle. Pass it as the Prefilter of TableSource::scan. Quoted raw bytes are
// compared with their quotes (and the needle's quote bytes) left out, so a doubled quote in a field
// cannot hide a match. Keeps its buffers between calls: one filter per scanning thread.
//
// A chunk of several rows that may hold the needle is usually followed by questions about each of
// its rows; the filter keeps what it learnt about the last such chunk (a copy of its bytes, and on
// which line each occurrence of the needle starts) and answers for a row of it, once its bytes are
// found unchanged, without folding the row again.
class BlockFilter {
  public:
    explicit BlockFilter(Needle needle);

    bool operator()(const RawChunk& chunk);
    const Needle& needle() const { return needle_; }

  private:
    // The last kept chunk of several lines.
    struct KeptChunk {
        bool valid = false;
        bool is_raw = false;
        uint8_t quote = 0;
        const uint8_t* at = nullptr;
        std::vector<uint8_t> raw;
        // For each occurrence of the needle in the folded bytes, ascending: the LF and CR bytes
        // before it.
        std::vector<uint32_t> hit_lines;
        size_t needle_lines = 0;  // LF and CR bytes in the needle but its last byte
        size_t walked = 0;        // raw bytes whose LF and CR are counted in `walked_lines`
        size_t walked_lines = 0;
    };

    enum class Answer : uint8_t { Unknown, Holds, Lacks };

    // The needle with every occurrence of one quote byte removed.
    struct NeedleWithoutQuote {
        uint8_t quote;
        Needle needle;
    };

    const Needle& without_quote(uint8_t quote) {
        if (last_cleaned_ < cleaned_.size() && cleaned_[last_cleaned_].quote == quote) {
            return cleaned_[last_cleaned_].needle;
        }
        return find_without_quote(quote);
    }
    const Needle& find_without_quote(uint8_t quote);
    // Whether a chunk lying within the kept chunk at line boundaries holds the needle; Unknown
    // for any other chunk.
    Answer answer_from_kept(const RawChunk& chunk);
    void keep_chunk(const RawChunk& chunk, const Needle& needle, size_t folded_size,
                    size_t first_hit);

    Needle needle_;
    std::vector<NeedleWithoutQuote> cleaned_;  // one per quote byte seen
    size_t last_cleaned_ = 0;                  // the entry used last
    std::vector<uint8_t> buffer_;
    KeptChunk kept_;
    bool wide_ = false;  // 64-byte vector helpers available
};

}  // namespace csv_core::find
