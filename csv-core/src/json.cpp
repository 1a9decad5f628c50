#include "csv_core/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "csv_core/infer.hpp"
#include "csv_core/source.hpp"
#include "csv_core/utf8.hpp"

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

// Steps over the sequence at bytes[i], whose first byte is not ASCII: a well-formed one joins the
// bytes still to be copied, [run, i); an ill-formed subpart flushes them and becomes one U+FFFD.
// Returns the index after it.
[[gnu::always_inline]] inline size_t pass_sequence(std::string_view bytes, size_t i, size_t& run,
                                                   std::string& out) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const utf8::Decoded d = utf8::decode(s + i, bytes.size() - i);
    if (!d.ok) {
        out.append(bytes.data() + run, i - run);
        out.append(utf8::kReplacement);
        run = i + d.length;
    }
    return i + d.length;
}

// write_string for bytes read as Windows-1252: ASCII as in UTF-8, every other byte one character.
void write_windows1252_string(std::string_view bytes, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    out.push_back('"');
    size_t run = 0;  // [run, i) is plain ASCII still to be copied
    size_t i = 0;
    while (i < n) {
        while (i < n && s[i] < 0x80 && kPlain[s[i]]) ++i;
        if (i == n) break;
        out.append(bytes.data() + run, i - run);
        size_t end = i + 1;
        if (s[i] < 0x80) {
            append_escape(s[i], out);
        } else {
            while (end < n && s[end] >= 0x80) ++end;
            append_windows1252_as_utf8(bytes.substr(i, end - i), out);
        }
        run = i = end;
    }
    out.append(bytes.data() + run, n - run);
    out.push_back('"');
}

}  // namespace

void write_string(std::string_view bytes, std::string& out, TextEncoding encoding) {
    if (encoding == TextEncoding::Windows1252) {
        write_windows1252_string(bytes, out);
        return;
    }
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
        i = pass_sequence(bytes, i, run, out);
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
        i = pass_sequence(bytes, i, run, out);
    }
    out.append(bytes.data() + run, n - run);
}

namespace {

// write_rows with every cell cut to `max_cell_bytes`.
void write_rows(const Batch& batch, std::string& out, uint64_t max_cell_bytes,
                TextEncoding encoding) {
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
            const std::string_view cell(text + begin, end - begin);
            write_string(cut_text(cell, max_cell_bytes, encoding), out, encoding);
            begin = end;
        }
        out.push_back(']');
    }
    out.push_back(']');
}

// Room for the quotes and commas of every cell, most cells needing no escape.
size_t rows_json_room(const Batch& batch, uint64_t max_cell_bytes) {
    const size_t cells = batch.row_count() * batch.columns;
    const size_t text = max_cell_bytes < batch.text.size() / std::max<size_t>(cells, 1)
                            ? static_cast<size_t>(max_cell_bytes) * cells
                            : batch.text.size();
    return text + 3 * batch.row_count() * std::max<size_t>(batch.columns, 1) + 2;
}

}  // namespace

std::string_view cut_text(std::string_view bytes, uint64_t max_bytes, TextEncoding encoding) {
    if (bytes.size() <= max_bytes) return bytes;
    size_t cut = static_cast<size_t>(max_bytes);
    if (encoding != TextEncoding::Windows1252) {
        // Back to the first byte of the sequence the cut falls in: at most three continuation
        // bytes come before it in well-formed text.
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        for (int back = 0; back < 3 && cut > 0 && (s[cut] & 0xC0) == 0x80; ++back) --cut;
        if ((s[cut] & 0xC0) == 0x80) cut = static_cast<size_t>(max_bytes);
    }
    return bytes.substr(0, cut);
}

void write_rows(const Batch& batch, std::string& out, TextEncoding encoding) {
    write_rows(batch, out, std::numeric_limits<uint64_t>::max(), encoding);
}

std::string rows_json(const Batch& batch, TextEncoding encoding) {
    return rows_json(batch, std::numeric_limits<uint64_t>::max(), encoding);
}

std::string rows_json(const Batch& batch, uint64_t max_cell_bytes, TextEncoding encoding) {
    std::string out;
    out.reserve(rows_json_room(batch, max_cell_bytes));
    write_rows(batch, out, max_cell_bytes, encoding);
    return out;
}

namespace {

// Rows [start, start + count) as unsigned bounds; none for count < 1.
std::optional<std::pair<uint64_t, uint64_t>> row_range(int64_t start, int64_t count) {
    if (count < 1) return std::nullopt;
    const uint64_t first = start < 0 ? 0 : static_cast<uint64_t>(start);
    const uint64_t end = first > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(count)
                             ? std::numeric_limits<uint64_t>::max()
                             : first + static_cast<uint64_t>(count);
    return std::pair{first, end};
}

}  // namespace

std::string rows_json(const TableSource& source, int64_t start, int64_t count,
                      TextEncoding encoding) {
    const auto range = row_range(start, count);
    if (!range) return "[]";
    // Reused by the thread: the grid asks for rows many times a second.
    thread_local Batch batch;
    source.rows(range->first, range->second, batch);
    return rows_json(batch, encoding);
}

std::string rows_json(const TableSource& source, int64_t start, int64_t count,
                      uint64_t first_column, uint64_t column_count, uint64_t max_cell_bytes,
                      TextEncoding encoding) {
    const auto range = row_range(start, count);
    if (!range) return "[]";
    // A cut never splits a character: the source keeps a few bytes more than the cut may use.
    const uint64_t keep = max_cell_bytes > std::numeric_limits<uint64_t>::max() - 4
                              ? max_cell_bytes
                              : max_cell_bytes + 4;
    Batch batch;
    source.rows_part(range->first, range->second, RowPart{first_column, column_count, keep}, batch);
    return rows_json(batch, max_cell_bytes, encoding);
}

namespace {

// Appends one column's information object.
void write_column_info(const Column& c, std::string& out, TextEncoding encoding) {
    out += "{\"type\":\"";
    out += kind_name(c.kind);
    out += "\",\"maxLen\":";
    char digits[24];
    const uint64_t max_len =
        encoding == TextEncoding::Windows1252 ? c.max_len_windows1252 : c.max_len;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, max_len).ptr);
    if (c.note) {
        out += ",\"note\":";
        write_string(*c.note, out);
    }
    out.push_back('}');
}

}  // namespace

std::string headers_json(const std::vector<Column>& columns, TextEncoding encoding) {
    std::string out = "[";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_string(columns[i].name, out, encoding);
    }
    out.push_back(']');
    return out;
}

std::string headers_json(const TableSource& source, TextEncoding encoding) {
    std::string out = "[";
    // Room for short names: a table of millions of columns is mostly unnamed ones.
    out.reserve(4 * source.column_count() + 2);
    source.visit_column_names([&](std::string_view name) {
        if (out.size() > 1) out.push_back(',');
        write_string(name, out, encoding);
    });
    out.push_back(']');
    return out;
}

std::string column_info_json(const std::vector<Column>& columns, TextEncoding encoding) {
    std::string out = "[";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_column_info(columns[i], out, encoding);
    }
    out.push_back(']');
    return out;
}

std::string column_info_json(const TableSource& source, TextEncoding encoding) {
    std::string out = "[";
    // Room for {"type":"float","maxLen":12345} per column, so that millions of them are written
    // without copying the text again and again as it grows.
    out.reserve(32 * source.column_count() + 2);
    source.visit_columns([&](const Column& column) {
        if (out.size() > 1) out.push_back(',');
        write_column_info(column, out, encoding);
    });
    out.push_back(']');
    return out;
}

}  // namespace csv_core
