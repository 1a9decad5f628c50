// The column reader's side facing pages: finding the chunk, reading page headers, loading the
// dictionary, and opening each data page (its levels and its value section, decompressed through
// the file's page cache when the reader keeps pages).

#include <algorithm>
#include <cstring>

#include "column_reader.hpp"

namespace tarnix_parquet::reader {

namespace {

// Read-ahead of the chunk reader: starts small (a few rows wanted) and doubles while reading on.
constexpr size_t kFirstReadAhead = 64 * 1024;
constexpr size_t kMaxReadAhead = 8u << 20;
// First guess at a page header's size; grown when the header is longer.
constexpr size_t kHeaderWindow = 1024;

Status ok() {
    return csv_core::Ok{};
}

}  // namespace

// Chunks this reader cannot read are refused with what is wrong, before any page is touched.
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

// Headers carry no length of their own: one is decoded from a window of bytes, and a header that
// runs past the window (long statistics) is tried again from one sixteen times larger. Only a
// failure with every remaining byte of the chunk in view is the header's own.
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

// The dictionary stays decoded for the whole chunk: every dictionary-encoded page indexes it.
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
    // From the cache when another reader already decompressed it (or part of it); streamed when
    // only a part is wanted and the codec allows; else decompressed whole from stored bytes.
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
    if (auto status = header.type == PageType::DataPage
                          ? open_page_v1(header, body, body_at, whole, page)
                          : open_page_v2(header, body, body_at, whole, page);
        !status) {
        return status;
    }
    // Every page has its own value encoding: a writer may fall back from dictionary to plain
    // values once the dictionary grows too large.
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

// Pages come one after another: each header says how long its body is, which is where the next
// header starts. Index pages and unknown kinds are passed over by that length.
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

}  // namespace tarnix_parquet::reader
