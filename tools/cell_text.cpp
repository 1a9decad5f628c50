/*
 * Renders cell text for a terminal on one line. A small UTF-8 decoder feeds code points to a width
 * table: 0 for combining marks, 2 for wide characters, 1 otherwise. display_cell maps line breaks,
 * tabs and control characters to printable replacements while re-encoding, and cuts with an
 * ellipsis when the width runs out. The padding helpers measure with the same widths, so they
 * expect text that is already rendered.
 */
#include "cell_text.hpp"

#include <cstdint>

namespace tarnix_tools {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kLineBreak = "⏎";
constexpr std::string_view kEllipsis = "…";

struct CodePoint {
    char32_t value;
    size_t length;  // bytes consumed
};

// Text reaches the tools through the engine's C interface, which hands out well-formed UTF-8 only,
// so this decoder does not validate: it reads a sequence's length off its lead byte and merely
// keeps a stray byte from reading past the end (that byte becomes U+FFFD).
CodePoint decode(std::string_view text, size_t pos) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    // The length comes from the lead byte's top bits: 0xC3 gives 2 and 0xE4 gives 3, while a
    // continuation byte (0x80 to 0xBF) as lead gives 0.
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 0;
    if (length == 0 || pos + length > text.size()) return {kReplacement, 1};
    // The mask keeps the payload bits of the lead, e.g. 0x7F >> 2 is 0x1F for a two-byte lead, so
    // 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
        value = (value << 6) | (static_cast<uint8_t>(text[pos + k]) & 0x3Fu);
    }
    return {value, length};
}

bool is_combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F);
}

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

size_t width_of(char32_t c) {
    if (is_combining(c)) return 0;
    return is_wide(c) ? 2 : 1;
}

bool is_control(char32_t c) {
    // Covers the C0 controls, DEL and the C1 range.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

size_t display_width(std::string_view text) {
    size_t width = 0;
    for (size_t pos = 0; pos < text.size();) {
        const CodePoint cp = decode(text, pos);
        width += width_of(cp.value);
        pos += cp.length;
    }
    return width;
}

std::string display_cell(std::string_view cell, size_t max_columns) {
    // A zero width is raised to 1 so that there is always room for the ellipsis.
    if (max_columns == 0) max_columns = 1;
    std::string out;
    size_t width = 0;
    // Where the text must be cut if it turns out too wide: the last point at which the text so
    // far plus the ellipsis still fits.
    size_t cut_bytes = 0;
    size_t pos = 0;
    while (pos < cell.size()) {
        CodePoint cp = decode(cell, pos);
        std::string_view shown;
        if (cp.value == '\r' || cp.value == '\n') {
            // A CR followed by LF is consumed as one break of two bytes.
            if (cp.value == '\r' && pos + 1 < cell.size() && cell[pos + 1] == '\n') cp.length = 2;
            shown = kLineBreak;
            // 0x23CE is the code point of kLineBreak, so width_of counts it as one column.
            cp.value = 0x23CE;
        } else if (cp.value == '\t') {
            cp.value = ' ';
        } else if (is_control(cp.value)) {
            cp.value = kReplacement;
        }
        const size_t w = width_of(cp.value);
        // A character that would overflow the limit ends the text, and everything after cut_bytes,
        // this character included, is dropped.
        if (width + w > max_columns) {
            out.resize(cut_bytes);
            out.append(kEllipsis);
            return out;
        }
        if (shown.empty()) {
            append_utf8(out, cp.value);
        } else {
            out.append(shown);
        }
        width += w;
        // cut_bytes only advances while one column is left for the ellipsis: with 5 columns on
        // abcdef it stops after abcd. A combining mark of width 0 moves it along with its base,
        // which keeps the mark with its base or drops both.
        if (width + 1 <= max_columns) cut_bytes = out.size();
        pos += cp.length;
    }
    return out;
}

std::string pad_right(std::string_view text, size_t columns) {
    std::string out(text);
    const size_t width = display_width(text);
    // A text wider than columns is returned as it is, not cut.
    if (width < columns) out.append(columns - width, ' ');
    return out;
}

std::string pad_left(std::string_view text, size_t columns) {
    const size_t width = display_width(text);
    std::string out(width < columns ? columns - width : 0, ' ');
    out.append(text);
    return out;
}

}  // namespace tarnix_tools
