#pragma once
// Text folding for accent- and case-insensitive search: one canonical byte form per text, so a
// search is a plain substring test on folded bytes.
//
// Input is read left to right as UTF-8. A byte that does not start a complete, valid sequence is
// read on its own as the Windows-1252 character of that byte (0xE9 is é, 0x80 is €, 0x92 is ’),
// the five bytes Windows-1252 leaves undefined as the C1 control of the same number; a text
// written in Windows-1252 thus folds as its UTF-8 twin does. Each character then folds to: "ae",
// "ss", "ij", "oe" for the ligatures and sharp s; nothing for combining marks (U+0300-U+036F); one
// ASCII letter for the letters of Latin-1 and Latin Extended-A (thorn, × and ÷ are only
// lower-cased); its full Unicode lower-case mapping otherwise. ASCII letters are lower-cased.
// Folding never fails and never grows a text by more than three times its length (a lone byte
// read as € or ’ becomes three bytes).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace csv_core::fold {

// Appends the folded form of `bytes` to `out`.
void fold_into(std::string_view bytes, std::string& out);

// The folded form of `bytes`.
std::string fold(std::string_view bytes);

// `needle` occurs in `haystack` as a contiguous byte string (an empty needle always does).
bool contains(std::string_view haystack, std::string_view needle);

// Offset of the first occurrence of `needle` in `haystack` starting at or after `from`, or npos.
size_t find(std::string_view haystack, std::string_view needle, size_t from = 0);

// A needle prepared for many searches (find and contains choose which of its bytes to look for
// first on every call).
class Finder {
  public:
    explicit Finder(std::string needle);

    const std::string& needle() const { return needle_; }
    // As fold::find(haystack, needle(), from).
    size_t find(std::string_view haystack, size_t from = 0) const;
    bool in(std::string_view haystack) const { return find(haystack) != std::string_view::npos; }

  private:
    std::string needle_;
    size_t first_ = 0;
    size_t second_ = 0;
};

// The longest folded form of `n` input bytes: a shorter folded text cannot hold a longer needle.
constexpr size_t max_folded_length(size_t n) {
    return 3 * n;
}

// Room fold_to needs at `out` for `n` input bytes.
constexpr size_t folded_capacity(size_t n) {
    return max_folded_length(n) + 64;
}

// Folds [in, in + n) to `out`, which has room for folded_capacity(n) bytes; returns the length
// written. Bytes beyond that length may be overwritten.
size_t fold_to(const uint8_t* in, size_t n, uint8_t* out);

// fold_to, leaving every byte equal to `drop` out of the folded form.
size_t fold_to_without(const uint8_t* in, size_t n, uint8_t* out, uint8_t drop);

namespace detail {

// The instruction sets fold_to and find choose from, in rising order; they pick the best this CPU
// has. Tests run each level the CPU supports through the functions below.
enum class Level : uint8_t { Scalar = 0, Avx2 = 1, Avx512 = 2, Vbmi2 = 3 };
Level best_level();
// fold_to (drop < 0) or fold_to_without (drop = the byte) at `level`, which must not be above
// best_level().
size_t fold_to_at(Level level, const uint8_t* in, size_t n, uint8_t* out, int drop);
// find at `level`, which must not be above best_level().
size_t find_at(Level level, std::string_view haystack, std::string_view needle, size_t from);

}  // namespace detail

}  // namespace csv_core::fold
