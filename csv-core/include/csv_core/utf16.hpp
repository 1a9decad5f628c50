#pragma once
// UTF-16 text, as spreadsheets export it ("Unicode text" with a byte-order mark), written as UTF-8
// block by block. Every well-formed code unit or surrogate pair becomes its UTF-8 sequence; an
// unpaired surrogate, and a lone byte left at the very end, become U+FFFD.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace csv_core::utf16 {

enum class ByteOrder : uint8_t { Little, Big };

// The byte order of `bytes` when they start with a UTF-16 byte-order mark (FF FE or FE FF),
// which is two bytes long.
std::optional<ByteOrder> byte_order_mark(std::span<const uint8_t> bytes);

// Room to_utf8 needs at `out` for `n` input bytes.
constexpr size_t utf8_capacity(size_t n) {
    return 3 * (n / 2) + 3 + 32;
}

// What one to_utf8 call consumed and produced.
struct Step {
    size_t read = 0;
    size_t written = 0;
};

// Writes the UTF-8 form of `in` to `out` (room for utf8_capacity(in.size()) bytes; bytes past the
// length written may be overwritten). When `last` is false the input continues in a later call:
// a high surrogate or a lone byte at the end is left unread, to be passed again with what
// follows. With `last` every byte is read.
Step to_utf8(std::span<const uint8_t> in, ByteOrder order, bool last, uint8_t* out);

namespace detail {
// to_utf8 through the portable loop only, for tests comparing it with the vector path.
Step to_utf8_scalar(std::span<const uint8_t> in, ByteOrder order, bool last, uint8_t* out);
}  // namespace detail

}  // namespace csv_core::utf16
