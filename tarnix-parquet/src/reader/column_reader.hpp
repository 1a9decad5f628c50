#pragma once
// Reads one column chunk page by page: levels and values of whole rows, or skipping rows (whole
// pages without decompressing them when their row count is known, or by the offset index).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "bitpack.hpp"
#include "codec.hpp"
#include "decode_meta.hpp"
#include "encodings.hpp"
#include "file_impl.hpp"
#include "page_stream.hpp"

namespace tarnix_parquet::reader {

// What one leaf column gives a batch: a level pair per entry (each only when its maximum level is
// above 0) and the non-null values.
struct LeafBatch {
    int64_t entries = 0;
    Buffer def;  // uint16_t per entry
    Buffer rep;  // uint16_t per entry
    PhysicalValues values;

    void clear(bool byte_array) {
        entries = 0;
        def.clear();
        rep.clear();
        values.clear(byte_array);
    }
    const uint16_t* def_levels() const { return def.as<uint16_t>(); }
    const uint16_t* rep_levels() const { return rep.as<uint16_t>(); }
};

// Level pairs one batch may hold for a leaf before the batch is cut short at a row boundary,
// and the most a single row may hold.
inline constexpr int64_t kSoftEntriesPerBatch = int64_t{1} << 20;
inline constexpr int64_t kMaxEntriesPerBatch = int64_t{1} << 25;

class ColumnReader {
  public:
    // `row_limit` >= 0 (with keep_pages): the read needs no row at or past it, so a large page
    // whose codec streams is decompressed only about as far as those rows lie.
    ColumnReader(const ParquetFile::Impl& file, int row_group, int leaf, Decompressor& codecs,
                 bool keep_pages = false, int64_t row_limit = -1);
    ~ColumnReader();
    ColumnReader(const ColumnReader&) = delete;
    ColumnReader& operator=(const ColumnReader&) = delete;

    // Appends up to `rows` rows to `out`; stops early at a row boundary once `out` holds
    // `soft_entries` entries (0: never). `rows_read` says how many rows were appended.
    Status read(int64_t rows, int64_t soft_entries, LeafBatch& out, int64_t& rows_read);
    Status skip(int64_t rows);
    // Rows of the row group consumed so far.
    int64_t row() const { return row_; }

  private:
    // The levels of one kind in the open page: the hybrid encoding, or the deprecated
    // most-significant-bit-first packing of version-1 pages.
    struct Levels {
        bool msb = false;
        RleDecoder rle;
        MsbBitReader bits;

        size_t get(uint16_t* out, size_t n) { return msb ? bits.get(out, n) : rle.get(out, n); }
    };
    // What opening a data page gives: its value section, how the values are encoded, and the
    // level pairs it holds.
    struct OpenedPage {
        std::span<const uint8_t> values;
        Encoding encoding = Encoding::Plain;
        int64_t level_pairs = 0;
    };
    // Where a version-1 page's levels are read from, and the page's size for messages.
    struct LevelCursor {
        const uint8_t* at;
        const uint8_t* end;
        size_t page_size;
    };
    // The value section of a version-2 page as stored: its file offset, its bytes when fetched
    // (else null), their size and the size decompressed.
    struct StoredValues {
        uint64_t at;
        const uint8_t* bytes;
        size_t size;
        size_t decompressed_size;
    };

    // Checks the chunk's metadata, finds its bytes and loads a dictionary at its start.
    Status start();
    Status check_chunk() const;
    Status load_leading_dictionary();
    // The header of the chunk's first page, read from the bytes before `gap_end` only: with an
    // offset index, those hold a dictionary page or nothing.
    Status read_gap_header(uint64_t gap_end, PageHeader& header, size_t& header_size);

    // Moves through rows: appends to `out`, or skips when it is null.
    Status advance(int64_t rows, int64_t soft_entries, LeafBatch* out, int64_t& done);
    Status advance_flat(int64_t rows, LeafBatch* out, int64_t& done);
    Status take_flat(int64_t count, LeafBatch* out);
    Status take_flat_def_levels(int64_t count, LeafBatch* out, int64_t& present);
    Status advance_nested(int64_t rows, int64_t soft_entries, LeafBatch* out, int64_t& done);
    Status refill_lookahead(int64_t rows, LeafBatch* out, int64_t& done, bool& ended);
    Status take_nested(int64_t rows, int64_t soft_entries, LeafBatch* out, int64_t& done,
                       bool& stopped);
    // Decodes the next level pairs of the open page of a nested column into the lookahead.
    Status fill_lookahead();
    Error chunk_ended() const;

    // Opens the next data page (dictionary and other pages are handled on the way); `found` is
    // false at the end of the chunk.
    Status next_data_page(bool& found);
    bool fetched_whole(const PageHeader& header) const;
    size_t levels_ahead(const PageHeader& header) const;
    // Skips whole pages when their row counts are known; `rows_left` is reduced accordingly.
    Status skip_pages(int64_t& rows_left);
    Status skip_pages_by_index(int64_t& rows_left);
    Status skip_pages_by_headers(int64_t& rows_left);
    bool rows_from_header(const PageHeader& header, int64_t& rows, int64_t& entries) const;
    // The page header at `offset`, read through a window grown until the header fits.
    Status read_header(uint64_t offset, PageHeader& header, size_t& header_size);
    // `length` bytes at file offset `offset` (inside the chunk), through the read buffer;
    // `data` stays valid until the next fetch.
    Status fetch(uint64_t offset, size_t length, const uint8_t*& data, bool read_ahead = true);

    // `whole`: `body` holds all the page's stored bytes; else only a version-2 page's levels.
    Status open_data_page(const PageHeader& header, const uint8_t* body, uint64_t body_at,
                          bool whole);
    Status open_page_v1(const PageHeader& header, const uint8_t* body, uint64_t body_at, bool whole,
                        OpenedPage& page);
    Status open_v1_levels(Levels& levels, Encoding encoding, int bit_width, const char* kind,
                          int64_t count, LevelCursor& cursor);
    Status open_page_v2(const PageHeader& header, const uint8_t* body, uint64_t body_at, bool whole,
                        OpenedPage& page);
    Status open_v2_values(const DataPageHeaderV2& data_page, const StoredValues& stored, bool whole,
                          std::span<const uint8_t>& values);
    // The decompressed bytes of the `stored_size` stored bytes at file offset `at` (`stored`
    // when already fetched, else null): from and into the file's page cache when this reader
    // keeps pages, else in decompressed_. `wanted` bytes from the start are enough (a page from
    // the cache may give more).
    Status decompress_page(uint64_t at, const uint8_t* stored, size_t stored_size, size_t size,
                           size_t wanted, const std::string& what, std::span<const uint8_t>& out);
    // The bytes of a page of `size` bytes holding `values` values (rows: flat columns only)
    // that the rows before row_limit_ likely need; `size` when all or unknown.
    size_t bytes_wanted(size_t size, int64_t values, Encoding encoding) const;
    Status load_dictionary(const PageHeader& header, const uint8_t* body);

    // Leaves a mark of where this reader stands in the open page, for later readers.
    void mark_page();
    // Moves to the nearest mark left in the open page before `rows` more rows, if any; `moved`
    // receives the rows passed over.
    void jump_to_mark(int64_t rows, int64_t& moved);
    Error error(const std::string& message) const;
    // "column 'a' (row group 0), page 2": where this reader stands, for messages.
    std::string where() const;

    const ParquetFile::Impl& file_;
    const ColumnChunk& chunk_;
    const LeafColumn& leaf_;
    const OffsetIndex* offset_index_;
    Decompressor& codecs_;
    int row_group_;
    int leaf_index_;
    int64_t group_rows_;
    // Bits per level in the hybrid encoding: enough for the column's maximum levels.
    int bit_width_def_;
    int bit_width_rep_;

    bool started_ = false;  // the chunk is found on the first read, not on construction
    // The chunk's stored bytes in the file, and the next page header to read.
    uint64_t chunk_start_ = 0;
    uint64_t chunk_end_ = 0;
    uint64_t next_header_ = 0;
    int page_number_ = -1;        // pages met in the chunk, for messages
    int64_t next_data_page_ = 0;  // ordinal of the next data page (offset index)
    bool data_page_seen_ = false;

    // Stored bytes read ahead from the chunk, starting at file offset read_buffer_at_.
    Buffer read_buffer_;
    uint64_t read_buffer_at_ = 0;

    // The open data page.
    int64_t page_left_ = 0;  // level pairs not yet decoded into the lookahead or consumed
    Buffer decompressed_;    // the page, when it is not kept in the file's page cache
    Buffer v2_levels_;       // a version-2 page's levels when its values are fetched apart
    bool keep_pages_;
    int64_t row_limit_;                      // no row at or past it is wanted (-1: unknown)
    std::shared_ptr<PageStream> page_hold_;  // the open page, when it came from the cache
    std::unique_ptr<Levels> def_;
    std::unique_ptr<Levels> rep_;
    std::unique_ptr<ValueDecoder> value_decoder_;
    std::span<const uint8_t> value_bytes_;  // of the open page, for decoders set at a mark
    Encoding value_encoding_ = Encoding::Plain;
    int64_t page_first_row_ = 0;  // the chunk row the open page starts at
    bool have_dictionary_ = false;
    PhysicalValues dictionary_;

    // Decoded level pairs of a nested column not yet consumed: [lookahead_at_, lookahead_size_).
    Buffer lookahead_def_;
    Buffer lookahead_rep_;
    int64_t lookahead_at_ = 0;
    int64_t lookahead_size_ = 0;
    Buffer skipped_levels_;  // definition levels decoded only to be skipped

    int64_t row_ = 0;      // rows of the chunk consumed
    int64_t entries_ = 0;  // level pairs consumed in the chunk
};

}  // namespace tarnix_parquet::reader
