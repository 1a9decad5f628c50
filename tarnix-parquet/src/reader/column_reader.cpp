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

Status ColumnReader::check_chunk() const {
    if (chunk_.encrypted)
        return error("the column chunk is encrypted; encrypted data is not supported");
    if (chunk_.file_path) {
        return error("the column chunk lives in another file ('" + *chunk_.file_path +
                     "'), which is not supported");
    }
    if (!chunk_.has_meta_data) return error("the column chunk has no metadata");
    const ColumnMetaData& meta = chunk_.meta_data;
    if (meta.type != leaf_.physical_type) {
        return error("the column chunk holds " + to_string(meta.type) +
                     " values but the schema says " + to_string(leaf_.physical_type));
    }
    if (!meta.path_in_schema.empty() && meta.path_in_schema != leaf_.path) {
        return error("the column chunk's path does not match the schema");
    }
    if (!codec_supported(meta.codec)) {
        return error("compression codec " + to_string(meta.codec) +
                     " is not supported (supported: UNCOMPRESSED, SNAPPY, GZIP, ZSTD)");
    }
    return ok();
}

Status ColumnReader::start() {
    if (auto status = check_chunk(); !status) return status;
    const ColumnMetaData& meta = chunk_.meta_data;
    // The chunk starts at its dictionary page when one lies before the data pages.
    uint64_t start = static_cast<uint64_t>(meta.data_page_offset);
    if (meta.dictionary_page_offset && *meta.dictionary_page_offset > 0 &&
        static_cast<uint64_t>(*meta.dictionary_page_offset) < start) {
        start = static_cast<uint64_t>(*meta.dictionary_page_offset);
    }
    const uint64_t file_size = file_.file->size();
    const auto length = static_cast<uint64_t>(meta.total_compressed_size);
    if (start > file_size || length > file_size - start) {
        return error("the column chunk (" + std::to_string(length) + " bytes at offset " +
                     std::to_string(start) + ") lies outside the file (" +
                     std::to_string(file_size) + " bytes)");
    }
    chunk_start_ = start;
    chunk_end_ = start + length;
    next_header_ = start;
    started_ = true;
    return load_leading_dictionary();
}

// A dictionary page comes first; load it now so page skips can land anywhere. With an offset
// index it can only lie before the first data page: nothing to read when there is no gap, and
// only the gap when there is one.
Status ColumnReader::load_leading_dictionary() {
    uint64_t probe_end = chunk_end_;
    bool gap_known = false;
    if (offset_index_ && !offset_index_->page_locations.empty()) {
        const auto first = static_cast<uint64_t>(offset_index_->page_locations[0].offset);
        if (first >= chunk_start_ && first <= chunk_end_) {
            probe_end = first;
            gap_known = true;
        }
    }
    if (next_header_ >= probe_end) return ok();
    PageHeader header;
    size_t header_size = 0;
    if (auto status = gap_known ? read_gap_header(probe_end, header, header_size)
                                : read_header(next_header_, header, header_size);
        !status) {
        return status;
    }
    if (header.type != PageType::DictionaryPage) return ok();
    ++page_number_;
    const uint64_t body_at = next_header_ + header_size;
    const auto body_size = static_cast<uint64_t>(header.compressed_page_size);
    if (body_size > probe_end - body_at) {
        return error("the dictionary page's " + std::to_string(header.compressed_page_size) +
                     " bytes run past the end of the column chunk");
    }
    const uint8_t* body;
    if (auto status = fetch(body_at, static_cast<size_t>(body_size), body); !status) return status;
    next_header_ = body_at + body_size;
    return load_dictionary(header, body);
}

Status ColumnReader::read_gap_header(uint64_t gap_end, PageHeader& header, size_t& header_size) {
    const auto gap_size = static_cast<size_t>(gap_end - chunk_start_);
    const uint8_t* gap = nullptr;
    // Exactly the gap: nothing after it is wanted yet.
    if (auto status = fetch(chunk_start_, gap_size, gap, false); !status) return status;
    auto decoded = decode_page_header(std::span<const uint8_t>(gap, gap_size), header_size);
    if (!decoded) return error(decoded.error().message);
    header = std::move(decoded).value();
    return ok();
}

Status ColumnReader::fetch(uint64_t offset, size_t length, const uint8_t*& data, bool read_ahead) {
    if (offset >= read_buffer_at_ && offset - read_buffer_at_ <= read_buffer_.size() &&
        length <= read_buffer_.size() - (offset - read_buffer_at_)) {
        data = read_buffer_.data() + (offset - read_buffer_at_);
        return ok();
    }
    // Read on from here: the wanted bytes and some read-ahead, never past the chunk.
    const size_t ahead = !read_ahead            ? 0
                         : read_buffer_.empty() ? kFirstReadAhead
                                                : std::min(read_buffer_.size() * 2, kMaxReadAhead);
    const uint64_t left = chunk_end_ - offset;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(length, ahead), left));
    read_buffer_.resize(want);
    read_buffer_at_ = offset;
    if (auto status = file_.file->read_at(offset, read_buffer_.data(), want); !status) {
        read_buffer_.clear();
        return error(status.error().message);
    }
    data = read_buffer_.data();
    return ok();
}

Status ColumnReader::read_header(uint64_t offset, PageHeader& header, size_t& header_size) {
    const uint64_t remaining = chunk_end_ - offset;
    size_t window = static_cast<size_t>(std::min<uint64_t>(remaining, kHeaderWindow));
    while (true) {
        const uint8_t* bytes;
        if (auto status = fetch(offset, window, bytes); !status) return status;
        auto decoded = decode_page_header(std::span<const uint8_t>(bytes, window), header_size);
        if (decoded) {
            header = std::move(decoded).value();
            return ok();
        }
        if (window == remaining) {
            return Error{0, file_.column_name(row_group_, leaf_index_) + ", page " +
                                std::to_string(page_number_ + 1) + ": " + decoded.error().message};
        }
        window = static_cast<size_t>(std::min<uint64_t>(remaining, uint64_t{window} * 16));
    }
}

Status ColumnReader::load_dictionary(const PageHeader& header, const uint8_t* body) {
    if (!header.dictionary_page) return error("DICTIONARY_PAGE without its DictionaryPageHeader");
    if (have_dictionary_ || data_page_seen_) {
        return error(have_dictionary_ ? "a second dictionary page"
                                      : "a dictionary page after data pages");
    }
    const std::string what = where();
    const std::span<const uint8_t> compressed(body,
                                              static_cast<size_t>(header.compressed_page_size));
    if (auto status = codecs_.decompress(chunk_.meta_data.codec, compressed,
                                         static_cast<size_t>(header.uncompressed_page_size),
                                         decompressed_, what);
        !status) {
        return status;
    }
    const DictionaryPageHeader& dictionary = *header.dictionary_page;
    if (auto status =
            decode_dictionary(dictionary.encoding, leaf_.physical_type, leaf_.type_length,
                              std::span<const uint8_t>(decompressed_.data(), decompressed_.size()),
                              dictionary.num_values, dictionary_, what);
        !status) {
        return status;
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
        if (auto status = fetch(at, stored_size, stored); !status) return status;
    }
    if (!keep_pages_) {
        if (auto status = codecs_.decompress(codec, std::span<const uint8_t>(stored, stored_size),
                                             size, decompressed_, what);
            !status) {
            return status;
        }
        out = std::span<const uint8_t>(decompressed_.data(), decompressed_.size());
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
    if (auto status = page_hold_->ensure(wanted); !status) return status;
    out = page_hold_->bytes();
    return ok();
}

Status ColumnReader::open_data_page(const PageHeader& header, const uint8_t* body, uint64_t body_at,
                                    bool whole) {
    page_hold_.reset();  // set again when this page comes through the page cache
    OpenedPage page;
    if (header.type == PageType::DataPage) {
        if (auto status = open_page_v1(header, body, body_at, whole, page); !status) return status;
        page_v2_ = false;
    } else {
        if (auto status = open_page_v2(header, body, body_at, whole, page); !status) return status;
        page_v2_ = true;
    }
    auto decoder =
        make_value_decoder(page.encoding, leaf_.physical_type, leaf_.type_length, page.values,
                           have_dictionary_ ? &dictionary_ : nullptr, where());
    if (!decoder) return decoder.error();
    value_decoder_ = std::move(decoder).value();
    value_bytes_ = page.values;
    value_encoding_ = page.encoding;
    page_first_row_ = row_;
    page_left_ = page.level_pairs;
    lookahead_at_ = lookahead_size_ = 0;
    return ok();
}

// A version-1 page is compressed whole: levels first (each with its own encoding), then values.
Status ColumnReader::open_page_v1(const PageHeader& header, const uint8_t* body, uint64_t body_at,
                                  bool whole, OpenedPage& page) {
    if (!header.data_page) return error("DATA_PAGE without its DataPageHeader");
    const DataPageHeader& data_page = *header.data_page;
    const auto stored_size = static_cast<size_t>(header.compressed_page_size);
    const auto size = static_cast<size_t>(header.uncompressed_page_size);
    std::span<const uint8_t> bytes;
    if (chunk_.meta_data.codec == Codec::Uncompressed) {
        if (stored_size != size) {
            return error("uncompressed page of " + std::to_string(stored_size) +
                         " bytes announced as " + std::to_string(size));
        }
        bytes = std::span<const uint8_t>(body, stored_size);
    } else {
        const size_t wanted = bytes_wanted(size, data_page.num_values, data_page.encoding);
        if (auto status = decompress_page(body_at, whole ? body : nullptr, stored_size, size,
                                          wanted, where(), bytes);
            !status) {
            return status;
        }
    }
    page.level_pairs = data_page.num_values;
    LevelCursor cursor{bytes.data(), bytes.data() + bytes.size(), bytes.size()};
    if (leaf_.max_repetition_level > 0) {
        if (auto status = open_v1_levels(*rep_, data_page.repetition_level_encoding, bit_width_rep_,
                                         "repetition", page.level_pairs, cursor);
            !status) {
            return status;
        }
    }
    if (leaf_.max_definition_level > 0) {
        if (auto status = open_v1_levels(*def_, data_page.definition_level_encoding, bit_width_def_,
                                         "definition", page.level_pairs, cursor);
            !status) {
            return status;
        }
    }
    page.values = std::span<const uint8_t>(cursor.at, static_cast<size_t>(cursor.end - cursor.at));
    page.encoding = data_page.encoding;
    return ok();
}

// RLE levels carry their byte length in front; the deprecated BIT_PACKED levels take exactly the
// bits of `count` values.
Status ColumnReader::open_v1_levels(Levels& levels, Encoding encoding, int bit_width,
                                    const char* kind, int64_t count, LevelCursor& cursor) {
    const auto left = static_cast<size_t>(cursor.end - cursor.at);
    if (encoding == Encoding::Rle) {
        if (left < 4) return error(std::string(kind) + " levels without their length");
        uint32_t length;
        std::memcpy(&length, cursor.at, 4);
        if (length > left - 4) {
            return error(std::string(kind) + " levels of " + std::to_string(length) +
                         " bytes in a page of " + std::to_string(cursor.page_size));
        }
        levels.msb = false;
        levels.rle.reset(cursor.at + 4, length, bit_width);
        cursor.at += 4 + length;
        return ok();
    }
    if (encoding == Encoding::BitPacked) {
        const uint64_t bytes =
            (static_cast<uint64_t>(count) * static_cast<uint64_t>(bit_width) + 7) / 8;
        if (bytes > left) {
            return error(std::string(kind) + " levels (BIT_PACKED) need " + std::to_string(bytes) +
                         " bytes, the page has " + std::to_string(left));
        }
        levels.msb = true;
        levels.bits.reset(cursor.at, static_cast<size_t>(bytes), bit_width);
        cursor.at += bytes;
        return ok();
    }
    return error(std::string(kind) + " levels encoded with " + to_string(encoding));
}

// A version-2 page stores its levels uncompressed ahead of the values, whose section alone is
// compressed (or not, as the header says).
Status ColumnReader::open_page_v2(const PageHeader& header, const uint8_t* body, uint64_t body_at,
                                  bool whole, OpenedPage& page) {
    if (!header.data_page_v2) return error("DATA_PAGE_V2 without its DataPageHeaderV2");
    const DataPageHeaderV2& data_page = *header.data_page_v2;
    const auto stored_size = static_cast<size_t>(header.compressed_page_size);
    const auto size = static_cast<size_t>(header.uncompressed_page_size);
    const auto rep_length = static_cast<uint64_t>(data_page.repetition_levels_byte_length);
    const auto def_length = static_cast<uint64_t>(data_page.definition_levels_byte_length);
    const uint64_t levels_length = rep_length + def_length;
    if (levels_length > stored_size || levels_length > size) {
        return error("levels of " + std::to_string(levels_length) + " bytes in a page of " +
                     std::to_string(stored_size));
    }
    const uint8_t* levels = body;
    if (!whole && levels_length > 0) {
        // Fetching the values below may move the read buffer the levels lie in.
        v2_levels_.resize(static_cast<size_t>(levels_length));
        std::memcpy(v2_levels_.data(), body, v2_levels_.size());
        levels = v2_levels_.data();
    }
    rep_->msb = false;
    rep_->rle.reset(levels, static_cast<size_t>(rep_length), bit_width_rep_);
    def_->msb = false;
    def_->rle.reset(levels + rep_length, static_cast<size_t>(def_length), bit_width_def_);
    page.level_pairs = data_page.num_values;
    page.encoding = data_page.encoding;
    const StoredValues stored{body_at + levels_length, whole ? body + levels_length : nullptr,
                              stored_size - static_cast<size_t>(levels_length),
                              size - static_cast<size_t>(levels_length)};
    return open_v2_values(data_page, stored, whole, page.values);
}

Status ColumnReader::open_v2_values(const DataPageHeaderV2& data_page, const StoredValues& stored,
                                    bool whole, std::span<const uint8_t>& values) {
    // A page of nulls only has no values section at all: writers store nothing rather than
    // compress nothing, so an empty section is zero values whatever the codec.
    if (stored.size == 0) {
        values = std::span<const uint8_t>(stored.bytes, stored.size);
        return ok();
    }
    if (data_page.is_compressed && chunk_.meta_data.codec != Codec::Uncompressed) {
        return decompress_page(
            stored.at, stored.bytes, stored.size, stored.decompressed_size,
            bytes_wanted(stored.decompressed_size, data_page.num_rows, data_page.encoding), where(),
            values);
    }
    if (!whole) return error("the page's values were not read");  // never: see the caller
    if (stored.size != stored.decompressed_size) {
        return error("uncompressed values of " + std::to_string(stored.size) +
                     " bytes announced as " + std::to_string(stored.decompressed_size));
    }
    values = std::span<const uint8_t>(stored.bytes, stored.size);
    return ok();
}

Status ColumnReader::next_data_page(bool& found) {
    found = false;
    while (next_header_ < chunk_end_) {
        PageHeader header;
        size_t header_size = 0;
        if (auto status = read_header(next_header_, header, header_size); !status) return status;
        ++page_number_;
        const uint64_t body_at = next_header_ + header_size;
        const auto body_size = static_cast<uint64_t>(header.compressed_page_size);
        if (body_size > chunk_end_ - body_at) {
            return error("the page's " + std::to_string(header.compressed_page_size) +
                         " bytes run past the end of the column chunk (" +
                         std::to_string(chunk_end_ - body_at) + " bytes left)");
        }
        next_header_ = body_at + body_size;
        if (header.type != PageType::DictionaryPage && header.type != PageType::DataPage &&
            header.type != PageType::DataPageV2) {
            continue;  // index pages and page kinds this reader does not know
        }
        const bool whole = fetched_whole(header);
        const size_t fetched = whole ? static_cast<size_t>(body_size) : levels_ahead(header);
        const uint8_t* body = nullptr;
        if (fetched > 0) {
            if (auto status = fetch(body_at, fetched, body); !status) return status;
        }
        if (header.type == PageType::DictionaryPage) {
            if (auto status = load_dictionary(header, body); !status) return status;
            continue;
        }
        if (auto status = open_data_page(header, body, body_at, whole); !status) return status;
        data_page_seen_ = true;
        ++next_data_page_;
        if (page_left_ > 0) {
            found = true;
            return ok();
        }
    }
    return ok();
}

// A compressed data page that may be kept or streamed is not fetched whole: the page cache may
// hold it already, or a stream reads the stored bytes as it goes.
bool ColumnReader::fetched_whole(const PageHeader& header) const {
    const bool uncompressed_v2 = header.type == PageType::DataPageV2 &&
                                 (!header.data_page_v2 || !header.data_page_v2->is_compressed);
    return header.type == PageType::DictionaryPage || !keep_pages_ ||
           chunk_.meta_data.codec == Codec::Uncompressed || uncompressed_v2;
}

// Of a page not fetched whole, the levels a version-2 page stores ahead of its values.
size_t ColumnReader::levels_ahead(const PageHeader& header) const {
    if (header.type != PageType::DataPageV2) return 0;
    const DataPageHeaderV2& data_page = *header.data_page_v2;
    return static_cast<size_t>(std::min<int64_t>(
        int64_t{data_page.repetition_levels_byte_length} + data_page.definition_levels_byte_length,
        header.compressed_page_size));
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
