// The block prefilter of a find: folds raw chunks and remembers the last one that held the
// needle, with vector helpers for its line ends where the processor has them.

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "block_filter.hpp"
#include "cpu_features.hpp"
#include "csv_core/fold.hpp"

namespace csv_core::find {

const Needle& BlockFilter::find_without_quote(uint8_t quote) {
    for (last_cleaned_ = 0; last_cleaned_ < cleaned_.size(); ++last_cleaned_) {
        if (cleaned_[last_cleaned_].quote == quote) return cleaned_[last_cleaned_].needle;
    }
    cleaned_.push_back({quote, needle_.without(quote)});
    return cleaned_.back().needle;
}

namespace {

bool is_line_end(uint8_t b) {
    return b == '\n' || b == '\r';
}

constexpr size_t kDiffer = SIZE_MAX;

#if defined(__x86_64__)
#define TARNIX_FIND_X86 1

bool has_avx512() {
    const csv_core::detail::CpuFeatures& cpu = csv_core::detail::cpu_features();
    return cpu.avx512f && cpu.avx512bw && cpu.bmi2 && cpu.popcnt;
}

#define TARNIX_FIND_TARGET "avx512f,avx512bw,bmi,bmi2,popcnt"

[[gnu::target(TARNIX_FIND_TARGET)]] inline __mmask64 line_end_mask(__m512i v, __mmask64 valid) {
    return _mm512_mask_cmpeq_epi8_mask(valid, v, _mm512_set1_epi8('\n')) |
           _mm512_mask_cmpeq_epi8_mask(valid, v, _mm512_set1_epi8('\r'));
}

[[gnu::target(TARNIX_FIND_TARGET)]] inline __mmask64 first_bytes(size_t left) {
    return left >= 64 ? ~__mmask64{0} : _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(left));
}

[[gnu::target(TARNIX_FIND_TARGET)]] size_t count_line_ends_avx512(const uint8_t* p, size_t n) {
    size_t count = 0;
    for (size_t k = 0; k < n; k += 64) {
        const __mmask64 valid = first_bytes(n - k);
        count += _mm_popcnt_u64(line_end_mask(_mm512_maskz_loadu_epi8(valid, p + k), valid));
    }
    return count;
}

[[gnu::target(TARNIX_FIND_TARGET)]] size_t line_ends_if_same_avx512(const uint8_t* a,
                                                                    const uint8_t* b, size_t n) {
    size_t count = 0;
    for (size_t k = 0; k < n; k += 64) {
        const __mmask64 valid = first_bytes(n - k);
        const __m512i x = _mm512_maskz_loadu_epi8(valid, a + k);
        const __m512i y = _mm512_maskz_loadu_epi8(valid, b + k);
        if (_mm512_cmpneq_epi8_mask(x, y) != 0) return kDiffer;
        count += _mm_popcnt_u64(line_end_mask(x, valid));
    }
    return count;
}

#else
#define TARNIX_FIND_X86 0
bool has_avx512() {
    return false;
}
#endif

size_t count_line_ends([[maybe_unused]] bool wide, const uint8_t* p, size_t n) {
#if TARNIX_FIND_X86
    if (wide) return count_line_ends_avx512(p, n);
#endif
    return static_cast<size_t>(std::count_if(p, p + n, is_line_end));
}

// The LF and CR bytes of `a`, which has `n` bytes; kDiffer when `a` and `b` differ.
size_t line_ends_if_same(bool wide, const uint8_t* a, const uint8_t* b, size_t n) {
#if TARNIX_FIND_X86
    if (wide) return line_ends_if_same_avx512(a, b, n);
#endif
    if (std::memcmp(a, b, n) != 0) return kDiffer;
    return count_line_ends(wide, a, n);
}

}  // namespace

BlockFilter::BlockFilter(Needle needle) : needle_(std::move(needle)), wide_(has_avx512()) {}

BlockFilter::Answer BlockFilter::answer_from_kept(const RawChunk& chunk) {
    KeptChunk& kept = kept_;
    const uint8_t* p = chunk.bytes.data();
    const size_t n = chunk.bytes.size();
    // Addresses compared as numbers: the chunk may lie in any other buffer.
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto kept_address = reinterpret_cast<uintptr_t>(kept.at);
    if (!kept.valid || kept.is_raw != chunk.is_raw || kept.quote != chunk.quote ||
        address < kept_address || address - kept_address > kept.raw.size() ||
        n > kept.raw.size() - (address - kept_address)) {
        return Answer::Unknown;
    }
    // Both ends on line boundaries, so the chunk's folded form is a slice of the kept one.
    const size_t from = address - kept_address;
    const size_t to = from + n;
    if ((from > 0 && !is_line_end(kept.raw[from - 1])) ||
        (to < kept.raw.size() && !is_line_end(kept.raw[to - 1]))) {
        return Answer::Unknown;
    }
    // The memory may have been reused for other bytes since.
    const size_t inside = line_ends_if_same(wide_, p, kept.raw.data() + from, n);
    if (inside == kDiffer) return Answer::Unknown;
    if (from < kept.walked) {
        kept.walked = 0;
        kept.walked_lines = 0;
    }
    // Rows come in order, each starting where the last one ended.
    const size_t before =
        from == kept.walked
            ? kept.walked_lines
            : kept.walked_lines +
                  count_line_ends(wide_, kept.raw.data() + kept.walked, from - kept.walked);
    const size_t through = before + inside;
    kept.walked = to;
    kept.walked_lines = through;
    // An occurrence lies in the chunk when it starts after the chunk's first `before` line ends
    // and ends by its last one (anywhere, when the chunk runs to the end of the kept bytes). The
    // first occurrence past the start has the fewest line ends before its end.
    const auto hit = std::lower_bound(kept.hit_lines.begin(), kept.hit_lines.end(), before);
    const bool holds = hit != kept.hit_lines.end() &&
                       (to == kept.raw.size() || *hit + kept.needle_lines < through);
    return holds ? Answer::Holds : Answer::Lacks;
}

void BlockFilter::keep_chunk(const RawChunk& chunk, const Needle& needle, size_t folded_size,
                             size_t first_hit) {
    // Only chunks of several lines are worth it (a single row keeps what is kept); a quote byte
    // that is a line end would be missing from the folded bytes.
    const uint8_t* folded = buffer_.data();
    if (is_line_end(chunk.quote) || folded_size > UINT32_MAX ||
        count_line_ends(wide_, folded, folded_size) < 2) {
        return;
    }
    // Folding keeps every LF and CR and makes no other: they pair up with the raw ones.
    KeptChunk& kept = kept_;
    kept.hit_lines.clear();
    const std::string_view text(reinterpret_cast<const char*>(folded), folded_size);
    size_t counted = 0;
    size_t lines = 0;
    for (size_t hit = first_hit; hit != std::string_view::npos;
         hit = needle.finder().find(text, hit + 1)) {
        lines += count_line_ends(wide_, folded + counted, hit - counted);
        counted = hit;
        kept.hit_lines.push_back(static_cast<uint32_t>(lines));
    }
    const std::string& n = needle.text();
    kept.needle_lines = static_cast<size_t>(std::count_if(
        n.begin(), n.end() - 1, [](char c) { return is_line_end(static_cast<uint8_t>(c)); }));
    kept.raw.assign(chunk.bytes.begin(), chunk.bytes.end());
    kept.at = chunk.bytes.data();
    kept.is_raw = chunk.is_raw;
    kept.quote = chunk.quote;
    kept.walked = 0;
    kept.walked_lines = 0;
    kept.valid = true;
}

bool BlockFilter::operator()(const RawChunk& chunk) {
    const size_t n = chunk.bytes.size();
    const Needle* needle = &needle_;
    if (chunk.is_raw) {
        needle = &without_quote(chunk.quote);
        if (needle->empty()) return false;
    }
    // Too short to hold the needle whatever the bytes fold to.
    if (fold::max_folded_length(n) < needle->size()) return true;
    const Answer known = answer_from_kept(chunk);
    if (known != Answer::Unknown) return known == Answer::Lacks;
    const size_t room = fold::folded_capacity(n);
    if (buffer_.size() < room) buffer_.resize(std::max(room, 2 * buffer_.size()));
    const size_t len =
        chunk.is_raw ? fold::fold_to_without(chunk.bytes.data(), n, buffer_.data(), chunk.quote)
                     : fold::fold_to(chunk.bytes.data(), n, buffer_.data());
    const std::string_view folded(reinterpret_cast<const char*>(buffer_.data()), len);
    const size_t hit = needle->finder().find(folded);
    if (hit == std::string_view::npos) return true;
    keep_chunk(chunk, *needle, len, hit);
    return false;
}

}  // namespace csv_core::find
