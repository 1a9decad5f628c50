#include "column_reader.hpp"

#include <algorithm>
#include <cstring>

namespace tarnix_parquet::reader {

namespace {

// Level pairs of a nested column decoded ahead of their consumption.
constexpr int64_t kLookahead = 4096;
// Level pairs skipped per step when skipping inside a page.
constexpr int64_t kSkipStep = 64 * 1024;
// Read-ahead of the chunk reader: starts small (a few rows wanted) and doubles while reading on.
constexpr size_t kFirstReadAhead = 64 * 1024;
constexpr size_t kMaxReadAhead = 8u << 20;
// First guess at a page header's size; grown when the header is longer.
constexpr size_t kHeaderWindow = 1024;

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

struct ColumnReader::Levels {
    bool msb = false;
    RleDecoder rle;
    MsbBitReader bits;

    size_t get(uint16_t* out, size_t n) { return msb ? bits.get(out, n) : rle.get(out, n); }
};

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

Status ColumnReader::start() {
    if (chunk_.encrypted)
        return error("the column chunk is encrypted; encrypted data is not supported");
    if (chunk_.file_path) {
        return error("the column chunk lives in another file ('" + *chunk_.file_path +
                     "'), which is not supported");
    }
    if (!chunk_.has_meta_data) return error("the column chunk has no metadata");
    const ColumnMetaData& m = chunk_.meta_data;
    if (m.type != leaf_.physical_type) {
        return error("the column chunk holds " + to_string(m.type) +
                     " values but the schema says " + to_string(leaf_.physical_type));
    }
    if (!m.path_in_schema.empty() && m.path_in_schema != leaf_.path) {
        return error("the column chunk's path does not match the schema");
    }
    if (!codec_supported(m.codec)) {
        return error("compression codec " + to_string(m.codec) +
                     " is not supported (supported: UNCOMPRESSED, SNAPPY, GZIP, ZSTD)");
    }
    uint64_t start = static_cast<uint64_t>(m.data_page_offset);
    if (m.dictionary_page_offset && *m.dictionary_page_offset > 0 &&
        static_cast<uint64_t>(*m.dictionary_page_offset) < start) {
        start = static_cast<uint64_t>(*m.dictionary_page_offset);
    }
    const uint64_t size = file_.file->size();
    const auto length = static_cast<uint64_t>(m.total_compressed_size);
    if (start > size || length > size - start) {
        return error("the column chunk (" + std::to_string(length) + " bytes at offset " +
                     std::to_string(start) + ") lies outside the file (" + std::to_string(size) +
                     " bytes)");
    }
    chunk_start_ = start;
    chunk_end_ = start + length;
    next_header_ = start;
    started_ = true;
    // A dictionary page comes first; load it now so page skips can land anywhere. With an offset
    // index it can only lie before the first data page: nothing to read when there is no gap,
    // and only the gap when there is one.
    uint64_t probe_end = chunk_end_;
    bool exact = false;
    if (offset_index_ && !offset_index_->page_locations.empty()) {
        const auto first = static_cast<uint64_t>(offset_index_->page_locations[0].offset);
        if (first >= chunk_start_ && first <= chunk_end_) {
            probe_end = first;
            exact = true;
        }
    }
    if (next_header_ >= probe_end) return ok();
    PageHeader h;
    size_t hs = 0;
    const uint8_t* gap = nullptr;
    if (exact) {
        if (auto st =
                fetch(chunk_start_, static_cast<size_t>(probe_end - chunk_start_), gap, false);
            !st) {
            return st;
        }
        auto d = decode_page_header(
            std::span<const uint8_t>(gap, static_cast<size_t>(probe_end - chunk_start_)), hs);
        if (!d) return error(d.error().message);
        h = std::move(d).value();
    } else if (auto st = read_header(next_header_, h, hs); !st) {
        return st;
    }
    if (h.type != PageType::DictionaryPage) return ok();
    ++page_number_;
    const uint64_t body_at = next_header_ + hs;
    if (static_cast<uint64_t>(h.compressed_page_size) > probe_end - body_at) {
        return error("the dictionary page's " + std::to_string(h.compressed_page_size) +
                     " bytes run past the end of the column chunk");
    }
    const uint8_t* body;
    if (auto st = fetch(body_at, static_cast<size_t>(h.compressed_page_size), body); !st) return st;
    next_header_ = body_at + static_cast<uint64_t>(h.compressed_page_size);
    if (auto st = load_dictionary(h, body); !st) return st;
    return ok();
}

Status ColumnReader::fetch(uint64_t offset, size_t length, const uint8_t*& data, bool read_ahead) {
    if (offset >= io_start_ && offset - io_start_ <= io_.size() &&
        length <= io_.size() - (offset - io_start_)) {
        data = io_.data() + (offset - io_start_);
        return ok();
    }
    // Read on from here: the wanted bytes and some read-ahead, never past the chunk.
    const size_t ahead = !read_ahead   ? 0
                         : io_.empty() ? kFirstReadAhead
                                       : std::min(io_.size() * 2, kMaxReadAhead);
    const uint64_t left = chunk_end_ - offset;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(length, ahead), left));
    io_.resize(want);
    io_start_ = offset;
    if (auto st = file_.file->read_at(offset, io_.data(), want); !st) {
        io_.clear();
        return error(st.error().message);
    }
    data = io_.data();
    return ok();
}

Status ColumnReader::read_header(uint64_t offset, PageHeader& header, size_t& header_size) {
    const uint64_t remaining = chunk_end_ - offset;
    size_t window = static_cast<size_t>(std::min<uint64_t>(remaining, kHeaderWindow));
    while (true) {
        const uint8_t* p;
        if (auto st = fetch(offset, window, p); !st) return st;
        auto h = decode_page_header(std::span<const uint8_t>(p, window), header_size);
        if (h) {
            header = std::move(h).value();
            return ok();
        }
        if (window == remaining) {
            return Error{0, file_.column_name(row_group_, leaf_index_) + ", page " +
                                std::to_string(page_number_ + 1) + ": " + h.error().message};
        }
        window = static_cast<size_t>(std::min<uint64_t>(remaining, uint64_t{window} * 16));
    }
}

Status ColumnReader::load_dictionary(const PageHeader& h, const uint8_t* body) {
    if (!h.dictionary_page) return error("DICTIONARY_PAGE without its DictionaryPageHeader");
    if (have_dictionary_ || data_page_seen_) {
        return error(have_dictionary_ ? "a second dictionary page"
                                      : "a dictionary page after data pages");
    }
    const std::string what = where();
    const std::span<const uint8_t> compressed(body, static_cast<size_t>(h.compressed_page_size));
    if (auto st =
            codecs_.decompress(chunk_.meta_data.codec, compressed,
                               static_cast<size_t>(h.uncompressed_page_size), page_buf_, what);
        !st) {
        return st;
    }
    if (auto st =
            decode_dictionary(h.dictionary_page->encoding, leaf_.physical_type, leaf_.type_length,
                              std::span<const uint8_t>(page_buf_.data(), page_buf_.size()),
                              h.dictionary_page->num_values, dictionary_, what);
        !st) {
        return st;
    }
    have_dictionary_ = true;
    return ok();
}

size_t ColumnReader::bytes_wanted(size_t size, int64_t values, Encoding encoding) const {
    // Only encodings whose values lie in order, each where the ones before it end: a prefix of
    // the bytes then holds a prefix of the values, and running out of it is an error, never a
    // wrong value. (Split streams, for one, place a value's bytes by the page's whole size.)
    const bool in_order = encoding == Encoding::Plain || encoding == Encoding::PlainDictionary ||
                          encoding == Encoding::RleDictionary;
    if (row_limit_ < 0 || !in_order || values <= 0 || leaf_.max_repetition_level > 0) return size;
    const double share = static_cast<double>(row_limit_ - row_) / static_cast<double>(values);
    if (share >= 1) return size;
    // Values are rarely spread evenly: a quarter more and a little slack.
    constexpr size_t kSlack = 64 * 1024;
    const auto likely =
        static_cast<size_t>(std::max(share, 0.0) * 1.25 * static_cast<double>(size));
    return std::min(size, likely + kSlack);
}

Status ColumnReader::decompress_page(uint64_t at, const uint8_t* stored, size_t stored_size,
                                     size_t size, size_t wanted, const std::string& what,
                                     std::span<const uint8_t>& out) {
    const Codec codec = chunk_.meta_data.codec;
    // Keyed by offset and codec: two chunks a corrupt file points at the same bytes with
    // different codecs do not share a page.
    const uint64_t key = at * 8 + (static_cast<uint64_t>(codec) & 7);
    if (keep_pages_) page_hold_ = file_.pages.get(key, size);
    const bool stream = keep_pages_ && !page_hold_ && wanted < size &&
                        PageStream::streams(codec, stored_size, size);
    if (!stored && !page_hold_ && !stream) {
        if (auto st = fetch(at, stored_size, stored); !st) return st;
    }
    if (!keep_pages_) {
        if (auto st = codecs_.decompress(codec, std::span<const uint8_t>(stored, stored_size), size,
                                         page_buf_, what);
            !st) {
            return st;
        }
        out = std::span<const uint8_t>(page_buf_.data(), page_buf_.size());
        return ok();
    }
    if (!page_hold_) {
        Buffer memory = file_.pages.make_room(size);
        auto page = stream ? PageStream::streamed(codec, file_.file, at, stored_size, size, what,
                                                  std::move(memory))
                           : PageStream::whole(codec, std::span<const uint8_t>(stored, stored_size),
                                               size, codecs_, what, std::move(memory));
        if (!page) return page.error();
        file_.pages.put(key, page.value());
        page_hold_ = std::move(page).value();
    }
    if (auto st = page_hold_->ensure(wanted); !st) return st;
    out = page_hold_->bytes();
    return ok();
}

Status ColumnReader::open_data_page(const PageHeader& h, const uint8_t* body, uint64_t body_at,
                                    bool whole) {
    const std::string what = where();
    page_hold_.reset();  // set again when this page comes through the page cache
    const Codec codec = chunk_.meta_data.codec;
    const auto compressed = static_cast<size_t>(h.compressed_page_size);
    const auto uncompressed = static_cast<size_t>(h.uncompressed_page_size);
    std::span<const uint8_t> values;
    Encoding encoding;
    int64_t count;
    if (h.type == PageType::DataPage) {
        if (!h.data_page) return error("DATA_PAGE without its DataPageHeader");
        const DataPageHeader& dp = *h.data_page;
        std::span<const uint8_t> data;
        if (codec == Codec::Uncompressed) {
            if (compressed != uncompressed) {
                return error("uncompressed page of " + std::to_string(compressed) +
                             " bytes announced as " + std::to_string(uncompressed));
            }
            data = std::span<const uint8_t>(body, compressed);
        } else {
            const size_t wanted = bytes_wanted(uncompressed, dp.num_values, dp.encoding);
            if (auto st = decompress_page(body_at, whole ? body : nullptr, compressed, uncompressed,
                                          wanted, what, data);
                !st) {
                return st;
            }
        }
        const uint8_t* p = data.data();
        const uint8_t* end = p + data.size();
        count = dp.num_values;
        auto init_levels = [&](Levels& lv, Encoding enc, int width, const char* kind) -> Status {
            if (enc == Encoding::Rle) {
                if (end - p < 4) return error(std::string(kind) + " levels without their length");
                uint32_t len;
                std::memcpy(&len, p, 4);
                if (len > static_cast<size_t>(end - p - 4)) {
                    return error(std::string(kind) + " levels of " + std::to_string(len) +
                                 " bytes in a page of " + std::to_string(data.size()));
                }
                lv.msb = false;
                lv.rle.reset(p + 4, len, width);
                p += 4 + len;
            } else if (enc == Encoding::BitPacked) {
                const uint64_t bytes =
                    (static_cast<uint64_t>(count) * static_cast<uint64_t>(width) + 7) / 8;
                if (bytes > static_cast<uint64_t>(end - p)) {
                    return error(std::string(kind) + " levels (BIT_PACKED) need " +
                                 std::to_string(bytes) + " bytes, the page has " +
                                 std::to_string(end - p));
                }
                lv.msb = true;
                lv.bits.reset(p, static_cast<size_t>(bytes), width);
                p += bytes;
            } else {
                return error(std::string(kind) + " levels encoded with " + to_string(enc));
            }
            return ok();
        };
        if (leaf_.max_repetition_level > 0) {
            if (auto st =
                    init_levels(*rep_, dp.repetition_level_encoding, bit_width_rep_, "repetition");
                !st) {
                return st;
            }
        }
        if (leaf_.max_definition_level > 0) {
            if (auto st =
                    init_levels(*def_, dp.definition_level_encoding, bit_width_def_, "definition");
                !st) {
                return st;
            }
        }
        values = std::span<const uint8_t>(p, static_cast<size_t>(end - p));
        encoding = dp.encoding;
        page_v2_ = false;
    } else {
        if (!h.data_page_v2) return error("DATA_PAGE_V2 without its DataPageHeaderV2");
        const DataPageHeaderV2& dp = *h.data_page_v2;
        const auto rep_len = static_cast<uint64_t>(dp.repetition_levels_byte_length);
        const auto def_len = static_cast<uint64_t>(dp.definition_levels_byte_length);
        if (rep_len + def_len > compressed || rep_len + def_len > uncompressed) {
            return error("levels of " + std::to_string(rep_len + def_len) + " bytes in a page of " +
                         std::to_string(compressed));
        }
        const uint8_t* levels = body;
        if (!whole && rep_len + def_len > 0) {
            // Fetching the values below may move the read buffer the levels lie in.
            levels_.resize(static_cast<size_t>(rep_len + def_len));
            std::memcpy(levels_.data(), body, levels_.size());
            levels = levels_.data();
        }
        rep_->msb = false;
        rep_->rle.reset(levels, static_cast<size_t>(rep_len), bit_width_rep_);
        def_->msb = false;
        def_->rle.reset(levels + rep_len, static_cast<size_t>(def_len), bit_width_def_);
        const uint64_t stored_at = body_at + rep_len + def_len;
        const std::span<const uint8_t> stored(whole ? body + rep_len + def_len : nullptr,
                                              compressed - static_cast<size_t>(rep_len + def_len));
        const size_t wanted = uncompressed - static_cast<size_t>(rep_len + def_len);
        // A page of nulls only has no values section at all: writers store nothing rather than
        // compress nothing, so an empty section is zero values whatever the codec.
        if (stored.empty()) {
            values = stored;
        } else if (dp.is_compressed && codec != Codec::Uncompressed) {
            if (auto st =
                    decompress_page(stored_at, stored.data(), stored.size(), wanted,
                                    bytes_wanted(wanted, dp.num_rows, dp.encoding), what, values);
                !st) {
                return st;
            }
        } else {
            if (!whole) return error("the page's values were not read");  // never: see the caller
            if (stored.size() != wanted) {
                return error("uncompressed values of " + std::to_string(stored.size()) +
                             " bytes announced as " + std::to_string(wanted));
            }
            values = stored;
        }
        count = dp.num_values;
        encoding = dp.encoding;
        page_v2_ = true;
    }
    auto decoder = make_value_decoder(encoding, leaf_.physical_type, leaf_.type_length, values,
                                      have_dictionary_ ? &dictionary_ : nullptr, what);
    if (!decoder) return decoder.error();
    values_ = std::move(decoder).value();
    values_bytes_ = values;
    values_encoding_ = encoding;
    page_first_row_ = row_;
    page_left_ = count;
    la_pos_ = la_len_ = 0;
    return ok();
}

Status ColumnReader::next_data_page(bool& found) {
    found = false;
    while (next_header_ < chunk_end_) {
        PageHeader h;
        size_t hs = 0;
        if (auto st = read_header(next_header_, h, hs); !st) return st;
        ++page_number_;
        const uint64_t body_at = next_header_ + hs;
        if (static_cast<uint64_t>(h.compressed_page_size) > chunk_end_ - body_at) {
            return error("the page's " + std::to_string(h.compressed_page_size) +
                         " bytes run past the end of the column chunk (" +
                         std::to_string(chunk_end_ - body_at) + " bytes left)");
        }
        next_header_ = body_at + static_cast<uint64_t>(h.compressed_page_size);
        if (h.type != PageType::DictionaryPage && h.type != PageType::DataPage &&
            h.type != PageType::DataPageV2) {
            continue;  // index pages and page kinds this reader does not know
        }
        // A data page that may be kept or streamed is not fetched whole: only the levels a
        // version-2 page stores ahead of its values.
        const Codec codec = chunk_.meta_data.codec;
        const bool whole =
            h.type == PageType::DictionaryPage || !keep_pages_ || codec == Codec::Uncompressed ||
            (h.type == PageType::DataPageV2 && (!h.data_page_v2 || !h.data_page_v2->is_compressed));
        size_t fetched = static_cast<size_t>(h.compressed_page_size);
        if (!whole) {
            fetched = 0;
            if (h.type == PageType::DataPageV2) {
                fetched = static_cast<size_t>(
                    std::min<int64_t>(int64_t{h.data_page_v2->repetition_levels_byte_length} +
                                          h.data_page_v2->definition_levels_byte_length,
                                      h.compressed_page_size));
            }
        }
        const uint8_t* body = nullptr;
        if (fetched > 0) {
            if (auto st = fetch(body_at, fetched, body); !st) return st;
        }
        if (h.type == PageType::DictionaryPage) {
            if (auto st = load_dictionary(h, body); !st) return st;
            continue;
        }
        if (auto st = open_data_page(h, body, body_at, whole); !st) return st;
        data_page_seen_ = true;
        ++next_data_page_;
        if (page_left_ > 0) {
            found = true;
            return ok();
        }
    }
    return ok();
}

Status ColumnReader::skip_pages(int64_t& rows_left) {
    if (offset_index_) {
        const auto& locs = offset_index_->page_locations;
        const int64_t target = row_ + rows_left;
        // The last page starting at or before the target row.
        auto it = std::upper_bound(
            locs.begin() + std::min<int64_t>(next_data_page_, static_cast<int64_t>(locs.size())),
            locs.end(), target,
            [](int64_t row, const PageLocation& p) { return row < p.first_row_index; });
        if (it == locs.begin()) return ok();
        const auto p = static_cast<int64_t>(it - locs.begin()) - 1;
        if (p < next_data_page_ || locs[p].first_row_index <= row_) return ok();
        const auto offset = static_cast<uint64_t>(locs[p].offset);
        if (offset < chunk_start_ || offset >= chunk_end_) {
            return error("the offset index puts page " + std::to_string(p) +
                         " outside the column chunk");
        }
        rows_left -= locs[p].first_row_index - row_;
        row_ = locs[p].first_row_index;
        next_header_ = offset;
        next_data_page_ = p;
        return ok();
    }
    while (rows_left > 0 && next_header_ < chunk_end_) {
        PageHeader h;
        size_t hs = 0;
        if (auto st = read_header(next_header_, h, hs); !st) return st;
        int64_t rows;
        int64_t entries;
        if (h.type == PageType::DataPageV2 && h.data_page_v2) {
            rows = h.data_page_v2->num_rows;
            entries = h.data_page_v2->num_values;
        } else if (h.type == PageType::DataPage && h.data_page && leaf_.max_repetition_level == 0) {
            rows = entries = h.data_page->num_values;
        } else if (h.type == PageType::DataPage || h.type == PageType::DataPageV2 ||
                   h.type == PageType::DictionaryPage) {
            return ok();  // rows unknown without decoding: the caller opens it
        } else {
            rows = entries = 0;  // an index page or unknown kind: passed over
        }
        if (rows > rows_left) return ok();
        const uint64_t body_at = next_header_ + hs;
        if (static_cast<uint64_t>(h.compressed_page_size) > chunk_end_ - body_at) {
            ++page_number_;
            return error("the page's " + std::to_string(h.compressed_page_size) +
                         " bytes run past the end of the column chunk");
        }
        ++page_number_;
        next_header_ = body_at + static_cast<uint64_t>(h.compressed_page_size);
        if (h.type == PageType::DataPage || h.type == PageType::DataPageV2) {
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
    const int64_t k = std::min(page_left_, kLookahead);
    la_rep_.resize(static_cast<size_t>(k) * 2);
    la_def_.resize(static_cast<size_t>(k) * 2);
    auto* r = la_rep_.as<uint16_t>();
    auto* d = la_def_.as<uint16_t>();
    if (rep_->get(r, static_cast<size_t>(k)) != static_cast<size_t>(k)) {
        return error("repetition levels end before the page's last value");
    }
    if (def_->get(d, static_cast<size_t>(k)) != static_cast<size_t>(k)) {
        return error("definition levels end before the page's last value");
    }
    const uint16_t mr = max_level(r, static_cast<size_t>(k));
    const uint16_t md = max_level(d, static_cast<size_t>(k));
    if (mr > leaf_.max_repetition_level) {
        return error("repetition level " + std::to_string(mr) + " above the column's maximum " +
                     std::to_string(leaf_.max_repetition_level));
    }
    if (md > leaf_.max_definition_level) {
        return error("definition level " + std::to_string(md) + " above the column's maximum " +
                     std::to_string(leaf_.max_definition_level));
    }
    if (entries_ == 0 && row_ == 0 && k > 0 && r[0] != 0) {
        return error("the column chunk starts inside a row (repetition level " +
                     std::to_string(r[0]) + ")");
    }
    la_pos_ = 0;
    la_len_ = k;
    page_left_ -= k;
    return ok();
}

Status ColumnReader::advance(int64_t rows, int64_t soft_entries, LeafBatch* out, int64_t& done) {
    done = 0;
    if (!started_) {
        if (auto st = start(); !st) return st;
    }
    const auto max_def = static_cast<uint16_t>(leaf_.max_definition_level);
    auto chunk_ended = [&]() {
        return error("the column chunk ends after " + std::to_string(row_) + " rows; the row " +
                     "group has " + std::to_string(group_rows_));
    };

    if (leaf_.max_repetition_level == 0) {
        while (done < rows) {
            if (page_left_ == 0) {
                if (!out) {
                    int64_t left = rows - done;
                    if (auto st = skip_pages(left); !st) return st;
                    done = rows - left;
                    if (done == rows) break;
                }
                bool found;
                if (auto st = next_data_page(found); !st) return st;
                if (!found) return chunk_ended();
                continue;
            }
            if (!out) {
                int64_t moved = 0;
                jump_to_mark(rows - done, moved);
                done += moved;
                if (done == rows) break;
            }
            int64_t m = std::min(rows - done, page_left_);
            if (!out) m = std::min(m, kSkipStep);
            int64_t nn = m;
            if (max_def > 0) {
                uint16_t* lv;
                if (out) {
                    const size_t at = out->def.size();
                    out->def.resize(at + static_cast<size_t>(m) * 2);
                    lv = reinterpret_cast<uint16_t*>(out->def.data() + at);
                } else {
                    scratch_.resize(static_cast<size_t>(m) * 2);
                    lv = scratch_.as<uint16_t>();
                }
                if (def_->get(lv, static_cast<size_t>(m)) != static_cast<size_t>(m)) {
                    return error("definition levels end before the page's last value");
                }
                uint16_t top = 0;
                nn = 0;
                for (int64_t i = 0; i < m; ++i) {
                    top = std::max(top, lv[i]);
                    nn += lv[i] == max_def;
                }
                if (top > max_def) {
                    return error("definition level " + std::to_string(top) +
                                 " above the column's maximum " + std::to_string(max_def));
                }
            }
            if (out) {
                if (auto st = values_->decode(nn, out->values); !st) return st;
                out->entries += m;
            } else {
                if (auto st = values_->skip(nn); !st) return st;
            }
            page_left_ -= m;
            done += m;
            row_ += m;
            entries_ += m;
        }
        return ok();
    }

    // Nested: rows start where the repetition level is 0.
    while (true) {
        if (la_pos_ == la_len_) {
            if (page_left_ == 0) {
                // Pages of a column with an offset index start on row boundaries.
                if (done == rows && offset_index_) break;
                if (!out && done < rows) {
                    int64_t left = rows - done;
                    if (auto st = skip_pages(left); !st) return st;
                    done = rows - left;
                    if (done == rows && offset_index_) break;
                }
                bool found;
                if (auto st = next_data_page(found); !st) return st;
                if (!found) {
                    if (done < rows) return chunk_ended();
                    break;
                }
                continue;
            }
            if (auto st = fill_lookahead(); !st) return st;
        }
        const uint16_t* r = la_rep_.as<uint16_t>();
        const uint16_t* d = la_def_.as<uint16_t>();
        int64_t i = la_pos_;
        int64_t nn = 0;
        bool stop = false;
        const int64_t held = out ? out->entries - la_pos_ : 0;
        for (; i < la_len_; ++i) {
            if (r[i] == 0) {
                if (done == rows || (soft_entries > 0 && done > 0 && held + i >= soft_entries)) {
                    stop = true;
                    break;
                }
                ++done;
                ++row_;
            }
            nn += d[i] == max_def;
        }
        const int64_t k = i - la_pos_;
        if (out) {
            out->rep.append(r + la_pos_, static_cast<size_t>(k) * 2);
            out->def.append(d + la_pos_, static_cast<size_t>(k) * 2);
            out->entries += k;
            if (out->entries > kMaxEntriesPerBatch) {
                return error("more than " + std::to_string(kMaxEntriesPerBatch) +
                             " values in one batch row; the row is too large to read");
            }
            if (auto st = values_->decode(nn, out->values); !st) return st;
        } else {
            if (auto st = values_->skip(nn); !st) return st;
        }
        entries_ += k;
        la_pos_ = i;
        if (stop) break;
    }
    return ok();
}

Status ColumnReader::read(int64_t rows, int64_t soft_entries, LeafBatch& out, int64_t& rows_read) {
    auto st = advance(rows, soft_entries, &out, rows_read);
    if (st) mark_page();
    return st;
}

Status ColumnReader::skip(int64_t rows) {
    int64_t done = 0;
    if (auto st = advance(rows, 0, nullptr, done); !st) return st;
    if (done != rows)
        return error("skipped " + std::to_string(done) + " of " + std::to_string(rows) + " rows");
    mark_page();
    return ok();
}

// Marks serve flat columns only (a row is then one level pair), with levels in the hybrid
// encoding, in pages kept in the page cache.
void ColumnReader::mark_page() {
    if (!page_hold_ || page_left_ <= 0 || leaf_.max_repetition_level > 0 || !values_ ||
        (leaf_.max_definition_level > 0 && def_->msb)) {
        return;
    }
    ValueDecoder::Position values;
    if (!values_->tell(values)) return;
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
        make_value_decoder(values_encoding_, leaf_.physical_type, leaf_.type_length, values_bytes_,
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
    values_ = std::move(decoder).value();
    moved = m.row - here;
    page_left_ = m.left;
    row_ += moved;
    entries_ += moved;
}

}  // namespace tarnix_parquet::reader
