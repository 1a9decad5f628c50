#include "csv_core/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

#include "csv_core/source.hpp"

namespace csv_core {
namespace {

// ASCII bytes that go out unchanged: everything from U+0020 up except '"' and '\'.
constexpr std::array<bool, 128> kPlain = [] {
    std::array<bool, 128> table{};
    for (size_t b = 0x20; b < 128; ++b) table[b] = true;
    table['"'] = false;
    table['\\'] = false;
    return table;
}();

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence starting at `p` (whose first byte is 0x80 or above),
// or 0 when it is ill-formed, with `bad` set to the length of its maximal subpart: the longest
// prefix that could still have begun a well-formed sequence, at least one byte.
size_t sequence_length(const unsigned char* p, size_t avail, size_t& bad) {
    const unsigned char lead = p[0];
    size_t need = 0;
    unsigned char lo = 0x80;  // allowed range of the second byte
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead == 0xE0) {
        need = 3;
        lo = 0xA0;  // below is an overlong form
    } else if (lead == 0xED) {
        need = 3;
        hi = 0x9F;  // above are the surrogates
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        need = 3;
    } else if (lead == 0xF0) {
        need = 4;
        lo = 0x90;  // below is an overlong form
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 4;
    } else if (lead == 0xF4) {
        need = 4;
        hi = 0x8F;  // above is past U+10FFFF
    } else {
        bad = 1;  // a continuation byte, C0, C1 or F5..FF
        return 0;
    }
    if (avail < 2 || p[1] < lo || p[1] > hi) {
        bad = 1;
        return 0;
    }
    for (size_t i = 2; i < need; ++i) {
        if (i >= avail || (p[i] & 0xC0) != 0x80) {
            bad = i;
            return 0;
        }
    }
    return need;
}

void append_escape(unsigned char b, std::string& out) {
    switch (b) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default: {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            out.append(esc, sizeof esc);
            break;
        }
    }
}

}  // namespace

void write_string(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    out.push_back('"');
    // [run, i) holds bytes still to be copied as they are, well-formed multi-byte sequences
    // included; it is flushed only before an escape or a replacement.
    size_t run = 0;
    size_t i = 0;
    while (i < n) {
        while (i < n && s[i] < 0x80 && kPlain[s[i]]) ++i;
        if (i == n) break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.append(bytes.data() + run, i - run);
            append_escape(b, out);
            run = ++i;
            continue;
        }
        size_t bad = 0;
        const size_t len = sequence_length(s + i, n - i, bad);
        if (len != 0) {
            i += len;
            continue;
        }
        out.append(bytes.data() + run, i - run);
        out.append(kReplacement);
        i += bad;
        run = i;
    }
    out.append(bytes.data() + run, n - run);
    out.push_back('"');
}

void append_lossy_utf8(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t run = 0;
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        size_t bad = 0;
        const size_t len = sequence_length(s + i, n - i, bad);
        if (len != 0) {
            i += len;
            continue;
        }
        out.append(bytes.data() + run, i - run);
        out.append(kReplacement);
        i += bad;
        run = i;
    }
    out.append(bytes.data() + run, n - run);
}

void write_rows(const Batch& batch, std::string& out) {
    const char* text = reinterpret_cast<const char*>(batch.text.data());
    const size_t rows = batch.row_count();
    const size_t columns = batch.columns;
    // Cells lie back to back in `text`: each one starts where the previous one ended.
    uint64_t begin = 0;
    size_t k = 0;
    out.push_back('[');
    for (size_t r = 0; r < rows; ++r) {
        if (r != 0) out.push_back(',');
        out.push_back('[');
        for (size_t c = 0; c < columns; ++c, ++k) {
            if (c != 0) out.push_back(',');
            const uint64_t end = batch.ends[k];
            write_string(std::string_view(text + begin, end - begin), out);
            begin = end;
        }
        out.push_back(']');
    }
    out.push_back(']');
}

}  // namespace csv_core
