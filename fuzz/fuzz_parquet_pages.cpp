// Fuzzes page decoding: each input becomes a one-column Parquet file whose type, encoding,
// codec, page version, nesting and level sections come from a small header, with the fuzzer's
// bytes as level and value sections (compressed with the chosen codec, or stored as the
// compressed body as they are). The file is read whole and through a row selection; every array
// read must be consistent and as long as its batch.
//
// Header bytes: 0 physical type, 1 encoding, 2 codec (bit 7: store bytes uncompressed as the
// body), 3 flags, 4 values per page, 5 type length and annotation, 6 dictionary entries,
// 7 definition level bytes, 8 repetition level bytes, 9 dictionary bytes, 10 rows, 11 batch size.

#include <cstdint>
#include <string>
#include <vector>

#include "parquet_writer.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

namespace {

using namespace tarnix_parquet;
using namespace tarnix_parquet::testkit;
using reader::ParquetFile;

constexpr size_t kHeader = 12;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

enum Flags : uint8_t {
    kV2 = 1,
    kOptional = 2,
    kList = 4,
    kDictionary = 8,
    kBitPackedLevels = 16,
    kTwoPages = 32,
    kOffsetIndex = 64,
    kOptionalElement = 128,
};

SchemaNode leaf_node(PhysicalType type, int32_t length, int annotation, Repetition rep) {
    SchemaNode n = SchemaNode::leaf("v", type, rep, ConvertedType::None, length);
    LogicalDesc l;
    switch (annotation) {
        case 1:
            l.kind = LogicalDesc::Decimal;
            l.precision = type == PhysicalType::Int32 ? 9 : type == PhysicalType::Int64 ? 18 : 40;
            l.scale = 2;
            n.logical = l;
            break;
        case 2:
            l.kind = LogicalDesc::Integer;
            l.bit_width = type == PhysicalType::Int64 ? 64 : 8;
            l.is_signed = type != PhysicalType::Int64;
            n.logical = l;
            break;
        case 3:
            l.kind = LogicalDesc::String;
            n.logical = l;
            break;
        case 4:
            l.kind = LogicalDesc::Float16;
            n.logical = l;
            break;
        case 5:
            l.kind = LogicalDesc::Uuid;
            n.logical = l;
            break;
        case 6:
            l.kind = LogicalDesc::Unknown;
            n.logical = l;
            break;
        case 7:
            l.kind = LogicalDesc::Timestamp;
            l.unit = 3;
            n.logical = l;
            break;
        default:
            break;
    }
    return n;
}

void read_all(const ParquetFile& f, const reader::ReadOptions& options) {
    auto r = f.read_row_group(0, options);
    if (!r) return;
    reader::RecordBatch batch;
    int64_t rows = 0;
    while (true) {
        auto more = r.value()->next(batch);
        if (!more) {
            check(!more.error().message.empty());
            // A failed reader stays failed.
            check(!r.value()->next(batch));
            return;
        }
        if (!more.value()) break;
        check(batch.num_rows > 0 && batch.num_rows <= options.batch_size);
        rows += batch.num_rows;
        for (const auto& a : batch.columns) {
            std::string why;
            check(a.length == batch.num_rows);
            check(check_array(a, why));
        }
    }
    check(rows == r.value()->rows_selected());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    static const Encoding kEncodings[] = {
        Encoding::Plain,          Encoding::PlainDictionary,   Encoding::Rle,
        Encoding::BitPacked,      Encoding::DeltaBinaryPacked, Encoding::DeltaLengthByteArray,
        Encoding::DeltaByteArray, Encoding::RleDictionary,     Encoding::ByteStreamSplit};
    static const Codec kCodecs[] = {Codec::Uncompressed, Codec::Snappy, Codec::Gzip, Codec::Zstd,
                                    Codec::Lz4Raw};
    const auto type = static_cast<PhysicalType>(data[0] % 8);
    const Encoding encoding = kEncodings[data[1] % 9];
    const Codec codec = kCodecs[(data[2] & 0x7f) % 5];
    const bool raw_body = (data[2] & 0x80) != 0;
    const uint8_t flags = data[3];
    const int32_t num_values = data[4];
    const int32_t length = (data[5] & 0x1f) + 1;
    const int annotation = data[5] >> 5;
    const int32_t dict_count = data[6];
    size_t def_len = data[7], rep_len = data[8], dict_len = data[9];
    const int64_t rows = data[10];
    const int64_t batch = data[11] % 16 + 1;

    const uint8_t* p = data + kHeader;
    size_t left = size - kHeader;
    auto take = [&](size_t n) {
        n = std::min(n, left);
        Bytes b(p, p + n);
        p += n;
        left -= n;
        return b;
    };
    const Bytes dict_bytes = take(dict_len);
    Bytes def = take(def_len);
    Bytes rep = take(rep_len);
    const Bytes values = take(left);

    const bool list = (flags & kList) != 0;
    const bool optional = (flags & kOptional) != 0;
    const bool v2 = (flags & kV2) != 0;
    FileDesc desc;
    desc.schema.push_back(SchemaNode::group("schema", std::nullopt, 1));
    std::vector<std::string> path;
    if (list) {
        desc.schema.push_back(SchemaNode::group(
            "l", optional ? Repetition::Optional : Repetition::Required, 1, ConvertedType::List));
        desc.schema.push_back(SchemaNode::group("list", Repetition::Repeated, 1));
        desc.schema.push_back(
            leaf_node(type, length, annotation,
                      (flags & kOptionalElement) ? Repetition::Optional : Repetition::Required));
        path = {"l", "list", "v"};
    } else {
        desc.schema.push_back(leaf_node(type, length, annotation,
                                        optional ? Repetition::Optional : Repetition::Required));
        path = {"v"};
    }
    if (!v2) {
        // Data page v1 stores RLE levels with their length.
        if (!(flags & kBitPackedLevels)) {
            if (!def.empty()) def = with_length(def);
            if (!rep.empty()) rep = with_length(rep);
        }
    }
    ColumnDesc col;
    col.path = path;
    col.type = type;
    col.codec = codec;
    if (flags & kDictionary) {
        PageDesc d;
        d.type = PageType::DictionaryPage;
        d.num_values = dict_count;
        d.values = dict_bytes;
        if (raw_body) d.raw_body = dict_bytes;
        col.pages.push_back(d);
    }
    const int pages = (flags & kTwoPages) ? 2 : 1;
    for (int i = 0; i < pages; ++i) {
        PageDesc page;
        page.type = v2 ? PageType::DataPageV2 : PageType::DataPage;
        page.num_values = num_values;
        page.num_rows = static_cast<int32_t>(list ? rows / pages : num_values);
        page.encoding = encoding;
        page.def_encoding = (flags & kBitPackedLevels) ? Encoding::BitPacked : Encoding::Rle;
        page.rep_encoding = page.def_encoding;
        page.def_levels = def;
        page.rep_levels = rep;
        page.values = values;
        if (raw_body) {
            Bytes body = rep;
            body.insert(body.end(), def.begin(), def.end());
            body.insert(body.end(), values.begin(), values.end());
            page.raw_body = body;
        }
        col.pages.push_back(page);
        col.page_first_rows.push_back(i * (list ? rows / pages : num_values));
    }
    col.offset_index = (flags & kOffsetIndex) != 0;
    const int64_t group_rows = list ? rows : static_cast<int64_t>(num_values) * pages;
    desc.row_groups = {RowGroupDesc{group_rows, {col}}};

    Bytes file;
    try {
        file = build_file(desc);
    } catch (...) {
        return 0;  // the test writer's own compressors refused the input
    }
    auto opened = ParquetFile::open(reader::memory_file(std::move(file)));
    if (!opened) return 0;
    reader::ReadOptions options;
    options.batch_size = batch;
    read_all(*opened.value(), options);
    options.rows = reader::RowSelection::from_runs({data[10] % 7, 3, data[11] % 5, 2, 1, 100});
    read_all(*opened.value(), options);
    // Twice more keeping pages: the second read takes them from the file's page cache.
    options.keep_pages = true;
    read_all(*opened.value(), options);
    read_all(*opened.value(), options);
    return 0;
}
