// Row reads, block scans and type inference of a CSV document.

#include <algorithm>
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "csv_core/document.hpp"
#include "csv_core/text_encoding.hpp"

namespace csv_core {
namespace {

constexpr uint64_t kScanRun = 524288;  // bytes read at once by a scan (stays in L2 cache)
constexpr uint64_t kInferAllRows = 50000;

// Bytes of a field type inference copies; longer fields are measured where they lie.
constexpr uint64_t kInferFieldBytes = 65536;

// Whether `prefix`, the start of a value, could begin a number: nothing but digits, signs,
// points and exponent letters.
bool could_be_number(std::string_view prefix) {
    for (const char c : prefix) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return false;
    }
    return true;
}

// The lengths of the decoded value of the field whose bytes in the file are `raw` (from its first
// byte to the delimiter or terminator that ends it), read off those bytes without decoding them:
// a quoted part loses its quotes and counts a doubled quote once; what follows its closing quote
// counts as it stands.
FieldLengths raw_field_lengths(std::string_view raw) {
    FieldLengths out;
    const auto add = [&](std::string_view piece) {
        out.bytes += piece.size();
        out.windows1252 += windows1252_utf8_length(piece);
    };
    if (raw.empty() || raw.front() != '"') {
        add(raw);
        return out;
    }
    size_t p = 1;
    while (true) {
        const size_t q = raw.find('"', p);
        if (q == std::string_view::npos) {
            add(raw.substr(p));
            return out;
        }
        add(raw.substr(p, q - p));
        if (q + 1 < raw.size() && raw[q + 1] == '"') {
            add(raw.substr(q, 1));
            p = q + 2;
            continue;
        }
        add(raw.substr(q + 1));
        return out;
    }
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// skip_row, fast for the common row without quotes: when no quote comes before the first LF or
// CR, that terminator ends the row. At a quote that opens a field (first byte of the row or right
// after a delimiter) skip_row takes over from that field, which it starts in the same state;
// a quote inside unquoted text sends the whole row to skip_row.
uint64_t next_row(const uint8_t* bytes, uint64_t len, uint64_t p, uint8_t delimiter) {
    uint64_t q = p;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
    for (; len - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, quote));
        const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
        if (mask != 0) {
            q += static_cast<uint64_t>(std::countr_zero(mask));
            break;
        }
    }
#endif
    while (q < len && bytes[q] != kLf && bytes[q] != kCr && bytes[q] != kQuote) ++q;
    if (q == len) return len;
    if (bytes[q] == kQuote) {
        const bool opens_field = q == p || bytes[q - 1] == delimiter;
        return skip_row(bytes, len, opens_field ? q : p, delimiter);
    }
    return bytes[q] == kCr && q + 1 < len && bytes[q + 1] == kLf ? q + 2 : q + 1;
}

}  // namespace

void CsvDocument::locate_runs(std::span<RowRun> runs) const {
    const uint8_t* bytes = core_->bytes();
    const uint64_t len = core_->size();
    const uint8_t delimiter = core_->delimiter;
    const uint64_t seen = core_->rows_seen.load(std::memory_order_acquire);
    // The walk's cursor: physical row `row` begins at `p`.
    bool walking = false;
    uint64_t row = 0;
    uint64_t p = 0;
    for (RowRun& run : runs) {
        if (run.count > seen || run.first > seen - run.count) {
            run.start = run.end = len;
            continue;
        }
        const uint64_t block = run.first / kCheckpointRows;
        // Walking on from the cursor is never longer than from the run's checkpoint once the
        // cursor has passed that checkpoint.
        const bool walk_on = walking && row <= run.first && row >= block * kCheckpointRows;
        if (!walk_on) {
            const std::optional<uint64_t> offset = core_->checkpoint(block);
            walking = offset.has_value();
            if (!walking) {
                run.start = run.end = len;
                continue;
            }
            p = *offset;
            row = block * kCheckpointRows;
        }
        for (; row < run.first; ++row) p = next_row(bytes, len, p, delimiter);
        run.start = p;
        for (uint64_t k = 0; k < run.count; ++k) p = next_row(bytes, len, p, delimiter);
        row += run.count;
        run.end = p;
    }
}

void CsvDocument::rows(uint64_t start, uint64_t end, Batch& batch) const {
    const size_t columns = column_count();
    batch.reset(columns);
    const uint64_t count = row_count().count;
    end = std::min(end, count);
    if (start >= end) return;
    const std::optional<uint64_t> first = locate(start + header_rows_);
    if (!first) return;
    RowBuf row;
    // Fields past the last column are in no view: they are walked over, not kept.
    const RowLimits limits{.max_fields = columns};
    uint64_t p = *first;
    for (uint64_t r = start; r < end; ++r) {
        parse_row(core_->bytes(), core_->size(), p, core_->delimiter, row, limits);
        RowView::push_to(row, edits_for(r + header_rows_), batch, r, columns);
        p = row.next_start;
    }
}

void CsvDocument::rows_part(uint64_t start, uint64_t end, const RowPart& part, Batch& batch) const {
    const uint64_t columns = column_count();
    const uint64_t first_column = part.first_in(columns);
    const uint64_t kept = part.count_in(columns);
    batch.reset(static_cast<size_t>(kept));
    end = std::min(end, row_count().count);
    if (start >= end) return;
    const std::optional<uint64_t> first = locate(start + header_rows_);
    if (!first) return;
    RowBuf row;
    const RowLimits limits{.first_field = static_cast<size_t>(first_column),
                           .max_fields = static_cast<size_t>(first_column + kept),
                           .max_field_bytes = part.keep_bytes};
    uint64_t p = *first;
    for (uint64_t r = start; r < end; ++r) {
        parse_row(core_->bytes(), core_->size(), p, core_->delimiter, row, limits);
        const CellEdits* edits = edits_for(r + header_rows_);
        batch.begin_row(r);
        for (uint64_t c = first_column; c < first_column + kept; ++c) {
            std::string_view value = row.field(static_cast<size_t>(c));
            if (edits) {
                for (const auto& [column, edited] : *edits) {
                    if (column == c) value = edited;
                }
            }
            batch.push_cell(value.substr(0, std::min<uint64_t>(value.size(), part.keep_bytes)));
        }
        p = row.next_start;
    }
}

void CsvDocument::rows_at_part(std::span<const uint64_t> row_ids, const RowPart& part,
                               Batch& batch) const {
    batch.reset(static_cast<size_t>(part.count_in(column_count())));
    Batch one;
    for (const uint64_t id : row_ids) {
        rows_part(id, id + 1, part, one);
        if (one.row_count() == 1 && one.columns == batch.columns) batch.push_row_from(one, 0);
    }
}

void CsvDocument::for_rows(uint64_t start, uint64_t end, std::vector<ColumnStats>& stats) const {
    end = std::min(end, row_count().count);
    if (start >= end) return;
    const std::optional<uint64_t> first = locate(start + header_rows_);
    if (!first) return;
    RowBuf row;
    // A field longer than the bytes kept is measured in the file rather than copied out of it.
    const RowLimits limits{.max_fields = stats.size(), .max_field_bytes = kInferFieldBytes};
    uint64_t p = *first;
    for (uint64_t r = start; r < end; ++r) {
        parse_row(core_->bytes(), core_->size(), p, core_->delimiter, row, limits);
        const CellEdits* edits = edits_for(r + header_rows_);
        for (size_t c = 0; c < stats.size(); ++c) {
            std::string_view value = row.field(c);
            bool edited = false;
            if (edits) {
                for (const auto& [column, text] : *edits) {
                    if (column == c) {
                        value = text;
                        edited = true;
                    }
                }
            }
            if (!edited && value.size() >= kInferFieldBytes) {
                push_long_field(row, p, c, stats[c]);
            } else {
                stats[c].push(value);
            }
        }
        p = row.next_start;
    }
}

void CsvDocument::push_long_field(const RowBuf& row, uint64_t row_start, size_t column,
                                  ColumnStats& stats) const {
    const uint8_t* bytes = core_->bytes();
    if (could_be_number(row.field(column))) {
        // Only a text of digits, signs, points and exponents could still be a number: read it
        // whole, as any other value.
        std::string whole;
        parse_field(bytes, core_->size(), row_start, core_->delimiter, column, whole);
        stats.push(whole);
        return;
    }
    const FieldSpan& field = row.fields[column];
    const std::string_view raw(reinterpret_cast<const char*>(bytes) + field.raw_start,
                               field.raw_end - field.raw_start);
    const FieldLengths lengths = raw_field_lengths(raw);
    stats.push_text(lengths.bytes, lengths.windows1252);
}

std::vector<ColumnInfo> CsvDocument::column_info() const {
    std::lock_guard lock(type_mutex_);
    return current_types_locked();
}

const std::vector<ColumnInfo>& CsvDocument::current_types_locked() const {
    // The cache key is read before taking the lock.
    const auto complete = index_complete() ? TypeCache::Complete::Yes : TypeCache::Complete::No;
    const uint64_t generation = edit_generation_;
    const uint64_t column_total = column_count();
    // Reuse the cached types while the key holds; concurrent callers wait for one computation.
    const bool key_matches =
        type_cache_.complete == complete && type_cache_.generation == generation &&
        type_cache_.column_count == column_total && type_cache_.reading == reading_;
    if (key_matches) return type_cache_.types;
    std::vector<ColumnStats> stats(column_total, ColumnStats(reading_));
    sample_rows(stats);
    // Keep the types with the key they were computed for, and whether the same sample looks like
    // a French file.
    type_cache_.types.clear();
    type_cache_.types.reserve(stats.size());
    for (const ColumnStats& s : stats)
        type_cache_.types.push_back({s.kind(), s.max_len, s.max_len_windows1252});
    type_cache_.french = std::any_of(stats.begin(), stats.end(),
                                     [](const ColumnStats& s) { return s.looks_french(); });
    type_cache_.complete = complete;
    type_cache_.generation = generation;
    type_cache_.column_count = column_total;
    type_cache_.reading = reading_;
    return type_cache_.types;
}

void CsvDocument::sample_rows(std::vector<ColumnStats>& stats) const {
    // Sample the start, middle and end of large tables; read every row of smaller ones.
    const uint64_t n = row_count().count;
    if (n > kInferAllRows) {
        for_rows(0, 2048, stats);
        for_rows(n / 2, n / 2 + 1024, stats);
        for_rows(n - 1024, n, stats);
    } else {
        for_rows(0, n, stats);
    }
}

bool CsvDocument::set_cell_reading(CellReading reading) {
    std::lock_guard lock(type_mutex_);
    reading_ = reading;
    return true;
}

CellReading CsvDocument::cell_reading() const {
    std::lock_guard lock(type_mutex_);
    return reading_;
}

CellReading CsvDocument::detected_reading() const {
    // The inference's sample answers it: free once the column types are known.
    std::lock_guard lock(type_mutex_);
    current_types_locked();
    return type_cache_.french ? CellReading::kFr : CellReading::kIntl;
}

ColumnKind CsvDocument::column_kind(uint64_t column) const {
    const auto types = column_info();
    return column < types.size() ? types[column].kind : kKindEmpty;
}

std::vector<Column> CsvDocument::columns() const {
    const auto types = column_info();
    const uint64_t count = column_count();
    std::vector<Column> out;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        Column column;
        column.name = header(i);
        if (i < types.size()) {
            column.kind = types[i].kind;
            column.max_len = types[i].max_len;
            column.max_len_windows1252 = types[i].max_len_windows1252;
        }
        out.push_back(std::move(column));
    }
    return out;
}

void CsvDocument::visit_column_names(FunctionRef<void(std::string_view)> visit) const {
    const uint64_t count = column_count();
    for (uint64_t i = 0; i < count; ++i) visit(header(i));
}

void CsvDocument::visit_columns(FunctionRef<void(const Column&)> visit) const {
    // The cached types are read in place: a copy of millions of them would be thrown away.
    std::lock_guard lock(type_mutex_);
    const std::vector<ColumnInfo>& types = current_types_locked();
    const uint64_t count = column_count();
    Column column;
    for (uint64_t i = 0; i < count; ++i) {
        column.name = header(i);
        const ColumnInfo info = i < types.size() ? types[i] : ColumnInfo{};
        column.kind = info.kind;
        column.max_len = info.max_len;
        column.max_len_windows1252 = info.max_len_windows1252;
        visit(column);
    }
}

namespace {

// One scan over a document: the bounds read once at the start, reused buffers, and the group walk.
class CsvScan {
  public:
    CsvScan(const CsvDocument& doc, const DocumentCore& core,
            const std::map<uint64_t, CellEdits>& edits, uint64_t header_rows,
            std::optional<size_t> column, const Prefilter* prefilter, Visit visit)
        : doc_(doc),
          core_(core),
          edits_(edits),
          header_rows_(header_rows),
          column_(column),
          prefilter_(prefilter),
          visit_(visit) {}

    void run(uint64_t start, uint64_t end) {
        // Work in physical rows, clamped to the rows seen when the scan begins.
        seen_ = core_.rows_seen.load(std::memory_order_acquire);
        start_ = saturating_add(start, header_rows_);
        end_ = std::min(saturating_add(end, header_rows_), seen_);
        if (start_ >= end_) return;
        // Walk the groups of 32 rows between checkpoints, read in runs of up to 512 KiB.
        const uint64_t last_group = (end_ - 1) / kCheckpointRows;
        uint64_t g = start_ / kCheckpointRows;
        while (g <= last_group) {
            collect_offsets(g, last_group);
            if (offsets_.empty()) return;
            const bool stop = offsets_.size() == 1 ? scan_last_group(g) : scan_run(g);
            if (stop) return;
            g += offsets_.size() == 1 ? 1 : offsets_.size() - 1;
        }
    }

  private:
    // Checkpoint g, g + 1, then more while within kScanRun of g, never past the one after
    // last_group.
    void collect_offsets(uint64_t g, uint64_t last_group) {
        offsets_.clear();
        std::shared_lock lock(core_.checkpoint_lock);
        const auto& cps = core_.checkpoints;
        if (g >= cps.size()) return;
        offsets_.push_back(cps[g]);
        const uint64_t limit = std::min<uint64_t>(cps.size() - 1, last_group + 1);
        for (uint64_t k = g + 1; k <= limit; ++k) {
            if (k > g + 1 && cps[k] - cps[g] > kScanRun) break;
            offsets_.push_back(cps[k]);
        }
    }

    // The last recorded group: its end is found by stepping over its rows.
    bool scan_last_group(uint64_t g) {
        const uint64_t rows = std::min(kCheckpointRows, seen_ - g * kCheckpointRows);
        uint64_t p = offsets_[0];
        for (uint64_t i = 0; i < rows; ++i)
            p = skip_row(core_.bytes(), core_.size(), p, core_.delimiter);
        return scan_group(g, core_.bytes() + offsets_[0], p - offsets_[0]);
    }

    // Several whole groups: one positioned read (or the bytes in memory), then group by group.
    bool scan_run(uint64_t g) {
        const uint64_t from = offsets_.front();
        const uint64_t len = offsets_.back() - from;
        const uint8_t* bytes = core_.bytes() + from;
        if (core_.data.is_mapped()) {
            if (buffer_.size() < len) buffer_.resize(len);
            if (read_exact_at(core_.data.fd(), buffer_.data(), len, from).ok())
                bytes = buffer_.data();
        }
        for (size_t i = 0; i + 1 < offsets_.size(); ++i) {
            const uint8_t* group = bytes + (offsets_[i] - from);
            if (scan_group(g + i, group, offsets_[i + 1] - offsets_[i])) return true;
        }
        return false;
    }

    bool group_has_edits(uint64_t first_row) const {
        if (edits_.empty()) return false;
        const auto it = edits_.lower_bound(first_row);
        return it != edits_.end() && it->first < first_row + kCheckpointRows;
    }

    const CellEdits* edits_for(uint64_t row) const {
        if (edits_.empty()) return nullptr;
        const auto it = edits_.find(row);
        return it == edits_.end() ? nullptr : &it->second;
    }

    bool rejects(const uint8_t* bytes, uint64_t len) const {
        return (*prefilter_)(RawChunk{{bytes, len}, true, kQuote});
    }

    // Rows of one group's span [bytes, bytes + len), from physical row g * 32.
    bool scan_group(uint64_t g, const uint8_t* bytes, uint64_t len) {
        const uint64_t first_row = g * kCheckpointRows;
        // Reject the whole group at once when no edit could make a row match.
        const bool edited = group_has_edits(first_row);
        if (prefilter_ && !edited && rejects(bytes, len)) return false;
        // One cell per row when a column is asked for, else every column.
        batch_.reset(column_ ? 1 : doc_.column_count());
        // Rows in range; edited rows are always delivered, others only past the prefilter.
        const uint8_t delimiter = core_.delimiter;
        uint64_t p = 0;
        for (uint64_t r = first_row; r < first_row + kCheckpointRows && r < end_ && p < len; ++r) {
            if (r < start_) {
                p = skip_row(bytes, len, p, delimiter);
                continue;
            }
            const CellEdits* edits = edits_for(r);
            if (!edits && prefilter_) {
                const uint64_t next = next_row(bytes, len, p, delimiter);
                if (rejects(bytes + p, next - p)) {
                    p = next;
                    continue;
                }
            }
            if (column_ && !edits) {
                // One column wanted: decode that field only.
                p = parse_field(bytes, len, p, delimiter, *column_, cell_);
                batch_.begin_row(r - header_rows_);
                batch_.push_cell(cell_);
                continue;
            }
            // Fields past the one wanted, or past the last column, are walked over.
            const size_t fields = column_ ? *column_ + 1 : batch_.columns;
            parse_row(bytes, len, p, delimiter, row_, RowLimits{.max_fields = fields});
            push(r - header_rows_, edits);
            p = row_.next_start;
        }
        // Hand the group's rows to the visitor, which may stop the scan.
        return batch_.row_count() > 0 && visit_(batch_);
    }

    void push(uint64_t id, const CellEdits* edits) {
        if (!column_) {
            RowView::push_to(row_, edits, batch_, id, batch_.columns);
            return;
        }
        batch_.begin_row(id);
        std::string_view value = row_.field(*column_);
        if (edits) {
            for (const auto& [c, edited] : *edits) {
                if (c == *column_) value = edited;
            }
        }
        batch_.push_cell(value);
    }

    const CsvDocument& doc_;
    const DocumentCore& core_;
    const std::map<uint64_t, CellEdits>& edits_;
    uint64_t header_rows_;
    std::optional<size_t> column_;
    const Prefilter* prefilter_;
    Visit visit_;
    uint64_t seen_ = 0;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    std::vector<uint64_t> offsets_;
    std::vector<uint8_t> buffer_;
    Batch batch_;
    RowBuf row_;
    std::string cell_;
};

}  // namespace

void CsvDocument::scan(uint64_t start, uint64_t end, std::optional<size_t> column,
                       const Prefilter* prefilter, Visit visit) const {
    const std::shared_ptr<const DocumentCore> core = core_;
    CsvScan(*this, *core, edits_, header_rows_, column, prefilter, visit).run(start, end);
}

}  // namespace csv_core
