/*
 * Builds Parquet files byte by byte and checks arrays read back from them. A Thrift
 * compact-protocol writer serializes page headers, schema elements, offset indexes and the footer,
 * while free functions produce the value and level encodings that page bodies are made of.
 * build_file writes the leading magic, then each column chunk's pages in row-group order, then any
 * offset indexes, then the footer, its 4-byte length and the closing magic. ChunkInfo records
 * carry the offsets where pages landed into the offset indexes and the footer. check_array walks a
 * reader Array recursively and rejects buffers that disagree with its type, length or null count.
 */
#include "parquet_writer.hpp"

#include <snappy-c.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarnix_parquet::testkit {

// ---------------------------------------------------------------------------------------------
// Thrift

void ThriftWriter::varint(uint64_t v) {
    // Seven bits per byte, low bits first, with the high bit marking that more bytes follow; 300
    // becomes 0xAC 0x02.
    while (v >= 0x80) {
        bytes.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    bytes.push_back(static_cast<uint8_t>(v));
}

// The short form (id as a delta of 1 to 15 from the last, in the header byte) when it fits, else
// the type alone followed by the id in full.
void ThriftWriter::field(int16_t id, uint8_t type) {
    // last_ holds one previous field id per open struct; the back entry belongs to the innermost
    // one. For example, id 4 after 0 fits the one-byte form as (4 << 4) | type, but id 20 after 4
    // (delta 16) or any id lower than the last takes the long form.
    const int delta = id - last_.back();
    if (delta > 0 && delta <= 15) {
        bytes.push_back(static_cast<uint8_t>((delta << 4) | type));
    } else {
        bytes.push_back(type);
        varint(zigzag(id));
    }
    // Ids must be tracked even in the long form, because the next short-form delta is taken from
    // this one.
    last_.back() = id;
}

// Integers of every width go out as zigzag varints, so small negative values stay short.
void ThriftWriter::i32(int16_t id, int32_t v) {
    field(id, kI32);
    varint(zigzag(v));
}
void ThriftWriter::i64(int16_t id, int64_t v) {
    field(id, kI64);
    varint(zigzag(v));
}
// An i8 is a single raw byte, not a varint.
void ThriftWriter::i8(int16_t id, int8_t v) {
    field(id, kI8);
    bytes.push_back(static_cast<uint8_t>(v));
}
// Compact protocol has no value bytes for booleans: the value is carried in the field header's
// type nibble.
void ThriftWriter::boolean(int16_t id, bool v) {
    field(id, v ? kTrue : kFalse);
}
void ThriftWriter::binary(int16_t id, std::string_view v) {
    field(id, kBinary);
    elem_binary(v);
}
// The eight bytes are copied in the host's byte order.
void ThriftWriter::dbl(int16_t id, double v) {
    field(id, kDouble);
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    bytes.insert(bytes.end(), b, b + 8);
}
// Used both for binary fields and for list elements, which have no field header: a varint length,
// then the raw bytes.
void ThriftWriter::elem_binary(std::string_view v) {
    varint(v.size());
    bytes.insert(bytes.end(), v.begin(), v.end());
}
// Pushing 0 starts a fresh id sequence, so the nested struct's first field is a delta from 0.
void ThriftWriter::struct_begin(int16_t id) {
    field(id, kStruct);
    last_.push_back(0);
}
// A struct inside a list gets no field header, only its own id scope.
void ThriftWriter::elem_struct_begin() {
    last_.push_back(0);
}
// The 0 byte is the stop marker that closes the struct; popping restores the enclosing struct's
// last id.
void ThriftWriter::struct_end() {
    bytes.push_back(0);
    last_.pop_back();
}
// The list's field header comes first; the elements follow without headers, written by the caller.
void ThriftWriter::list_begin(int16_t id, uint8_t element_type, uint32_t size) {
    field(id, kList);
    // Sizes 0 to 14 fit in the header nibble; 3 structs become (3 << 4) | element_type, while 15
    // becomes 0xf0 | type followed by varint 15.
    if (size < 15) {
        bytes.push_back(static_cast<uint8_t>((size << 4) | element_type));
    } else {
        bytes.push_back(static_cast<uint8_t>(0xf0 | element_type));
        varint(size);
    }
}

// ---------------------------------------------------------------------------------------------
// Encodings

void put_u32(Bytes& out, uint32_t v) {
    // Little-endian, whatever the host order: byte i is bits 8i to 8i+7.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Prefixes data with its size as a 4-byte little-endian integer, the framing version-1 data pages
// put in front of RLE-encoded levels.
Bytes with_length(const Bytes& data) {
    Bytes out;
    put_u32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

namespace {

void put_varint(Bytes& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Packs values LSB first, `width` bits each, appending whole bytes.
void pack_lsb(Bytes& out, const uint64_t* values, size_t count, int width) {
    // Values 5 and 2 at width 3 set bits 0, 2 and 4, giving the single byte 0x15.
    const size_t bits = count * static_cast<size_t>(width);
    const size_t start = out.size();
    // The new bytes start zeroed, so the loop below only has to set the one bits.
    out.resize(start + (bits + 7) / 8, 0);
    size_t bit = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int b = 0; b < width; ++b, ++bit) {
            if ((values[i] >> b) & 1) out[start + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
}

// One bit-packed run of `count` values from `from`, padded with zeros to whole groups of 8.
void bit_packed_run(Bytes& out, const std::vector<uint32_t>& values, size_t from, size_t count,
                    int width) {
    // The run header is the group count shifted left with the low bit set; 10 values make 2 groups
    // and header 5, and 16 values are packed, the last 6 as zeros.
    const size_t groups = (count + 7) / 8;
    put_varint(out, (groups << 1) | 1);
    std::vector<uint64_t> v(groups * 8, 0);
    for (size_t i = 0; i < count; ++i) v[i] = values[from + i];
    pack_lsb(out, v.data(), v.size(), width);
}

}  // namespace

Bytes rle_hybrid(const std::vector<uint32_t>& values, int bit_width) {
    Bytes out;
    // RLE runs store their value in whole little-endian bytes: width 1 takes one byte, width 9
    // takes two.
    const int value_bytes = (bit_width + 7) / 8;
    size_t i = 0;
    // Values from pending up to the current run are not yet written; they go out bit-packed once a
    // long repeat or the end is reached.
    size_t pending = 0;  // start of values waiting to be bit-packed
    auto flush_packed = [&](size_t end) {
        // Bit-packed runs hold multiples of 8; a partial group is only allowed at the very end,
        // so shorter leftovers before an RLE run go out as RLE runs of one value each.
        size_t n = end - pending;
        // Only whole groups of 8 can go into a bit-packed run here, since padding zeros would add
        // values in the middle.
        const size_t whole = n / 8 * 8;
        if (whole > 0) bit_packed_run(out, values, pending, whole, bit_width);
        for (size_t k = pending + whole; k < end; ++k) {
            // Header 2 is a run length of 1 with the low bit clear, marking an RLE run.
            put_varint(out, uint64_t{1} << 1);
            for (int b = 0; b < value_bytes; ++b) {
                out.push_back(static_cast<uint8_t>(values[k] >> (8 * b)));
            }
        }
        // For [1, 2, 3] followed by eight 9s, whole is 0, so 1, 2 and 3 each become a one-value
        // RLE run before the run of 9s.
        pending = end;
    };
    while (i < values.size()) {
        size_t j = i;
        while (j < values.size() && values[j] == values[i]) ++j;
        // Only repeats of 8 or more become RLE runs; shorter ones stay in the pending stretch and
        // are bit-packed. Ten 7s at width 3 become header 20, then byte 7.
        if (j - i >= 8) {
            flush_packed(i);
            put_varint(out, static_cast<uint64_t>(j - i) << 1);
            for (int b = 0; b < value_bytes; ++b) {
                out.push_back(static_cast<uint8_t>(values[i] >> (8 * b)));
            }
            // Values inside the run are written, so the pending stretch restarts after it.
            pending = j;
        }
        i = j;
    }
    // The last stretch may end mid-group: its zero padding comes after the final value, where the
    // reader's value count cuts it off.
    if (pending < values.size()) {
        // The trailing group may be padded: pack it all.
        bit_packed_run(out, values, pending, values.size() - pending, bit_width);
    }
    return out;
}

// Empty input yields no bytes at all, not even a run header.
Bytes bit_packed_hybrid(const std::vector<uint32_t>& values, int bit_width) {
    Bytes out;
    if (!values.empty()) bit_packed_run(out, values, 0, values.size(), bit_width);
    return out;
}

// The opposite bit order to pack_lsb: values 5 and 2 at width 3 give the bits 101010, filled from
// the top of the byte, which is 0xA8.
Bytes bit_packed_msb(const std::vector<uint32_t>& values, int bit_width) {
    const size_t bits = values.size() * static_cast<size_t>(bit_width);
    Bytes out((bits + 7) / 8, 0);
    size_t bit = 0;
    for (uint32_t v : values) {
        for (int b = bit_width - 1; b >= 0; --b, ++bit) {
            if ((v >> b) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        }
    }
    return out;
}

// memcpy lays the values out in the host's byte order; the empty check avoids handing memcpy the
// data pointer of an empty vector.
template <class T>
Bytes plain_le(const std::vector<T>& v) {
    Bytes out(v.size() * sizeof(T));
    if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
    return out;
}
Bytes plain_i32(const std::vector<int32_t>& v) {
    return plain_le(v);
}
Bytes plain_i64(const std::vector<int64_t>& v) {
    return plain_le(v);
}
Bytes plain_float(const std::vector<float>& v) {
    return plain_le(v);
}
Bytes plain_double(const std::vector<double>& v) {
    return plain_le(v);
}
Bytes plain_bool(const std::vector<bool>& v) {
    // One bit per value, LSB first, padded with zero bits to a whole byte; [true, false, true] is
    // 0x05.
    Bytes out((v.size() + 7) / 8, 0);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i]) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    return out;
}
// Each string gets its own 4-byte little-endian length before its bytes.
Bytes plain_bytes(const std::vector<std::string>& v) {
    Bytes out;
    for (const auto& s : v) {
        put_u32(out, static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}
// No lengths are written, so every string is expected to already have the column's fixed length.
Bytes plain_fixed(const std::vector<std::string>& v) {
    Bytes out;
    for (const auto& s : v) out.insert(out.end(), s.begin(), s.end());
    return out;
}
// Twelve bytes: nanoseconds of the day in the first eight, the Julian day in the last four.
Bytes int96(int64_t nanos_of_day, int32_t julian_day) {
    Bytes out(12);
    std::memcpy(out.data(), &nanos_of_day, 8);
    std::memcpy(out.data() + 8, &julian_day, 4);
    return out;
}

// Each block stores its smallest delta and every miniblock the deltas above it in as few bits as
// they need; a block's miniblocks past its last value still get a width byte (0), but no bytes,
// as writers do.
Bytes delta_binary_packed(const std::vector<int64_t>& v, int block_size, int miniblocks) {
    // The header is block size, miniblock count, total value count and the zigzagged first value;
    // for empty input the first value is written as 0 and no blocks follow.
    Bytes out;
    put_varint(out, static_cast<uint64_t>(block_size));
    put_varint(out, static_cast<uint64_t>(miniblocks));
    put_varint(out, v.size());
    put_varint(out, ThriftWriter::zigzag(v.empty() ? 0 : v[0]));
    // For [5, 7, 6] with block size 128 and 4 miniblocks, per_mini is 32, the deltas are [2, -1]
    // and the minimum delta is -1 (zigzag 1). The adjusted deltas [3, 0] need 2 bits, so the
    // widths are 2, 0, 0, 0 and one miniblock of 32 two-bit values takes 8 bytes.
    const size_t per_mini = static_cast<size_t>(block_size / miniblocks);
    // Blocks cover the deltas, so the first value, already in the header, starts no block; a
    // single value yields none.
    for (size_t start = 1; start < v.size(); start += static_cast<size_t>(block_size)) {
        const size_t n = std::min(static_cast<size_t>(block_size), v.size() - start);
        std::vector<uint64_t> deltas(n);
        for (size_t i = 0; i < n; ++i) {
            // The subtraction is done in uint64_t so a delta that does not fit in int64_t wraps
            // instead of being undefined.
            deltas[i] =
                static_cast<uint64_t>(v[start + i]) - static_cast<uint64_t>(v[start + i - 1]);
        }
        int64_t min_delta = static_cast<int64_t>(deltas[0]);
        for (uint64_t d : deltas) min_delta = std::min(min_delta, static_cast<int64_t>(d));
        put_varint(out, ThriftWriter::zigzag(min_delta));
        // After subtracting the minimum every delta is non-negative, which is what lets it be
        // packed unsigned.
        for (auto& d : deltas) d -= static_cast<uint64_t>(min_delta);
        const size_t used = (n + per_mini - 1) / per_mini;
        std::vector<int> widths(static_cast<size_t>(miniblocks), 0);
        for (size_t m = 0; m < used; ++m) {
            uint64_t top = 0;
            for (size_t i = m * per_mini; i < std::min(n, (m + 1) * per_mini); ++i)
                top |= deltas[i];
            int w = 0;
            while (w < 64 && (top >> w) != 0) ++w;
            widths[m] = w;
        }
        // Every miniblock gets a width byte, used or not; only used ones get data below.
        for (int w : widths) out.push_back(static_cast<uint8_t>(w));
        for (size_t m = 0; m < used; ++m) {
            // A partly filled miniblock is padded with zeros to a full per_mini values.
            std::vector<uint64_t> mini(per_mini, 0);
            for (size_t i = 0; i < per_mini && m * per_mini + i < n; ++i)
                mini[i] = deltas[m * per_mini + i];
            pack_lsb(out, mini.data(), mini.size(), widths[m]);
        }
    }
    return out;
}

// The string lengths are delta-encoded first, then all the string bytes follow back to back.
Bytes delta_length_byte_array(const std::vector<std::string>& v) {
    std::vector<int64_t> lengths;
    for (const auto& s : v) lengths.push_back(static_cast<int64_t>(s.size()));
    Bytes out = delta_binary_packed(lengths);
    for (const auto& s : v) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Each string is stored as the length of the prefix it shares with the previous string, plus the
// rest; ["apple", "apply", "b"] gives prefixes [0, 4, 0] and suffixes ["apple", "y", "b"].
Bytes delta_byte_array(const std::vector<std::string>& v) {
    std::vector<int64_t> prefixes;
    std::vector<std::string> suffixes;
    std::string prev;
    for (const auto& s : v) {
        size_t p = 0;
        while (p < prev.size() && p < s.size() && prev[p] == s[p]) ++p;
        prefixes.push_back(static_cast<int64_t>(p));
        suffixes.push_back(s.substr(p));
        prev = s;
    }
    // The prefix lengths go first, then the suffixes encoded as delta-length byte arrays.
    Bytes out = delta_binary_packed(prefixes);
    const Bytes rest = delta_length_byte_array(suffixes);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Byte k of value i goes to stream k at position i.
Bytes byte_stream_split(const Bytes& plain, int width) {
    // With width 4, two values a0..a3 and b0..b3 come out as a0 b0 a1 b1 a2 b2 a3 b3.
    const size_t w = static_cast<size_t>(width);
    const size_t n = plain.size() / w;
    Bytes out(plain.size());
    for (size_t i = 0; i < n; ++i) {
        for (size_t k = 0; k < w; ++k) out[k * n + i] = plain[i * w + k];
    }
    return out;
}

Bytes dictionary_indices(const std::vector<uint32_t>& indices, int bit_width) {
    // A leading byte carries the bit width; the RLE hybrid runs follow with no 4-byte length
    // prefix.
    Bytes out{static_cast<uint8_t>(bit_width)};
    const Bytes runs = rle_hybrid(indices, bit_width);
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

Bytes compress(Codec codec, const Bytes& data) {
    switch (codec) {
        case Codec::Uncompressed:
            return data;
        case Codec::Snappy: {
            // The buffer is sized for the worst case up front, then trimmed to the length snappy
            // reports back in n.
            size_t n = snappy_max_compressed_length(data.size());
            Bytes out(n);
            if (snappy_compress(reinterpret_cast<const char*>(data.data()), data.size(),
                                reinterpret_cast<char*>(out.data()), &n) != SNAPPY_OK) {
                throw std::runtime_error("snappy_compress failed");
            }
            out.resize(n);
            return out;
        }
        case Codec::Gzip: {
            z_stream zs{};
            // Level 6; window bits 15 + 16 ask zlib for a gzip header and trailer, not a raw zlib
            // stream.
            if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                throw std::runtime_error("deflateInit2 failed");
            }
            // A single deflate call with Z_FINISH must fit the whole output, so the buffer is the
            // zlib bound plus slack.
            Bytes out(deflateBound(&zs, data.size()) + 32);
            zs.next_in = const_cast<Bytef*>(data.data());
            zs.avail_in = static_cast<uInt>(data.size());
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&zs, Z_FINISH);
            // The stream is released before the result is checked so that a failure does not leak
            // it.
            deflateEnd(&zs);
            if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
            out.resize(zs.total_out);
            return out;
        }
        case Codec::Zstd: {
            Bytes out(ZSTD_compressBound(data.size()));
            // Compression level 3; the returned size is either the output length or an error code,
            // checked below.
            const size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
            if (ZSTD_isError(n)) throw std::runtime_error("ZSTD_compress failed");
            out.resize(n);
            return out;
        }
        default:
            // Codecs the reader refuses: the bytes only have to be there.
            return data;
    }
}

// ---------------------------------------------------------------------------------------------
// Files

void write_schema_element(ThriftWriter& w, const SchemaNode& n) {
    // Field ids follow the Parquet SchemaElement: 1 type, 2 type length, 3 repetition, 4 name, 5
    // child count, 6 converted type, 7 scale, 8 precision, 10 logical type. Optional fields are
    // left out when unset.
    w.elem_struct_begin();
    if (n.type) w.i32(1, static_cast<int32_t>(*n.type));
    if (n.type_length > 0) w.i32(2, n.type_length);
    if (n.repetition) w.i32(3, static_cast<int32_t>(*n.repetition));
    w.binary(4, n.name);
    // A negative num_children leaves field 5 out, which marks a leaf; groups carry their child
    // count.
    if (n.num_children >= 0) w.i32(5, n.num_children);
    if (n.converted != ConvertedType::None) w.i32(6, static_cast<int32_t>(n.converted));
    if (n.scale) w.i32(7, *n.scale);
    if (n.precision) w.i32(8, *n.precision);
    if (n.logical) {
        const LogicalDesc& l = *n.logical;
        w.struct_begin(10);
        // The logical type is a union: the kind's enum value is used directly as the field id of
        // the one member written.
        w.struct_begin(static_cast<int16_t>(l.kind));
        switch (l.kind) {
            case LogicalDesc::Decimal:
                w.i32(1, l.scale);
                w.i32(2, l.precision);
                break;
            // Time and Timestamp share a layout: field 1 is the UTC flag and field 2 a unit union
            // whose chosen member is an empty struct.
            case LogicalDesc::Time:
            case LogicalDesc::Timestamp:
                w.boolean(1, l.utc);
                w.struct_begin(2);
                w.struct_begin(static_cast<int16_t>(l.unit));
                w.struct_end();
                w.struct_end();
                break;
            case LogicalDesc::Integer:
                w.i8(1, l.bit_width);
                w.boolean(2, l.is_signed);
                break;
            // Other kinds are written as an empty member struct.
            default:
                break;
        }
        w.struct_end();
        w.struct_end();
    }
    w.elem_struct_end();
}

namespace {

// A version-1 page compresses levels and values together; a version-2 page keeps its levels
// uncompressed in front and compresses only the values (unless told not to).
Bytes page_body(const PageDesc& p, Codec codec) {
    // A raw body replaces all encoding and compression, so the page's bytes are exactly as given.
    if (p.raw_body) return *p.raw_body;
    if (p.type == PageType::DataPageV2) {
        Bytes body = p.rep_levels;
        body.insert(body.end(), p.def_levels.begin(), p.def_levels.end());
        // compressed false keeps the values uncompressed too; page_header_bytes signals that with
        // a false field 7.
        const Bytes values = p.compressed ? compress(codec, p.values) : p.values;
        body.insert(body.end(), values.begin(), values.end());
        return body;
    }
    Bytes raw = p.rep_levels;
    raw.insert(raw.end(), p.def_levels.begin(), p.def_levels.end());
    raw.insert(raw.end(), p.values.begin(), p.values.end());
    return compress(codec, raw);
}

// The uncompressed size of levels plus values; write_pages uses it unless the page sets its own.
int32_t raw_size(const PageDesc& p) {
    return static_cast<int32_t>(p.rep_levels.size() + p.def_levels.size() + p.values.size());
}

}  // namespace

// PageHeader fields: 1 page type, 2 uncompressed size, 3 compressed size, then one type-specific
// struct at id 5 (data v1), 6 (index), 7 (dictionary) or 8 (data v2).
Bytes page_header_bytes(const PageDesc& p, int32_t uncompressed_size, int32_t compressed_size) {
    ThriftWriter w;
    w.i32(1, static_cast<int32_t>(p.type));
    w.i32(2, uncompressed_size);
    w.i32(3, compressed_size);
    switch (p.type) {
        case PageType::DataPage:
            w.struct_begin(5);
            w.i32(1, p.num_values);
            w.i32(2, static_cast<int32_t>(p.encoding));
            w.i32(3, static_cast<int32_t>(p.def_encoding));
            w.i32(4, static_cast<int32_t>(p.rep_encoding));
            w.struct_end();
            break;
        case PageType::DictionaryPage:
            w.struct_begin(7);
            w.i32(1, p.num_values);
            w.i32(2, static_cast<int32_t>(p.encoding));
            w.struct_end();
            break;
        case PageType::DataPageV2:
            w.struct_begin(8);
            w.i32(1, p.num_values);
            w.i32(2, p.num_nulls);
            w.i32(3, p.num_rows);
            w.i32(4, static_cast<int32_t>(p.encoding));
            // Version-2 headers give the level byte lengths so a reader can split the body;
            // definition levels (5) are listed before repetition levels (6) though they follow
            // them in the body.
            w.i32(5, static_cast<int32_t>(p.def_levels.size()));
            w.i32(6, static_cast<int32_t>(p.rep_levels.size()));
            // The flag is written only when false, so an omitted field 7 stands for a compressed
            // page.
            if (!p.compressed) w.boolean(7, false);
            w.struct_end();
            break;
        default:
            // An index page: its header is an empty struct.
            w.struct_begin(6);
            w.struct_end();
            break;
    }
    w.stop();
    return w.bytes;
}

namespace {

// Where a column chunk's pieces landed in the file, for its metadata and offset index.
struct ChunkInfo {
    // File offset of the chunk's first page header.
    int64_t start = 0;
    int64_t data_page_offset = 0;
    std::optional<int64_t> dictionary_offset;
    // Bytes the chunk takes in the file, headers included.
    int64_t compressed = 0;
    // Sum of header sizes and each page's declared uncompressed size.
    int64_t uncompressed = 0;
    int64_t num_values = 0;
    std::vector<int64_t> page_offsets;  // data pages only
    std::vector<int32_t> page_sizes;    // header included
    int64_t offset_index_offset = 0;
    int32_t offset_index_length = 0;
};

// Appends the pages of one column chunk.
ChunkInfo write_pages(Bytes& file, const ColumnDesc& col) {
    ChunkInfo info;
    info.start = static_cast<int64_t>(file.size());
    bool first_data = true;
    for (const PageDesc& p : col.pages) {
        const Bytes body = page_body(p, col.codec);
        // A page can state sizes different from its real ones; headers then carry those values
        // while the body bytes stay as built.
        const int32_t usize = p.uncompressed_size.value_or(raw_size(p));
        const int32_t csize = p.compressed_size.value_or(static_cast<int32_t>(body.size()));
        const Bytes header = page_header_bytes(p, usize, csize);
        const auto at = static_cast<int64_t>(file.size());
        if (p.type == PageType::DictionaryPage) {
            // Only the first dictionary page is recorded, whichever position it has in the chunk.
            if (!info.dictionary_offset) info.dictionary_offset = at;
        } else if (p.type == PageType::DataPage || p.type == PageType::DataPageV2) {
            if (first_data) info.data_page_offset = at;
            first_data = false;
            info.num_values += p.num_values;
            info.page_offsets.push_back(at);
            info.page_sizes.push_back(static_cast<int32_t>(header.size() + body.size()));
        }
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), body.begin(), body.end());
        // Headers are counted in the uncompressed total, as they are in the compressed one.
        info.uncompressed += static_cast<int64_t>(header.size()) + usize;
    }
    // A chunk without data pages gets the chunk's end as its data page offset.
    if (first_data) info.data_page_offset = static_cast<int64_t>(file.size());
    info.compressed = static_cast<int64_t>(file.size()) - info.start;
    // A non-negative col.num_values overrides the sum of the pages' counts.
    if (col.num_values >= 0) info.num_values = col.num_values;
    return info;
}

// Appends the chunk's offset index, after all the data as writers place it.
void write_offset_index(Bytes& file, const ColumnDesc& col, ChunkInfo& info) {
    ThriftWriter w;
    // An OffsetIndex holds one list at id 1 of PageLocation structs: offset, size with header,
    // first row.
    w.list_begin(1, ThriftWriter::kStruct, static_cast<uint32_t>(info.page_offsets.size()));
    for (size_t i = 0; i < info.page_offsets.size(); ++i) {
        w.elem_struct_begin();
        w.i64(1, info.page_offsets[i]);
        w.i32(2, info.page_sizes[i]);
        // Pages without a given first row index get 0.
        w.i64(3, i < col.page_first_rows.size() ? col.page_first_rows[i] : 0);
        w.elem_struct_end();
    }
    w.stop();
    // The offset must be taken before appending, since it is where these bytes begin.
    info.offset_index_offset = static_cast<int64_t>(file.size());
    info.offset_index_length = static_cast<int32_t>(w.bytes.size());
    file.insert(file.end(), w.bytes.begin(), w.bytes.end());
}

// One ColumnChunk element of a row group's list, with its ColumnMetaData.
void write_column_chunk(ThriftWriter& w, const ColumnDesc& col, const ChunkInfo& info) {
    w.elem_struct_begin();
    // ColumnChunk field 2 is the file offset, field 3 the ColumnMetaData struct.
    w.i64(2, info.start);
    w.struct_begin(3);
    w.i32(1, static_cast<int32_t>(col.type));
    // The encodings list always names Plain only, whatever the pages actually use.
    w.list_begin(2, ThriftWriter::kI32, 1);
    w.elem_i32(static_cast<int32_t>(Encoding::Plain));
    w.list_begin(3, ThriftWriter::kBinary, static_cast<uint32_t>(col.path.size()));
    for (const auto& part : col.path) w.elem_binary(part);
    w.i32(4, static_cast<int32_t>(col.codec));
    w.i64(5, info.num_values);
    w.i64(6, info.uncompressed);
    w.i64(7, info.compressed);
    // ColumnMetaData ids 5, 6, 7, 9 and 11 are value count, uncompressed size, compressed size,
    // data page offset and dictionary page offset.
    w.i64(9, info.data_page_offset);
    if (info.dictionary_offset) w.i64(11, *info.dictionary_offset);
    // Statistics go at id 12 only when a max is set: field 1 holds the deprecated max, field 5
    // max_value.
    if (col.max_value || col.deprecated_max) {
        w.struct_begin(12);
        if (col.deprecated_max) w.binary(1, *col.deprecated_max);
        if (col.max_value) w.binary(5, *col.max_value);
        w.struct_end();
    }
    w.struct_end();
    // Offset index position and length are ColumnChunk fields 4 and 5, written after the metadata
    // struct closes.
    if (col.offset_index) {
        w.i64(4, info.offset_index_offset);
        w.i32(5, info.offset_index_length);
    }
    w.elem_struct_end();
}

Bytes footer_bytes(const FileDesc& desc, const std::vector<std::vector<ChunkInfo>>& chunks) {
    ThriftWriter w;
    // FileMetaData fields: 1 version, 2 schema list, 3 total rows, 4 row groups, 5 key-value list,
    // 6 created_by.
    w.i32(1, 1);
    w.list_begin(2, ThriftWriter::kStruct, static_cast<uint32_t>(desc.schema.size()));
    for (const SchemaNode& n : desc.schema) write_schema_element(w, n);
    int64_t total_rows = 0;
    for (const auto& g : desc.row_groups) total_rows += g.num_rows;
    w.i64(3, total_rows);
    w.list_begin(4, ThriftWriter::kStruct, static_cast<uint32_t>(desc.row_groups.size()));
    for (size_t g = 0; g < desc.row_groups.size(); ++g) {
        const RowGroupDesc& rg = desc.row_groups[g];
        w.elem_struct_begin();
        w.list_begin(1, ThriftWriter::kStruct, static_cast<uint32_t>(rg.columns.size()));
        int64_t total = 0;
        for (size_t c = 0; c < rg.columns.size(); ++c) {
            // Indexing chunks[g][c] relies on chunks having been built in the same row-group and
            // column order as desc.
            total += chunks[g][c].compressed;
            write_column_chunk(w, rg.columns[c], chunks[g][c]);
        }
        // The row group's byte size is the sum of its chunks' compressed sizes.
        w.i64(2, total);
        w.i64(3, rg.num_rows);
        w.elem_struct_end();
    }
    // The key-value list is left out entirely when empty, not written as an empty list.
    if (!desc.key_values.empty()) {
        w.list_begin(5, ThriftWriter::kStruct, static_cast<uint32_t>(desc.key_values.size()));
        for (const auto& [k, v] : desc.key_values) {
            w.elem_struct_begin();
            w.binary(1, k);
            w.binary(2, v);
            w.elem_struct_end();
        }
    }
    w.binary(6, desc.created_by);
    w.stop();
    return w.bytes;
}

}  // namespace

Bytes build_file(const FileDesc& desc) {
    // Pages start right after the 4-byte magic, so the first chunk begins at offset 4.
    Bytes file = {'P', 'A', 'R', '1'};
    std::vector<std::vector<ChunkInfo>> chunks(desc.row_groups.size());
    for (size_t g = 0; g < desc.row_groups.size(); ++g) {
        for (const ColumnDesc& col : desc.row_groups[g].columns) {
            chunks[g].push_back(write_pages(file, col));
        }
    }
    // Offset indexes go after all pages, so they are written in a second pass, once every chunk's
    // page offsets are known.
    for (size_t g = 0; g < desc.row_groups.size(); ++g) {
        for (size_t c = 0; c < desc.row_groups[g].columns.size(); ++c) {
            const ColumnDesc& col = desc.row_groups[g].columns[c];
            if (col.offset_index) write_offset_index(file, col, chunks[g][c]);
        }
    }
    // The footer is built last because it cites offsets recorded while writing pages and offset
    // indexes.
    const Bytes footer = footer_bytes(desc, chunks);
    file.insert(file.end(), footer.begin(), footer.end());
    // The file ends with the footer's length as 4 little-endian bytes, then the magic again.
    put_u32(file, static_cast<uint32_t>(footer.size()));
    file.insert(file.end(), {'P', 'A', 'R', '1'});
    return file;
}

// Wraps already-encoded values as one page of one column in one row group, under a root group with
// one child; leaf.type must be set because it is dereferenced.
Bytes single_column_file(const SchemaNode& leaf, const Bytes& plain_values, int32_t count,
                         Codec codec) {
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 1), leaf};
    PageDesc page;
    page.num_values = count;
    // An optional leaf marks every value defined: count 3 gives 02 00 00 00 03 07, the 4-byte
    // length then one padded bit-packed group.
    if (leaf.repetition == Repetition::Optional) {
        page.def_levels =
            with_length(rle_hybrid(std::vector<uint32_t>(static_cast<size_t>(count), 1), 1));
    }
    page.values = plain_values;
    ColumnDesc col;
    col.path = {leaf.name};
    col.type = *leaf.type;
    col.codec = codec;
    col.pages = {page};
    desc.row_groups = {RowGroupDesc{count, {col}}};
    return build_file(desc);
}

// ---------------------------------------------------------------------------------------------
// Checks

namespace {

// No bitmap is allowed only when nothing is null, or when the type is Null, whose values are all
// null. A bitmap needs at least one bit per value and its clear bits must match null_count.
bool check_validity(const reader::Array& a, std::string& why) {
    const auto n = static_cast<size_t>(a.length);
    if (a.validity.empty()) {
        if (a.null_count != 0 && a.type->id != reader::TypeId::Null) {
            why = "nulls without a validity bitmap";
            return false;
        }
        return true;
    }
    if (a.validity.size() < (n + 7) / 8) {
        why = "validity bitmap too short";
        return false;
    }
    int64_t nulls = 0;
    for (int64_t i = 0; i < a.length; ++i) nulls += a.is_valid(i) ? 0 : 1;
    if (nulls != a.null_count) {
        why = "null count " + std::to_string(a.null_count) + " but " + std::to_string(nulls) +
              " null bits";
        return false;
    }
    return true;
}

// Offsets: length + 1 of them, none negative or decreasing, the last within `limit`.
bool check_offsets(const reader::Array& a, int64_t limit, std::string& why) {
    const auto n = static_cast<size_t>(a.length);
    if (a.offsets.size() < (n + 1) * sizeof(int64_t)) {
        why = "offsets too short";
        return false;
    }
    const int64_t* o = a.offset_data();
    if (o[0] < 0) {
        why = "negative first offset";
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (o[i + 1] < o[i]) {
            why = "offsets decrease at " + std::to_string(i);
            return false;
        }
    }
    if (o[n] > limit) {
        why = "offsets end at " + std::to_string(o[n]) + " past " + std::to_string(limit);
        return false;
    }
    return true;
}

// A struct needs one child array per type child, each as long as the struct, and every child is
// checked recursively.
bool check_struct(const reader::Array& a, std::string& why) {
    if (a.children.size() != a.type->children.size()) {
        why = "struct children";
        return false;
    }
    for (const auto& c : a.children) {
        if (c.length != a.length) {
            why = "struct child of length " + std::to_string(c.length);
            return false;
        }
        if (!check_array(c, why)) return false;
    }
    return true;
}

}  // namespace

// Any failure stops at the first problem and leaves its reason in why; why is left untouched when
// the array passes.
bool check_array(const reader::Array& a, std::string& why) {
    using reader::TypeId;
    if (!a.type) {
        why = "no type";
        return false;
    }
    // Lengths and counts must be consistent before the buffers are sized from them.
    if (a.length < 0 || a.null_count < 0 || a.null_count > a.length) {
        why = "length " + std::to_string(a.length) + ", nulls " + std::to_string(a.null_count);
        return false;
    }
    if (!check_validity(a, why)) return false;
    switch (a.type->id) {
        case TypeId::Null:
            return true;
        case TypeId::String:
        case TypeId::Binary:
            // String and binary offsets must stay within the values buffer.
            return check_offsets(a, static_cast<int64_t>(a.values.size()), why);
        case TypeId::List:
        case TypeId::Map:
            if (a.children.size() != 1) {
                why = "list without one child";
                return false;
            }
            // List and map offsets index into the single child, so they may not run past its
            // length.
            if (!check_offsets(a, a.children[0].length, why)) return false;
            return check_array(a.children[0], why);
        case TypeId::Struct:
            return check_struct(a, why);
        default: {
            // The remaining types are fixed width: width 4 and length 3 need at least 12 bytes,
            // and a width of 0 is rejected.
            const auto width = static_cast<size_t>(a.type->value_width());
            if (width == 0 || a.values.size() < static_cast<size_t>(a.length) * width) {
                why = "values buffer of " + std::to_string(a.values.size()) + " bytes";
                return false;
            }
            return true;
        }
    }
}

}  // namespace tarnix_parquet::testkit
