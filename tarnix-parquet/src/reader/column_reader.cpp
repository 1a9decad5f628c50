// The column reader's side facing rows: taking level pairs and values from the open page for
// whole rows, skipping rows (whole pages when their row counts are known), and the marks left in
// cached pages for later readers. The pages themselves are opened in column_pages.cpp.

#include <algorithm>
#include <cstring>

#include "column_reader.hpp"

namespace tarnix_parquet::reader {

namespace {

// Level pairs of a nested column decoded ahead of their consumption: rows are found by looking
// for repetition level 0, which needs the levels in hand; 16 KiB of them stays in cache.
constexpr int64_t kLookahead = 4096;
// Level pairs skipped per step when skipping inside a page.
constexpr int64_t kSkipStep = 64 * 1024;

Status ok() {
    return csv_core::Ok{};
}

// Largest level in `levels`.
uint16_t max_level(const uint16_t* levels, size_t n) {
    uint16_t m = 0;
    for (size_t i = 0; i < n; ++i) m = std::max(m, levels[i]);
    return m;
}

}  // namespace

ColumnReader::ColumnReader(const ParquetFile::Impl& file, int row_group, int leaf,
                           Decompressor& codecs, bool keep_pages, int64_t row_limit)
    : file_(file),
      chunk_(file.metadata.row_groups[row_group].columns[leaf]),
      leaf_(file.schema->leaves[leaf]),
      offset_index_(file.page_index[row_group][leaf].offset_index
                        ? &*file.page_index[row_group][leaf].offset_index
                        : nullptr),
      codecs_(codecs),
      row_group_(row_group),
      leaf_index_(leaf),
      group_rows_(file.metadata.row_groups[row_group].num_rows),
      bit_width_def_(bit_width_of(static_cast<uint64_t>(leaf_.max_definition_level))),
      bit_width_rep_(bit_width_of(static_cast<uint64_t>(leaf_.max_repetition_level))),
      keep_pages_(keep_pages),
      // Only a page kept in the cache can be decompressed in part: later reads go on with it.
      row_limit_(keep_pages ? row_limit : -1),
      def_(std::make_unique<Levels>()),
      rep_(std::make_unique<Levels>()) {}

ColumnReader::~ColumnReader() = default;

std::string ColumnReader::where() const {
    std::string s = file_.column_name(row_group_, leaf_index_);
    if (page_number_ >= 0) s += ", page " + std::to_string(page_number_);
    return s;
}

Error ColumnReader::error(const std::string& message) const {
    return Error{0, where() + ": " + message};
}

Status ColumnReader::skip_pages(int64_t& rows_left) {
    return offset_index_ ? skip_pages_by_index(rows_left) : skip_pages_by_headers(rows_left);
}

// Moves to the last page starting at or before the target row, straight from the offset index.
Status ColumnReader::skip_pages_by_index(int64_t& rows_left) {
    const auto& pages = offset_index_->page_locations;
    const int64_t target = row_ + rows_left;
    const auto not_passed =
        pages.begin() + std::min<int64_t>(next_data_page_, static_cast<int64_t>(pages.size()));
    const auto after = std::upper_bound(
        not_passed, pages.end(), target,
        [](int64_t row, const PageLocation& page) { return row < page.first_row_index; });
    if (after == pages.begin()) return ok();
    const auto page = static_cast<int64_t>(after - pages.begin()) - 1;
    if (page < next_data_page_ || pages[page].first_row_index <= row_) return ok();
    const auto offset = static_cast<uint64_t>(pages[page].offset);
    if (offset < chunk_start_ || offset >= chunk_end_) {
        return error("the offset index puts page " + std::to_string(page) +
                     " outside the column chunk");
    }
    rows_left -= pages[page].first_row_index - row_;
    row_ = pages[page].first_row_index;
    next_header_ = offset;
    next_data_page_ = page;
    return ok();
}

// Rows and level pairs of a page from its header alone; false when only decoding can tell (the
// caller then opens the page).
bool ColumnReader::rows_from_header(const PageHeader& header, int64_t& rows,
                                    int64_t& entries) const {
    if (header.type == PageType::DataPageV2 && header.data_page_v2) {
        rows = header.data_page_v2->num_rows;
        entries = header.data_page_v2->num_values;
        return true;
    }
    if (header.type == PageType::DataPage && header.data_page && leaf_.max_repetition_level == 0) {
        rows = entries = header.data_page->num_values;
        return true;
    }
    if (header.type == PageType::DataPage || header.type == PageType::DataPageV2 ||
        header.type == PageType::DictionaryPage) {
        return false;
    }
    rows = entries = 0;  // an index page or unknown kind: passed over
    return true;
}

// Without an offset index, pages are passed over header by header while their rows all lie
// before the target.
Status ColumnReader::skip_pages_by_headers(int64_t& rows_left) {
    while (rows_left > 0 && next_header_ < chunk_end_) {
        PageHeader header;
        size_t header_size = 0;
        if (auto status = read_header(next_header_, header, header_size); !status) return status;
        int64_t rows;
        int64_t entries;
        if (!rows_from_header(header, rows, entries) || rows > rows_left) return ok();
        const uint64_t body_at = next_header_ + header_size;
        ++page_number_;
        if (static_cast<uint64_t>(header.compressed_page_size) > chunk_end_ - body_at) {
            return error("the page's " + std::to_string(header.compressed_page_size) +
                         " bytes run past the end of the column chunk");
        }
        next_header_ = body_at + static_cast<uint64_t>(header.compressed_page_size);
        if (header.type == PageType::DataPage || header.type == PageType::DataPageV2) {
            data_page_seen_ = true;
            ++next_data_page_;
        }
        rows_left -= rows;
        row_ += rows;
        entries_ += entries;
    }
    return ok();
}

Status ColumnReader::fill_lookahead() {
    const int64_t count = std::min(page_left_, kLookahead);
    const auto n = static_cast<size_t>(count);
    lookahead_rep_.resize(n * 2);
    lookahead_def_.resize(n * 2);
    auto* rep = lookahead_rep_.as<uint16_t>();
    auto* def = lookahead_def_.as<uint16_t>();
    if (rep_->get(rep, n) != n) {
        return error("repetition levels end before the page's last value");
    }
    if (def_->get(def, n) != n) {
        return error("definition levels end before the page's last value");
    }
    // Levels above the maxima would index past the assembled lists and structs.
    const uint16_t top_rep = max_level(rep, n);
    const uint16_t top_def = max_level(def, n);
    if (top_rep > leaf_.max_repetition_level) {
        return error("repetition level " + std::to_string(top_rep) +
                     " above the column's maximum " + std::to_string(leaf_.max_repetition_level));
    }
    if (top_def > leaf_.max_definition_level) {
        return error("definition level " + std::to_string(top_def) +
                     " above the column's maximum " + std::to_string(leaf_.max_definition_level));
    }
    if (entries_ == 0 && row_ == 0 && count > 0 && rep[0] != 0) {
        return error("the column chunk starts inside a row (repetition level " +
                     std::to_string(rep[0]) + ")");
    }
    lookahead_at_ = 0;
    lookahead_size_ = count;
    page_left_ -= count;
    return ok();
}

Status ColumnReader::advance(int64_t rows, int64_t soft_entries, LeafBatch* out, int64_t& done) {
    done = 0;
    if (!started_) {
        if (auto status = start(); !status) return status;
    }
    if (leaf_.max_repetition_level == 0) return advance_flat(rows, out, done);
    return advance_nested(rows, soft_entries, out, done);
}

Error ColumnReader::chunk_ended() const {
    return error("the column chunk ends after " + std::to_string(row_) + " rows; the row " +
                 "group has " + std::to_string(group_rows_));
}

// A flat column: every level pair is a row, so rows are taken straight from the page.
Status ColumnReader::advance_flat(int64_t rows, LeafBatch* out, int64_t& done) {
    const bool skipping = out == nullptr;
    while (done < rows) {
        if (page_left_ == 0) {
            if (skipping) {
                // Whole pages whose row counts are known go by without being opened.
                int64_t left = rows - done;
                if (auto status = skip_pages(left); !status) return status;
                done = rows - left;
                if (done == rows) break;
            }
            bool found;
            if (auto status = next_data_page(found); !status) return status;
            if (!found) return chunk_ended();
            continue;
        }
        if (skipping) {
            int64_t moved = 0;
            jump_to_mark(rows - done, moved);
            done += moved;
            if (done == rows) break;
        }
        int64_t count = std::min(rows - done, page_left_);
        // Skipped levels are decoded into scratch memory: a step at a time keeps it small.
        if (skipping) count = std::min(count, kSkipStep);
        if (auto status = take_flat(count, out); !status) return status;
        done += count;
    }
    return ok();
}

// Takes `count` level pairs of the open page of a flat column, into `out` or skipped when null.
Status ColumnReader::take_flat(int64_t count, LeafBatch* out) {
    int64_t present = count;  // values stored: the pairs at the maximum definition level
    if (leaf_.max_definition_level > 0) {
        if (auto status = take_flat_def_levels(count, out, present); !status) return status;
    }
    if (out) {
        if (auto status = value_decoder_->decode(present, out->values); !status) return status;
        out->entries += count;
    } else if (auto status = value_decoder_->skip(present); !status) {
        return status;
    }
    page_left_ -= count;
    row_ += count;
    entries_ += count;
    return ok();
}

// Decodes `count` definition levels (into `out`, or scratch memory when skipping) and counts
// the values present among them.
Status ColumnReader::take_flat_def_levels(int64_t count, LeafBatch* out, int64_t& present) {
    const auto max_def = static_cast<uint16_t>(leaf_.max_definition_level);
    const auto n = static_cast<size_t>(count);
    uint16_t* levels;
    if (out) {
        const size_t at = out->def.size();
        out->def.resize(at + n * 2);
        levels = reinterpret_cast<uint16_t*>(out->def.data() + at);
    } else {
        skipped_levels_.resize(n * 2);
        levels = skipped_levels_.as<uint16_t>();
    }
    if (def_->get(levels, n) != n) {
        return error("definition levels end before the page's last value");
    }
    // One pass for both: the highest level (checked, as a corrupt one would count values the
    // page does not have) and the values present.
    uint16_t top = 0;
    present = 0;
    for (size_t i = 0; i < n; ++i) {
        top = std::max(top, levels[i]);
        present += levels[i] == max_def;
    }
    if (top > max_def) {
        return error("definition level " + std::to_string(top) + " above the column's maximum " +
                     std::to_string(max_def));
    }
    return ok();
}

// A nested column: a row starts at every level pair of repetition level 0, so rows are found in
// level pairs decoded ahead (the lookahead).
Status ColumnReader::advance_nested(int64_t rows, int64_t soft_entries, LeafBatch* out,
                                    int64_t& done) {
    while (true) {
        bool ended = false;
        if (auto status = refill_lookahead(rows, out, done, ended); !status) return status;
        if (ended) return ok();
        bool stopped = false;
        if (auto status = take_nested(rows, soft_entries, out, done, stopped); !status) {
            return status;
        }
        if (stopped) return ok();
    }
}

// Makes sure decoded level pairs wait in the lookahead, opening (or, when skipping, passing
// over) pages as needed; `ended` when the read ends here instead.
Status ColumnReader::refill_lookahead(int64_t rows, LeafBatch* out, int64_t& done, bool& ended) {
    ended = false;
    while (lookahead_at_ == lookahead_size_) {
        if (page_left_ > 0) return fill_lookahead();
        // Pages of a column with an offset index start on row boundaries: the rows are complete
        // at the end of a page. Without one, the next page may still continue the last row.
        if (done == rows && offset_index_) {
            ended = true;
            return ok();
        }
        if (!out && done < rows) {
            int64_t left = rows - done;
            if (auto status = skip_pages(left); !status) return status;
            done = rows - left;
            if (done == rows && offset_index_) {
                ended = true;
                return ok();
            }
        }
        bool found;
        if (auto status = next_data_page(found); !status) return status;
        if (!found) {
            if (done < rows) return chunk_ended();
            ended = true;
            return ok();
        }
    }
    return ok();
}

// Takes level pairs from the lookahead until the start of row `rows` past the first, or with
// `soft_entries` the first row start once `out` holds that many; `stopped` when it got there.
Status ColumnReader::take_nested(int64_t rows, int64_t soft_entries, LeafBatch* out, int64_t& done,
                                 bool& stopped) {
    const uint16_t* rep = lookahead_rep_.as<uint16_t>();
    const uint16_t* def = lookahead_def_.as<uint16_t>();
    const auto max_def = static_cast<uint16_t>(leaf_.max_definition_level);
    // Entries `out` would hold with pair i taken, less i.
    const int64_t held = out ? out->entries - lookahead_at_ : 0;
    int64_t end = lookahead_at_;
    int64_t present = 0;
    stopped = false;
    for (; end < lookahead_size_; ++end) {
        if (rep[end] == 0) {
            const bool batch_full = soft_entries > 0 && done > 0 && held + end >= soft_entries;
            if (done == rows || batch_full) {
                stopped = true;
                break;
            }
            ++done;
            ++row_;
        }
        present += def[end] == max_def;
    }
    const int64_t taken = end - lookahead_at_;
    if (out) {
        out->rep.append(rep + lookahead_at_, static_cast<size_t>(taken) * 2);
        out->def.append(def + lookahead_at_, static_cast<size_t>(taken) * 2);
        out->entries += taken;
        if (out->entries > kMaxEntriesPerBatch) {
            return error("more than " + std::to_string(kMaxEntriesPerBatch) +
                         " values in one batch row; the row is too large to read");
        }
        if (auto status = value_decoder_->decode(present, out->values); !status) return status;
    } else if (auto status = value_decoder_->skip(present); !status) {
        return status;
    }
    entries_ += taken;
    lookahead_at_ = end;
    return ok();
}

// After every read and skip, a mark of where the reader stands, for the next reader of the
// same cached page (the next window down starts where this one ended).
Status ColumnReader::read(int64_t rows, int64_t soft_entries, LeafBatch& out, int64_t& rows_read) {
    auto status = advance(rows, soft_entries, &out, rows_read);
    if (status) mark_page();
    return status;
}

Status ColumnReader::skip(int64_t rows) {
    int64_t done = 0;
    if (auto status = advance(rows, 0, nullptr, done); !status) return status;
    if (done != rows)
        return error("skipped " + std::to_string(done) + " of " + std::to_string(rows) + " rows");
    mark_page();
    return ok();
}

// Marks serve flat columns only (a row is then one level pair), with levels in the hybrid
// encoding, in pages kept in the page cache.
void ColumnReader::mark_page() {
    if (!page_hold_ || page_left_ <= 0 || leaf_.max_repetition_level > 0 || !value_decoder_ ||
        (leaf_.max_definition_level > 0 && def_->msb)) {
        return;
    }
    ValueDecoder::Position values;
    if (!value_decoder_->tell(values)) return;
    const RleDecoder::Position def =
        leaf_.max_definition_level > 0 ? def_->rle.tell() : RleDecoder::Position{};
    page_hold_->mark(
        {row_ - page_first_row_, page_left_, def.run, def.done, values.offset, values.done});
}

void ColumnReader::jump_to_mark(int64_t rows, int64_t& moved) {
    moved = 0;
    constexpr int64_t kWorthIt = 4096;  // rows below this are skipped as quickly as looked up
    if (!page_hold_ || rows < kWorthIt || leaf_.max_repetition_level > 0 ||
        (leaf_.max_definition_level > 0 && def_->msb)) {
        return;
    }
    const int64_t here = row_ - page_first_row_;
    PageStream::Mark m;
    if (!page_hold_->nearest_mark(here, here + std::min(rows, page_left_), m)) return;
    if (m.left != page_left_ - (m.row - here)) return;  // not a mark of this page's reading
    auto decoder =
        make_value_decoder(value_encoding_, leaf_.physical_type, leaf_.type_length, value_bytes_,
                           have_dictionary_ ? &dictionary_ : nullptr, where());
    if (!decoder || !decoder.value()->seek({m.values_offset, m.values_done})) return;
    if (leaf_.max_definition_level > 0) {
        RleDecoder def;
        if (!def.seek(def_->rle.data(), def_->rle.size(), bit_width_def_,
                      {m.def_run, m.def_done})) {
            return;
        }
        def_->rle = def;
    }
    value_decoder_ = std::move(decoder).value();
    moved = m.row - here;
    page_left_ = m.left;
    row_ += moved;
    entries_ += moved;
}

}  // namespace tarnix_parquet::reader
