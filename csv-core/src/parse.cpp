#include "csv_core/parse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bulk_scan.hpp"

namespace csv_core {
namespace {

constexpr size_t kDetectLines = 64;
constexpr std::array<uint8_t, 3> kCandidates = {',', ';', '\t'};

struct CandidateCounts {
    std::array<uint64_t, 3> current{};
    std::array<uint64_t, 3> lines{};
    std::array<uint64_t, 3> total{};

    void settle_line() {
        for (size_t k = 0; k < kCandidates.size(); ++k) {
            if (current[k] > 0) {
                ++lines[k];
                total[k] += current[k];
            }
            current[k] = 0;
        }
    }
    bool beats(size_t a, size_t b) const {
        return lines[a] > lines[b] || (lines[a] == lines[b] && total[a] > total[b]);
    }
};

// Whether '|' separates the fields of a sample where no candidate occurs: it must occur on every
// line holding more than spaces, so that one stray bar in a one-column file does not split it.
struct BarLines {
    bool line_has_bar = false;
    bool line_has_text = false;
    bool bar_seen = false;
    bool line_without_bar = false;

    void see(uint8_t b) {
        if (b == '|') {
            line_has_bar = true;
            bar_seen = true;
        } else if (b != ' ' && b != kCr) {
            line_has_text = true;
        }
    }
    void settle_line() {
        if (line_has_text && !line_has_bar) line_without_bar = true;
        line_has_bar = false;
        line_has_text = false;
    }
    bool separates() const { return bar_seen && !line_without_bar; }
};

bool is_terminator(uint8_t b) {
    return b == kLf || b == kCr;
}

// Offset after the terminator byte at `p`.
uint64_t after_terminator(const uint8_t* data, uint64_t end, uint64_t p) {
    if (data[p] == kCr && p + 1 < end && data[p + 1] == kLf) return p + 2;
    return p + 1;
}

// First offset in [from, end) holding one of the bytes a, b or c, or `end`. Fields are short, so
// the 16-byte steps start at `from` itself (unaligned) rather than after a scalar prologue.
uint64_t find_any_of3(const uint8_t* data, uint64_t from, uint64_t end, uint8_t a, uint8_t b,
                      uint8_t c) {
    uint64_t p = from;
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
    for (; p + 16 <= end; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, vc));
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(hit));
        if (bits != 0) return p + static_cast<uint64_t>(std::countr_zero(bits));
    }
#endif
    for (; p < end; ++p) {
        const uint8_t x = data[p];
        if (x == a || x == b || x == c) return p;
    }
    return end;
}

#if defined(__SSE2__)
// For the 64 bytes at `p`: bit i of `delimiters` set where byte i is the delimiter `d`, of
// `special` where it is a quote, LF or CR (`q`, `l`, `c`). One load per 16 bytes serves both.
void masks64(const uint8_t* p, __m128i d, __m128i q, __m128i l, __m128i c, uint64_t& delimiters,
             uint64_t& special) {
    delimiters = 0;
    special = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, l)),
                                         _mm_cmpeq_epi8(v, c));
        const int shift = 16 * k;
        delimiters |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)))}
                      << shift;
        special |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(hit))} << shift;
    }
}
#endif

// Where a walk from the field start `p` may resume after passing over up to `count` fields
// made of plain bytes only (no quote, LF or CR), 64 bytes at a time: a field start, and how many
// fields lie before it. Stops early at the first quote or terminator, leaving that field to the
// byte-exact walk.
struct PlainSkip {
    uint64_t at;
    size_t fields;
};

PlainSkip skip_plain_fields(const uint8_t* data, uint64_t end, uint64_t p, uint8_t delimiter,
                            size_t count) {
    PlainSkip out{p, 0};
#if defined(__SSE2__)
    const __m128i vd = _mm_set1_epi8(static_cast<char>(delimiter));
    const __m128i vq = _mm_set1_epi8(static_cast<char>(kQuote));
    const __m128i vl = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i vc = _mm_set1_epi8(static_cast<char>(kCr));
    while (out.fields < count && p + 64 <= end) {
        uint64_t delimiters;
        uint64_t special;
        masks64(data + p, vd, vq, vl, vc, delimiters, special);
        // Only delimiters before the first special byte are known to be real.
        const uint64_t plain = special == 0 ? ~uint64_t{0} : (special & (0 - special)) - 1;
        // The delimiters in order, up to the count wanted (no popcount: it is a library call on
        // the baseline instruction set).
        for (delimiters &= plain; delimiters != 0; delimiters &= delimiters - 1) {
            out.at = p + static_cast<uint64_t>(std::countr_zero(delimiters)) + 1;
            if (++out.fields == count) return out;
        }
        if (special != 0) break;
        p += 64;
    }
#else
    (void)data;
    (void)end;
    (void)delimiter;
    (void)count;
#endif
    return out;
}

// First offset in [from, end) holding the delimiter, LF or CR, or `end`.
uint64_t find_field_end(const uint8_t* data, uint64_t from, uint64_t end, uint8_t delimiter) {
    return find_any_of3(data, from, end, delimiter, kLf, kCr);
}

// First offset in [from, end) holding a quote, or `end`.
uint64_t find_quote(const uint8_t* data, uint64_t from, uint64_t end) {
    if (from >= end) return end;
    const void* q = std::memchr(data + from, kQuote, end - from);
    return q ? static_cast<uint64_t>(static_cast<const uint8_t*>(q) - data) : end;
}

// Offset of the LF or CR that ends the row whose field starts at `start`, or `end` when the row
// runs to the end of the data.
uint64_t row_terminator(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter) {
    // Outside quotes only a quote, LF or CR matters: delimiters merely decide whether a quote
    // opens a quoted field, and that is read off the byte before it.
    uint64_t p = start;
    bool field_start = true;  // p is the first byte of a field
    while (p < end) {
        if (field_start && data[p] == kQuote) {
            // A quoted field: to its closing quote, past doubled quotes.
            ++p;
            while (true) {
                const uint64_t q = find_quote(data, p, end);
                if (q == end) return end;
                p = q + 1;
                if (p < end && data[p] == kQuote) {
                    ++p;
                    continue;
                }
                break;
            }
            field_start = false;
            continue;
        }
        const uint64_t q = find_any_of3(data, p, end, kQuote, kLf, kCr);
        if (q == end) return end;
        if (data[q] != kQuote) return q;
        // Every byte of [p, q) is outside quotes, so a delimiter there is a real one, and a quote
        // right after it opens the next field; any other quote is literal text.
        field_start = q > p && data[q - 1] == delimiter;
        p = field_start ? q : q + 1;
    }
    return end;
}

// Builds one row into a RowBuf; the states follow the dialect's field state machine.
class RowParser {
  public:
    RowParser(const uint8_t* data, uint64_t end, uint8_t delimiter, RowBuf& buf,
              const RowLimits& limits)
        : data_(data),
          end_(end),
          delimiter_(delimiter),
          buf_(buf),
          limits_(limits),
          limited_(limits.first_field > 0 ||
                   limits.max_field_bytes != RowLimits{}.max_field_bytes) {}

    void run(uint64_t start) {
        uint64_t p = start;
        if (limits_.first_field > 0) {
            // Plain fields before the first one kept are passed 64 bytes at a time.
            const size_t wanted = std::min(limits_.first_field, limits_.max_fields - 1);
            const PlainSkip passed = skip_plain_fields(data_, end_, p, delimiter_, wanted);
            p = passed.at;
            skipped_ = passed.fields;
            after_delimiter_ = passed.fields > 0;
        }
        while (p < end_) {
            const uint8_t b = data_[p];
            if (b != delimiter_) after_delimiter_ = false;
            switch (state_) {
                case FieldState::FieldStart:
                    p = on_field_start(p, b);
                    break;
                case FieldState::Quoted:
                    p = on_quoted(p);
                    break;
                case FieldState::QuoteInQuoted:
                    if (b == kQuote) {
                        append_byte(kQuote);
                        state_ = FieldState::Quoted;
                        ++p;
                    } else {
                        p = on_unquoted(p);
                    }
                    break;
                case FieldState::Unquoted:
                    p = on_unquoted(p);
                    break;
            }
            if (done_) return;
        }
        if (after_delimiter_) {
            raw_start_ = end_;
            text_start_ = buf_.text.size();
        }
        push_field(end_);
        buf_.row_end = end_;
        buf_.next_start = end_;
    }

    // Fields walked over before the first one kept.
    size_t skipped() const { return skipped_; }

  private:
    void begin_field(uint64_t p) {
        raw_start_ = p;
        text_start_ = buf_.text.size();
    }
    void push_field(uint64_t raw_end) {
        if (skipped_ < limits_.first_field) {
            ++skipped_;
            return;
        }
        buf_.fields.push_back({raw_start_, raw_end, text_start_, buf_.text.size() - text_start_});
    }
    // Fields met so far, kept or not.
    size_t fields_met() const { return skipped_ + buf_.fields.size(); }
    // Appends decoded bytes [from, to) of the current field, as far as the limits keep them.
    void append(const uint8_t* from, const uint8_t* to) {
        if (limited_) {
            if (skipped_ < limits_.first_field) return;
            const uint64_t kept = buf_.text.size() - text_start_;
            const uint64_t room =
                kept < limits_.max_field_bytes ? limits_.max_field_bytes - kept : 0;
            to = from + std::min<uint64_t>(static_cast<uint64_t>(to - from), room);
        }
        buf_.text.insert(buf_.text.end(), from, to);
    }
    // One decoded byte: pushed straight when nothing is cut, which keeps the loop over plain
    // bytes as tight as a parse without limits.
    void append_byte(uint8_t b) {
        if (!limited_) {
            buf_.text.push_back(b);
            return;
        }
        append(&b, &b + 1);
    }
    // After a field that a delimiter ended: true when the fields kept are all there is to keep,
    // the rest of the row then only walked over.
    bool stop_after_delimiter(uint64_t delimiter_at) {
        if (fields_met() < limits_.max_fields) return false;
        const uint64_t terminator = row_terminator(data_, end_, delimiter_at + 1, delimiter_);
        buf_.row_end = terminator;
        buf_.next_start = terminator == end_ ? end_ : after_terminator(data_, end_, terminator);
        done_ = true;
        return true;
    }
    void end_row(uint64_t p) {
        buf_.row_end = p;
        buf_.next_start = after_terminator(data_, end_, p);
        done_ = true;
    }

    uint64_t on_field_start(uint64_t p, uint8_t b) {
        begin_field(p);
        if (b == kQuote) {
            state_ = FieldState::Quoted;
        } else if (is_terminator(b)) {
            push_field(p);
            end_row(p);
        } else if (b == delimiter_) {
            push_field(p);
            after_delimiter_ = true;
            if (stop_after_delimiter(p)) return end_;
        } else {
            append_byte(b);
            state_ = FieldState::Unquoted;
        }
        return p + 1;
    }

    uint64_t on_quoted(uint64_t p) {
        const uint64_t q = find_quote(data_, p, end_);
        append(data_ + p, data_ + q);
        if (q == end_) return end_;
        state_ = FieldState::QuoteInQuoted;
        return q + 1;
    }

    uint64_t on_unquoted(uint64_t p) {
        const uint64_t q = find_field_end(data_, p, end_, delimiter_);
        append(data_ + p, data_ + q);
        state_ = FieldState::Unquoted;
        if (q == end_) return end_;
        if (q > p) after_delimiter_ = false;
        push_field(q);
        if (data_[q] == delimiter_) {
            state_ = FieldState::FieldStart;
            after_delimiter_ = true;
            if (stop_after_delimiter(q)) return end_;
        } else {
            end_row(q);
        }
        return q + 1;
    }

    const uint8_t* data_;
    uint64_t end_;
    uint8_t delimiter_;
    RowBuf& buf_;
    const RowLimits& limits_;
    // Fields walked over before the first one kept.
    size_t skipped_ = 0;
    // Whether any field may keep less than all of its bytes.
    bool limited_;
    FieldState state_ = FieldState::FieldStart;
    uint64_t raw_start_ = 0;
    uint64_t text_start_ = 0;
    bool after_delimiter_ = false;
    bool done_ = false;
};

}  // namespace

uint8_t detect_delimiter(std::span<const uint8_t> sample) {
    const size_t n = std::min(sample.size(), kDelimiterSample);
    CandidateCounts counts;
    BarLines bars;
    size_t lines = 0;
    bool in_quotes = false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = sample[i];
        if (b == kQuote) {
            in_quotes = !in_quotes;
            bars.line_has_text = true;
        } else if (in_quotes) {
            bars.line_has_text = true;
        } else if (b == kLf) {
            counts.settle_line();
            bars.settle_line();
            if (++lines == kDetectLines) break;
        } else {
            for (size_t k = 0; k < kCandidates.size(); ++k) {
                if (b == kCandidates[k]) ++counts.current[k];
            }
            bars.see(b);
        }
    }
    if (lines < kDetectLines) {
        counts.settle_line();
        bars.settle_line();
    }
    const bool no_candidate =
        std::all_of(counts.lines.begin(), counts.lines.end(), [](uint64_t l) { return l == 0; });
    if (no_candidate && bars.separates()) return '|';
    size_t best = counts.beats(1, 0) ? 1 : 0;
    if (counts.beats(2, best)) best = 2;
    return kCandidates[best];
}

std::string_view RowBuf::field(size_t index) const {
    if (index < first_index || index - first_index >= fields.size()) return {};
    const FieldSpan& f = fields[index - first_index];
    return {reinterpret_cast<const char*>(text.data()) + f.text_start, f.text_len};
}

void parse_row(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter, RowBuf& buf) {
    parse_row(data, end, start, delimiter, buf, RowLimits{});
}

void parse_row(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter, RowBuf& buf,
               const RowLimits& limits) {
    buf.text.clear();
    buf.fields.clear();
    buf.first_index = 0;
    if (start >= end) {
        buf.row_end = end;
        buf.next_start = end;
        return;
    }
    if (limits.max_fields == 0) {
        buf.row_end = row_terminator(data, end, start, delimiter);
        buf.next_start = buf.row_end == end ? end : after_terminator(data, end, buf.row_end);
        return;
    }
    RowParser parser(data, end, delimiter, buf, limits);
    parser.run(start);
    buf.first_index = parser.skipped();
}

uint64_t skip_row(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter) {
    const uint64_t terminator = row_terminator(data, end, start, delimiter);
    return terminator == end ? end : after_terminator(data, end, terminator);
}

namespace {

// Walks one field from its first byte at `p` and returns the offset of the delimiter or
// terminator that ends it (or `end`). With `out`, appends the decoded value.
uint64_t walk_field(const uint8_t* data, uint64_t end, uint64_t p, uint8_t delimiter,
                    std::string* out) {
    auto append = [&](uint64_t from, uint64_t to) {
        if (out) out->append(reinterpret_cast<const char*>(data) + from, to - from);
    };
    if (p < end && data[p] == kQuote) {
        ++p;
        while (true) {
            const uint64_t q = find_quote(data, p, end);
            append(p, q);
            if (q == end) return end;
            p = q + 1;
            if (p < end && data[p] == kQuote) {  // a doubled quote
                append(p, p + 1);
                ++p;
                continue;
            }
            break;
        }
    }
    // Unquoted text, or what follows a closing quote: up to the delimiter or terminator.
    const uint64_t q = find_field_end(data, p, end, delimiter);
    append(p, q);
    return q;
}

}  // namespace

uint64_t parse_field(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter,
                     size_t index, std::string& out) {
    out.clear();
    if (start >= end) return end;
    const PlainSkip skipped = skip_plain_fields(data, end, start, delimiter, index);
    uint64_t p = skipped.at;
    for (size_t field = skipped.fields;; ++field) {
        const bool wanted = field == index;
        const uint64_t stop = walk_field(data, end, p, delimiter, wanted ? &out : nullptr);
        if (stop == end) return end;
        if (data[stop] != delimiter) return after_terminator(data, end, stop);
        if (wanted) return skip_row(data, end, stop + 1, delimiter);
        p = stop + 1;
    }
}

uint64_t for_each_field(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter,
                        bool (*each)(void* context, std::string_view field), void* context) {
    if (start >= end) return end;
    std::string field;
    for (uint64_t p = start;;) {
        field.clear();
        const uint64_t stop = walk_field(data, end, p, delimiter, &field);
        if (!each(context, field)) return stop;
        if (stop == end) return end;
        if (data[stop] != delimiter) return after_terminator(data, end, stop);
        p = stop + 1;
    }
}

void RowScanner::step_scalar(std::span<const uint8_t> bytes, uint64_t base, uint8_t delimiter,
                             std::vector<uint64_t>& checkpoints) {
    const uint8_t* data = bytes.data();
    const uint64_t n = bytes.size();
    auto end_row = [&](uint8_t b) {
        max_finished = std::max(max_finished, fields_in_row);
        fields_in_row = 0;
        state = FieldState::FieldStart;
        pending_cr = b == kCr;
        at_row_start = true;
    };
    uint64_t i = 0;
    while (i < n) {
        const uint8_t b = data[i];
        if (pending_cr) {
            pending_cr = false;
            if (b == kLf) {
                ++i;
                continue;
            }
        }
        if (at_row_start) {
            if (rows_started % kCheckpointRows == 0) checkpoints.push_back(base + i);
            ++rows_started;
            fields_in_row = 1;
            at_row_start = false;
        }
        switch (state) {
            case FieldState::FieldStart:
            case FieldState::QuoteInQuoted:
                if (is_terminator(b)) {
                    end_row(b);
                } else if (b == kQuote) {
                    state = FieldState::Quoted;
                } else if (b == delimiter) {
                    ++fields_in_row;
                    state = FieldState::FieldStart;
                } else {
                    state = FieldState::Unquoted;
                }
                ++i;
                break;
            case FieldState::Quoted: {
                const uint64_t q = find_quote(data, i, n);
                if (q < n) state = FieldState::QuoteInQuoted;
                i = q < n ? q + 1 : n;
                break;
            }
            case FieldState::Unquoted: {
                const uint64_t q = find_field_end(data, i, n, delimiter);
                if (q < n) {
                    if (data[q] == delimiter) {
                        ++fields_in_row;
                        state = FieldState::FieldStart;
                    } else {
                        end_row(data[q]);
                    }
                }
                i = q < n ? q + 1 : n;
                break;
            }
        }
    }
}

void RowScanner::step(std::span<const uint8_t> bytes, uint64_t base, uint8_t delimiter,
                      std::vector<uint64_t>& checkpoints) {
    detail::step_bulk(*this, bytes, base, delimiter, checkpoints, detail::best_scan_level());
}

}  // namespace csv_core
