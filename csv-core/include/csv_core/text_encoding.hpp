#pragma once
// The text encodings a CSV file's cells can be read in, how one is recognised from the start of a
// file, and the conversions between Windows-1252 bytes and UTF-8.
//
// Recognition looks at the same leading bytes the delimiter detection reads (after any byte-order
// mark):
// - a sample that is well-formed UTF-8, pure ASCII included, is UTF-8;
// - a sample holding bytes from 0x80 up that are not well-formed UTF-8 is Windows-1252 when it
//   reads as Western European text: no NUL byte, none of the five bytes Windows-1252 leaves
//   undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), and no well-formed UTF-8 multi-byte sequence
//   anywhere in it (a UTF-8 file with a stray byte stays UTF-8);
// - anything else is UTF-8, read lossily as before.
// A multi-byte sequence cut by the end of the sample counts as neither.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace csv_core {

// Utf16Le and Utf16Be only describe a file as found: its text is read through a UTF-8 copy.
enum class TextEncoding : uint8_t { Utf8, Windows1252, Utf16Le, Utf16Be };

// "utf-8", "windows-1252", "utf-16le" or "utf-16be".
std::string_view encoding_name(TextEncoding encoding);

// The encoding a table's bytes can be read in, named exactly as encoding_name writes it
// ("utf-8" or "windows-1252"); nothing for any other text.
std::optional<TextEncoding> encoding_from_name(std::string_view name);

// The encoding of a file whose first bytes (byte-order mark stripped) are `sample`; see above.
TextEncoding detect_text_encoding(std::span<const uint8_t> sample);

namespace detail {
// Characters of the bytes 0x80-0x9F, where Windows-1252 departs from Latin-1; 0 marks the five
// undefined bytes.
inline constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace detail

// The character a Windows-1252 byte stands for. The five undefined bytes stand for the C1
// control of the same value, as folding reads them.
constexpr uint32_t windows1252_char(uint8_t byte) {
    if (byte < 0x80 || byte > 0x9F) return byte;
    const uint32_t cp = detail::kWindows1252High[byte - 0x80];
    return cp == 0 ? byte : cp;
}

// Appends `bytes` read as Windows-1252, in UTF-8.
void append_windows1252_as_utf8(std::string_view bytes, std::string& out);

// Length in bytes of `bytes` read as Windows-1252 once written in UTF-8.
uint64_t windows1252_utf8_length(std::string_view bytes);

// `utf8` (well-formed) written in Windows-1252; nothing when it holds a character Windows-1252
// cannot represent.
std::optional<std::string> utf8_to_windows1252(std::string_view utf8);

}  // namespace csv_core
