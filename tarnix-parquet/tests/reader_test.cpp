// Files built byte by byte (testkit) for what the DuckDB fixtures cannot show: data page v2,
// chunks of several pages, offset indexes, rows spread over pages, legacy list shapes, INT96,
// BYTE_STREAM_SPLIT, deprecated bit-packed levels, decimals of every storage, and corrupt pages.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "parquet_writer.hpp"
#include "table_text.hpp"

namespace tarnix_parquet::testing {
namespace {

using namespace tarnix_parquet::testkit;
constexpr auto kReq = Repetition::Required;
constexpr auto kOpt = Repetition::Optional;
constexpr auto kRep = Repetition::Repeated;
using OptInt = std::optional<int32_t>;
using ListRow = std::optional<std::vector<OptInt>>;

// Levels and values of an optional list of optional INT32 (3-level form).
struct ListLevels {
    std::vector<uint32_t> rep, def;
    std::vector<int32_t> values;
    int32_t rows = 0;
};
ListLevels list_levels(const std::vector<ListRow>& rows) {
    ListLevels l;
    for (const auto& row : rows) {
        ++l.rows;
        if (!row) {
            l.rep.push_back(0);
            l.def.push_back(0);
        } else if (row->empty()) {
            l.rep.push_back(0);
            l.def.push_back(1);
        } else {
            for (size_t i = 0; i < row->size(); ++i) {
                l.rep.push_back(i == 0 ? 0 : 1);
                l.def.push_back((*row)[i] ? 3 : 2);
                if ((*row)[i]) l.values.push_back(*(*row)[i]);
            }
        }
    }
    return l;
}

std::vector<SchemaNode> list_schema() {
    return {SchemaNode::group("schema", std::nullopt, 1),
            SchemaNode::group("l", kOpt, 1, ConvertedType::List),
            SchemaNode::group("list", kRep, 1),
            SchemaNode::leaf("element", PhysicalType::Int32, kOpt)};
}

std::shared_ptr<const ParquetFile> open_bytes(const Bytes& bytes) {
    auto f = ParquetFile::open(memory_file(bytes, "t.parquet"));
    EXPECT_TRUE(f.ok()) << f.error().message;
    return f.ok() ? f.value() : nullptr;
}

// Every row of row group 0 as canonical text, field 0 only.
std::vector<std::string> read_column(const ParquetFile& f, ReadOptions options,
                                     std::string& error) {
    std::vector<std::string> out;
    for (const RecordBatch& b : read_batches(f, 0, options, error)) {
        std::string why;
        EXPECT_TRUE(check_array(b.columns[0], why)) << why;
        for (int64_t i = 0; i < b.num_rows; ++i) out.push_back(canonical(b.columns[0], i));
    }
    return out;
}
std::vector<std::string> read_column(const Bytes& bytes, ReadOptions options = {}) {
    auto f = open_bytes(bytes);
    if (!f) return {};
    std::string error;
    auto out = read_column(*f, options, error);
    EXPECT_EQ(error, "");
    return out;
}
std::string read_error(const Bytes& bytes, ReadOptions options = {}) {
    auto f = open_bytes(bytes);
    if (!f) return "open failed";
    std::string error;
    read_column(*f, options, error);
    return error;
}

std::string canon_list(const ListRow& row) {
    if (!row) return "\\N";
    std::string s = "[";
    for (size_t i = 0; i < row->size(); ++i) {
        s += (i ? "," : "") + ((*row)[i] ? std::to_string(*(*row)[i]) : std::string("\\N"));
    }
    return s + "]";
}

// Pages of an optional list column; each page holds rows [cut[k], cut[k+1]).
ColumnDesc list_column(const std::vector<ListRow>& rows, const std::vector<size_t>& cuts,
                       PageType type, Codec codec) {
    ColumnDesc col;
    col.path = {"l", "list", "element"};
    col.codec = codec;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const ListLevels lv =
            list_levels(std::vector<ListRow>(rows.begin() + static_cast<long>(cuts[k]),
                                             rows.begin() + static_cast<long>(cuts[k + 1])));
        PageDesc p;
        p.type = type;
        p.num_values = static_cast<int32_t>(lv.def.size());
        p.num_rows = lv.rows;
        p.num_nulls = static_cast<int32_t>(lv.def.size() - lv.values.size());
        p.encoding = Encoding::Plain;
        p.values = plain_i32(lv.values);
        if (type == PageType::DataPageV2) {
            p.rep_levels = rle_hybrid(lv.rep, 1);
            p.def_levels = rle_hybrid(lv.def, 2);
        } else {
            p.rep_levels = with_length(rle_hybrid(lv.rep, 1));
            p.def_levels = with_length(rle_hybrid(lv.def, 2));
        }
        col.pages.push_back(p);
        col.page_first_rows.push_back(static_cast<int64_t>(cuts[k]));
    }
    return col;
}

std::vector<ListRow> sample_lists(int n) {
    std::vector<ListRow> rows;
    for (int i = 0; i < n; ++i) {
        if (i % 7 == 0) {
            rows.emplace_back(std::nullopt);
        } else {
            std::vector<OptInt> v;
            for (int k = 0; k < i % 5; ++k) v.push_back(k == 1 ? OptInt{} : OptInt{i * 10 + k});
            rows.emplace_back(v);
        }
    }
    return rows;
}

TEST(ParquetPages, ListsInDataPageV2AcrossPagesWithSelections) {
    const auto rows = sample_lists(100);
    for (Codec codec : {Codec::Uncompressed, Codec::Zstd, Codec::Snappy}) {
        for (bool index : {false, true}) {
            FileDesc desc;
            desc.schema = list_schema();
            ColumnDesc col = list_column(rows, {0, 30, 31, 77, 100}, PageType::DataPageV2, codec);
            col.offset_index = index;
            desc.row_groups = {RowGroupDesc{100, {col}}};
            const Bytes file = build_file(desc);
            std::vector<std::string> want;
            for (const auto& r : rows) want.push_back(canon_list(r));
            ReadOptions options;
            options.batch_size = 9;
            EXPECT_EQ(read_column(file, options), want);
            // Rows 29..33 and 76..80 span page boundaries.
            options.rows = RowSelection::from_runs({29, 5, 42, 5});
            std::vector<std::string> part(want.begin() + 29, want.begin() + 34);
            part.insert(part.end(), want.begin() + 76, want.begin() + 81);
            EXPECT_EQ(read_column(file, options), part) << to_string(codec) << " index " << index;
        }
    }
}

TEST(ParquetPages, RowsContinuingIntoTheNextV1Page) {
    // Data page v1 may cut a row: page 2 starts with the rest of row 3's list (repetition 1).
    const std::vector<ListRow> rows = {ListRow{{1, 2}}, ListRow{}, ListRow{std::vector<OptInt>{}},
                                       ListRow{{3, OptInt{}, 5, 6}}, ListRow{{7}}};
    const ListLevels all = list_levels(rows);
    // Entries: [1,2] [null] [empty] [3,null,5,6] [7] -> 9 level pairs; cut after 6.
    FileDesc desc;
    desc.schema = list_schema();
    ColumnDesc col;
    col.path = {"l", "list", "element"};
    size_t cut = 6, value_cut = 3;
    for (int part = 0; part < 2; ++part) {
        const size_t b = part == 0 ? 0 : cut, e = part == 0 ? cut : all.def.size();
        const size_t vb = part == 0 ? 0 : value_cut, ve = part == 0 ? value_cut : all.values.size();
        PageDesc p;
        p.num_values = static_cast<int32_t>(e - b);
        p.rep_levels = with_length(rle_hybrid(
            {all.rep.begin() + static_cast<long>(b), all.rep.begin() + static_cast<long>(e)}, 1));
        p.def_levels = with_length(rle_hybrid(
            {all.def.begin() + static_cast<long>(b), all.def.begin() + static_cast<long>(e)}, 2));
        p.values = plain_i32({all.values.begin() + static_cast<long>(vb),
                              all.values.begin() + static_cast<long>(ve)});
        col.pages.push_back(p);
    }
    desc.row_groups = {RowGroupDesc{5, {col}}};
    const Bytes file = build_file(desc);
    const std::vector<std::string> want = {"[1,2]", "\\N", "[]", "[3,\\N,5,6]", "[7]"};
    for (int64_t batch : {1, 2, 4, 100}) {
        ReadOptions options;
        options.batch_size = batch;
        EXPECT_EQ(read_column(file, options), want) << batch;
    }
    ReadOptions tail;
    tail.rows = RowSelection::range(3, 2);
    EXPECT_EQ(read_column(file, tail), (std::vector<std::string>{"[3,\\N,5,6]", "[7]"}));
    ReadOptions skip_into;
    skip_into.rows = RowSelection::range(4, 1);
    EXPECT_EQ(read_column(file, skip_into), (std::vector<std::string>{"[7]"}));
}

// A file of `pages` pages of 10 INT64 rows each; pages listed in `corrupt` get a broken body.
Bytes paged_file(int pages, const std::vector<int>& corrupt, bool offset_index, Codec codec,
                 bool optional, PageType type = PageType::DataPage) {
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 1),
                   SchemaNode::leaf("x", PhysicalType::Int64, optional ? kOpt : kReq)};
    ColumnDesc col;
    col.path = {"x"};
    col.type = PhysicalType::Int64;
    col.codec = codec;
    col.offset_index = offset_index;
    for (int p = 0; p < pages; ++p) {
        std::vector<int64_t> v;
        for (int i = 0; i < 10; ++i) v.push_back(p * 10 + i);
        PageDesc page;
        page.type = type;
        page.num_values = 10;
        page.num_rows = 10;
        page.values = plain_i64(v);
        if (optional) {
            const Bytes ones = rle_hybrid(std::vector<uint32_t>(10, 1), 1);
            page.def_levels = type == PageType::DataPageV2 ? ones : with_length(ones);
        }
        if (std::find(corrupt.begin(), corrupt.end(), p) != corrupt.end()) {
            Bytes junk(40, 0xee);
            page.raw_body = junk;
            page.compressed_size = 40;
        }
        col.pages.push_back(page);
        col.page_first_rows.push_back(p * 10);
    }
    desc.row_groups = {RowGroupDesc{pages * 10, {col}}};
    return build_file(desc);
}

std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i < to; ++i) v.push_back(std::to_string(i));
    return v;
}

TEST(ParquetPages, SkippedPagesAreNeverDecompressed) {
    // Pages 0..7 are corrupt: reading rows of pages 8 and 9 only works if they are skipped
    // without being decoded, by the offset index or by headers whose row counts are known.
    ReadOptions options;
    options.rows = RowSelection::range(85, 10);
    struct Case {
        const char* name;
        bool index;
        Codec codec;
        bool optional;
        PageType type;
    };
    const std::vector<Case> cases = {
        {"offset index", true, Codec::Zstd, true, PageType::DataPage},
        {"v1 headers, required", false, Codec::Snappy, false, PageType::DataPage},
        {"v1 headers, optional", false, Codec::Gzip, true, PageType::DataPage},
        {"v2 headers", false, Codec::Zstd, true, PageType::DataPageV2},
    };
    for (const Case& c : cases) {
        const Bytes file =
            paged_file(10, {0, 1, 2, 3, 4, 5, 6, 7}, c.index, c.codec, c.optional, c.type);
        EXPECT_EQ(read_column(file, options), numbers(85, 95)) << c.name;
        // Reading from the start meets the corruption, and says where.
        const std::string e = read_error(file);
        EXPECT_NE(e.find("column 'x' (row group 0), page 0"), std::string::npos)
            << c.name << ": " << e;
    }
}

// Counts what is read from the underlying file.
class CountingFile final : public RandomAccessFile {
  public:
    explicit CountingFile(Bytes bytes) : inner_(memory_file(std::move(bytes))) {}
    uint64_t size() const override { return inner_->size(); }
    const std::string& name() const override { return inner_->name(); }
    Status read_at(uint64_t offset, void* out, size_t length) const override {
        bytes_ += length;
        return inner_->read_at(offset, out, length);
    }
    mutable std::atomic<uint64_t> bytes_{0};

  private:
    std::shared_ptr<const RandomAccessFile> inner_;
};

TEST(ParquetPages, OffsetIndexReadsOnlyTheWantedPages) {
    // 4000 pages of 10 rows, about 110 bytes each; the chunk is far larger than what a few rows
    // need.
    const Bytes file = paged_file(4000, {}, true, Codec::Uncompressed, false);
    auto counting = std::make_shared<CountingFile>(file);
    auto f = ParquetFile::open(counting);
    ASSERT_TRUE(f.ok());
    const uint64_t at_open = counting->bytes_;
    ReadOptions options;
    options.rows = RowSelection::range(39995, 3);
    std::string error;
    EXPECT_EQ(read_column(*f.value(), options, error), numbers(39995, 39998));
    EXPECT_EQ(error, "");
    // The last page and what follows it in the chunk, not the 440 KB before it.
    EXPECT_LT(counting->bytes_ - at_open, 4096u);
}

TEST(ParquetPages, DictionaryThenPlainFallbackInOneChunk) {
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 1),
                   SchemaNode::leaf("s", PhysicalType::ByteArray, kOpt, ConvertedType::Utf8)};
    ColumnDesc col;
    col.path = {"s"};
    col.type = PhysicalType::ByteArray;
    col.codec = Codec::Snappy;
    PageDesc dict;
    dict.type = PageType::DictionaryPage;
    dict.num_values = 2;
    dict.values = plain_bytes({"alpha", "beta"});
    PageDesc p1;
    p1.num_values = 4;
    p1.encoding = Encoding::RleDictionary;
    p1.def_levels = with_length(rle_hybrid({1, 0, 1, 1}, 1));
    p1.values = dictionary_indices({1, 0, 1}, 1);
    PageDesc p2;
    p2.type = PageType::DataPageV2;
    p2.num_values = 3;
    p2.num_rows = 3;
    p2.encoding = Encoding::DeltaByteArray;
    p2.def_levels = rle_hybrid({1, 1, 1}, 1);
    p2.values = delta_byte_array({"gamma", "gammas", "delta"});
    PageDesc p3;
    p3.num_values = 2;
    p3.encoding = Encoding::DeltaLengthByteArray;
    p3.def_levels = with_length(rle_hybrid({0, 1}, 1));
    p3.values = delta_length_byte_array({"é"});
    col.pages = {dict, p1, p2, p3};
    col.page_first_rows = {0, 4, 7};
    const std::vector<std::string> want = {hex("beta"),  "\\N",        hex("alpha"),
                                           hex("beta"),  hex("gamma"), hex("gammas"),
                                           hex("delta"), "\\N",        hex("é")};
    for (bool index : {false, true}) {
        col.offset_index = index;
        desc.row_groups = {RowGroupDesc{9, {col}}};
        const Bytes file = build_file(desc);
        EXPECT_EQ(read_column(file), want);
        // Straight to the dictionary-encoded rows after a jump over pages.
        ReadOptions options;
        options.rows = RowSelection::from_runs({2, 2, 4, 1});
        EXPECT_EQ(read_column(file, options),
                  (std::vector<std::string>{hex("alpha"), hex("beta"), hex("é")}))
            << "offset index " << index;
    }
}

TEST(ParquetTypes, LegacyListsAndUnannotatedRepeatedFields) {
    // optional group l (LIST) { repeated int32 element; } and, as a second field,
    // repeated int32 r; -- both lists of required elements, with deprecated bit-packed levels.
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 2),
                   SchemaNode::group("l", kOpt, 1, ConvertedType::List),
                   SchemaNode::leaf("element", PhysicalType::Int32, kRep),
                   SchemaNode::leaf("r", PhysicalType::Int32, kRep)};
    // l: [1,2], null, [3]; r: [], [4,5,6], [7]
    ColumnDesc l;
    l.path = {"l", "element"};
    PageDesc lp;
    lp.num_values = 4;
    lp.def_encoding = Encoding::BitPacked;
    lp.rep_encoding = Encoding::BitPacked;
    lp.rep_levels = bit_packed_msb({0, 1, 0, 0}, 1);
    lp.def_levels = bit_packed_msb({2, 2, 0, 2}, 2);
    lp.values = plain_i32({1, 2, 3});
    l.pages = {lp};
    ColumnDesc r;
    r.path = {"r"};
    PageDesc rp;
    rp.num_values = 5;
    rp.rep_levels = with_length(rle_hybrid({0, 0, 1, 1, 0}, 1));
    rp.def_levels = with_length(rle_hybrid({0, 1, 1, 1, 1}, 1));
    rp.values = plain_i32({4, 5, 6, 7});
    r.pages = {rp};
    desc.row_groups = {RowGroupDesc{3, {l, r}}};
    auto f = open_bytes(build_file(desc));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->schema().fields[0].type.describe(), "list<int32>");
    EXPECT_EQ(f->schema().fields[1].type.describe(), "list<int32>");
    EXPECT_FALSE(f->schema().fields[1].nullable);
    std::string error;
    const auto batches = read_batches(*f, 0, {}, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::string> got0, got1;
    for (int64_t i = 0; i < 3; ++i) {
        got0.push_back(canonical(batches[0].columns[0], i));
        got1.push_back(canonical(batches[0].columns[1], i));
    }
    EXPECT_EQ(got0, (std::vector<std::string>{"[1,2]", "\\N", "[3]"}));
    EXPECT_EQ(got1, (std::vector<std::string>{"[]", "[4,5,6]", "[7]"}));
    EXPECT_EQ(batches[0].columns[1].list_size(1), 3);
}

TEST(ParquetTypes, MapKeyValueStructsAndRequiredChildren) {
    // optional group m (MAP_KEY_VALUE) { repeated group map { required binary key (UTF8);
    // optional int32 value; } } and optional group s { required int32 a; optional int32 b; }
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 2),
                   SchemaNode::group("m", kOpt, 1, ConvertedType::MapKeyValue),
                   SchemaNode::group("map", kRep, 2),
                   SchemaNode::leaf("key", PhysicalType::ByteArray, kReq, ConvertedType::Utf8),
                   SchemaNode::leaf("value", PhysicalType::Int32, kOpt),
                   SchemaNode::group("s", kOpt, 2),
                   SchemaNode::leaf("a", PhysicalType::Int32, kReq),
                   SchemaNode::leaf("b", PhysicalType::Int32, kOpt)};
    // m: {x:1, y:null}, null, {}; s: {1,2}, null, {3,null}
    auto column = [](std::vector<std::string> path, PhysicalType type, std::vector<uint32_t> rep,
                     std::vector<uint32_t> def, int max_def, Bytes values) {
        ColumnDesc c;
        c.path = std::move(path);
        c.type = type;
        PageDesc p;
        p.num_values = static_cast<int32_t>(def.size());
        if (!rep.empty()) p.rep_levels = with_length(rle_hybrid(rep, 1));
        p.def_levels = with_length(rle_hybrid(def, max_def > 1 ? 2 : 1));
        p.values = std::move(values);
        c.pages = {p};
        return c;
    };
    desc.row_groups = {
        RowGroupDesc{3,
                     {column({"m", "map", "key"}, PhysicalType::ByteArray, {0, 1, 0, 0},
                             {2, 2, 0, 1}, 2, plain_bytes({"x", "y"})),
                      column({"m", "map", "value"}, PhysicalType::Int32, {0, 1, 0, 0}, {3, 2, 0, 1},
                             3, plain_i32({1})),
                      column({"s", "a"}, PhysicalType::Int32, {}, {1, 0, 1}, 1, plain_i32({1, 3})),
                      column({"s", "b"}, PhysicalType::Int32, {}, {2, 0, 1}, 2, plain_i32({2}))}}};
    auto f = open_bytes(build_file(desc));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->schema().fields[0].type.describe(), "map<string, int32>");
    std::string error;
    const auto batches = read_batches(*f, 0, {}, error);
    ASSERT_EQ(error, "");
    std::vector<std::string> m, s;
    for (int64_t i = 0; i < 3; ++i) {
        m.push_back(canonical(batches[0].columns[0], i));
        s.push_back(canonical(batches[0].columns[1], i));
    }
    EXPECT_EQ(m, (std::vector<std::string>{"[{78,1},{79,\\N}]", "\\N", "[]"}));
    EXPECT_EQ(s, (std::vector<std::string>{"{1,2}", "\\N", "{3,\\N}"}));
    EXPECT_EQ(batches[0].columns[1].null_count, 1);
}

TEST(ParquetTypes, Int96FixedDecimalsFloat16UuidAndSplitStreams) {
    struct Case {
        const char* name;
        SchemaNode leaf;
        Encoding encoding;
        Bytes values;
        int32_t count;
        std::vector<std::string> want;
    };
    auto with_logical = [](SchemaNode n, LogicalDesc l) {
        n.logical = l;
        return n;
    };
    LogicalDesc dec;
    dec.kind = LogicalDesc::Decimal;
    dec.precision = 30;
    dec.scale = 2;
    LogicalDesc dec256 = dec;
    dec256.precision = 60;
    LogicalDesc f16;
    f16.kind = LogicalDesc::Float16;
    LogicalDesc uuid;
    uuid.kind = LogicalDesc::Uuid;
    Bytes int96s = int96(1000, 2440588);                            // 1970-01-01 plus 1 microsecond
    const Bytes before = int96(86400ll * 1000000000 - 1, 2440587);  // one ns before the epoch
    int96s.insert(int96s.end(), before.begin(), before.end());
    const std::string big_negative(20, '\xff');
    std::vector<float> floats = {1.5f, -0.25f, 3e20f};
    Bytes float_plain = plain_float(floats);
    const std::vector<Case> cases = {
        {"int96",
         SchemaNode::leaf("v", PhysicalType::Int96, kReq),
         Encoding::Plain,
         int96s,
         2,
         {"1000", "-1"}},
        {"decimal in 9 fixed bytes",
         with_logical(
             SchemaNode::leaf("v", PhysicalType::FixedLenByteArray, kReq, ConvertedType::None, 9),
             dec),
         Encoding::Plain,
         plain_fixed({std::string("\x00\x00\x00\x00\x00\x00\x00\x30\x39", 9),
                      std::string("\xff\xff\xff\xff\xff\xff\xff\xff\x9c", 9)}),
         2,
         {"123.45", "-1.00"}},
        {"decimal in byte arrays",
         with_logical(SchemaNode::leaf("v", PhysicalType::ByteArray, kReq), dec),
         Encoding::Plain,
         plain_bytes({"", std::string("\x80", 1), std::string("\x00\xff", 2), big_negative}),
         4,
         {"0.00", "-1.28", "2.55", "-0.01"}},
        {"decimal256 in byte arrays",
         with_logical(SchemaNode::leaf("v", PhysicalType::ByteArray, kReq), dec256),
         Encoding::Plain,
         plain_bytes({std::string("\x01") + std::string(20, '\0')}),
         1,
         {"14615016373309029182036848327162830196559325429.76"}},
        {"float16",
         with_logical(
             SchemaNode::leaf("v", PhysicalType::FixedLenByteArray, kReq, ConvertedType::None, 2),
             f16),
         Encoding::Plain,
         plain_fixed({std::string("\x00\x3c", 2)}),
         1,
         {"15360"}},
        {"uuid",
         with_logical(
             SchemaNode::leaf("v", PhysicalType::FixedLenByteArray, kReq, ConvertedType::None, 16),
             uuid),
         Encoding::Plain,
         plain_fixed(
             {std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)}),
         1,
         {"00112233445566778899AABBCCDDEEFF"}},
        {"float split",
         SchemaNode::leaf("v", PhysicalType::Float, kReq),
         Encoding::ByteStreamSplit,
         byte_stream_split(float_plain, 4),
         3,
         {"1.5", "-0.25", "3e+20"}},
        {"int32 split",
         SchemaNode::leaf("v", PhysicalType::Int32, kReq),
         Encoding::ByteStreamSplit,
         byte_stream_split(plain_i32({-1, 70000}), 4),
         2,
         {"-1", "70000"}},
        {"fixed split",
         SchemaNode::leaf("v", PhysicalType::FixedLenByteArray, kReq, ConvertedType::None, 3),
         Encoding::ByteStreamSplit,
         byte_stream_split({1, 2, 3, 4, 5, 6}, 3),
         2,
         {"010203", "040506"}},
        {"null type",
         with_logical(SchemaNode::leaf("v", PhysicalType::Int32, kOpt),
                      [] {
                          LogicalDesc u;
                          u.kind = LogicalDesc::Unknown;
                          return u;
                      }()),
         Encoding::Plain,
         {},
         0,
         {}},
    };
    for (const Case& c : cases) {
        FileDesc desc;
        desc.schema = {SchemaNode::group("schema", std::nullopt, 1), c.leaf};
        ColumnDesc col;
        col.path = {"v"};
        col.type = *c.leaf.type;
        PageDesc p;
        p.num_values = c.count;
        p.encoding = c.encoding;
        p.values = c.values;
        if (c.leaf.repetition == kOpt) {
            p.num_values = 2;
            p.def_levels = with_length(rle_hybrid({0, 0}, 1));
        }
        col.pages = {p};
        desc.row_groups = {RowGroupDesc{p.num_values, {col}}};
        std::vector<std::string> want = c.want;
        if (c.leaf.repetition == kOpt) want = {"\\N", "\\N"};
        EXPECT_EQ(read_column(build_file(desc)), want) << c.name;
    }
}

TEST(ParquetTypes, Float16Values) {
    struct Case {
        uint16_t bits;
        float value;
    };
    const std::vector<Case> cases = {{0x3c00, 1.0f},           {0xc000, -2.0f},
                                     {0x0000, 0.0f},           {0x7bff, 65504.0f},
                                     {0x0001, 5.96046448e-8f}, {0x03ff, 6.09755516e-5f},
                                     {0x3555, 0.333251953f}};
    for (const Case& c : cases) EXPECT_EQ(float16_to_float(c.bits), c.value) << std::hex << c.bits;
    EXPECT_TRUE(std::isinf(float16_to_float(0xfc00)) && float16_to_float(0xfc00) < 0);
    EXPECT_TRUE(std::isnan(float16_to_float(0x7e00)));
    EXPECT_TRUE(std::signbit(float16_to_float(0x8000)));
}

TEST(ParquetCorrupt, PagesAndChunksReportWhatIsWrong) {
    auto flat = [](auto&& edit) {
        FileDesc desc;
        desc.schema = {SchemaNode::group("schema", std::nullopt, 1),
                       SchemaNode::leaf("x", PhysicalType::Int32, kOpt)};
        ColumnDesc col;
        col.path = {"x"};
        PageDesc p;
        p.num_values = 3;
        p.def_levels = with_length(rle_hybrid({1, 1, 1}, 1));
        p.values = plain_i32({1, 2, 3});
        col.pages = {p};
        desc.row_groups = {RowGroupDesc{3, {col}}};
        edit(desc, desc.row_groups[0].columns[0], desc.row_groups[0].columns[0].pages[0]);
        return build_file(desc);
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"page larger than the chunk",
         flat([](FileDesc&, ColumnDesc&, PageDesc& p) { p.compressed_size = 2000000000; }),
         "run past the end of the column chunk"},
        {"2 GB page from Snappy bytes", flat([](FileDesc&, ColumnDesc& c, PageDesc& p) {
             c.codec = Codec::Snappy;
             p.uncompressed_size = 2000000000;
         }),
         "the page header says 2000000000"},
        {"2 GB page from Zstd bytes", flat([](FileDesc&, ColumnDesc& c, PageDesc& p) {
             c.codec = Codec::Zstd;
             p.uncompressed_size = 2000000000;
         }),
         "the page header says 2000000000"},
        {"2 GB page from Gzip bytes", flat([](FileDesc&, ColumnDesc& c, PageDesc& p) {
             c.codec = Codec::Gzip;
             p.uncompressed_size = 2000000000;
         }),
         "cannot hold the 2000000000 bytes"},
        {"more rows than the chunk holds",
         flat([](FileDesc& s, ColumnDesc&, PageDesc&) { s.row_groups[0].num_rows = 5; }),
         "the column chunk ends after 3 rows; the row group has 5"},
        {"definition level above the maximum", flat([](FileDesc& s, ColumnDesc& c, PageDesc& p) {
             // x inside an optional struct: maximum 2, levels two bits wide.
             s.schema = {SchemaNode::group("schema", std::nullopt, 1),
                         SchemaNode::group("s", kOpt, 1),
                         SchemaNode::leaf("x", PhysicalType::Int32, kOpt)};
             c.path = {"s", "x"};
             p.def_levels = with_length(rle_hybrid({2, 3, 2}, 2));
         }),
         "definition level 3 above the column's maximum 2"},
        {"levels shorter than the page", flat([](FileDesc&, ColumnDesc&, PageDesc& p) {
             p.def_levels = with_length({0x02, 0x01});  // one RLE run of a single value
         }),
         "definition levels end before"},
        {"values shorter than the levels",
         flat([](FileDesc&, ColumnDesc&, PageDesc& p) { p.values.resize(8); }),
         "PLAIN values end after 2 of 3"},
        {"dictionary index out of range", flat([](FileDesc&, ColumnDesc& c, PageDesc& p) {
             PageDesc dict;
             dict.type = PageType::DictionaryPage;
             dict.num_values = 2;
             dict.values = plain_i32({5, 6});
             p.encoding = Encoding::RleDictionary;
             p.values = dictionary_indices({0, 1, 2}, 2);
             c.pages.insert(c.pages.begin(), dict);
         }),
         "page 1: dictionary index 2 out of range (the dictionary has 2 entries)"},
        {"two dictionary pages", flat([](FileDesc&, ColumnDesc& c, PageDesc& p) {
             PageDesc dict;
             dict.type = PageType::DictionaryPage;
             dict.num_values = 1;
             dict.values = plain_i32({5});
             p.encoding = Encoding::RleDictionary;
             p.values = dictionary_indices({0, 0, 0}, 1);
             c.pages.insert(c.pages.begin(), {dict, dict});
         }),
         "a second dictionary page"},
        {"unsupported codec",
         flat([](FileDesc&, ColumnDesc& c, PageDesc&) { c.codec = Codec::Lz4; }),
         "compression codec LZ4 is not supported"},
        {"level encoding", flat([](FileDesc&, ColumnDesc&, PageDesc& p) {
             p.def_encoding = Encoding::DeltaBinaryPacked;
         }),
         "definition levels encoded with DELTA_BINARY_PACKED"},
        {"data type differs from the schema",
         flat([](FileDesc&, ColumnDesc& c, PageDesc&) { c.type = PhysicalType::Int64; }),
         "holds INT64 values but the schema says INT32"},
    };
    for (const Case& c : cases) {
        const std::string e = read_error(c.file);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.name << ": " << e;
        EXPECT_NE(e.find("(row group 0)"), std::string::npos) << c.name << ": " << e;
    }
}

TEST(ParquetCorrupt, AFailedReaderStaysFailedAndAFinishedOneStaysDone) {
    const Bytes bad = paged_file(3, {1}, false, Codec::Zstd, false);
    auto f = open_bytes(bad);
    ASSERT_TRUE(f);
    ReadOptions options;
    options.batch_size = 10;
    auto r = f->read_row_group(0, options);
    ASSERT_TRUE(r.ok());
    RecordBatch b;
    auto first = r.value()->next(b);
    ASSERT_TRUE(first.ok() && first.value());
    EXPECT_FALSE(r.value()->next(b).ok());
    EXPECT_FALSE(r.value()->next(b).ok());

    auto good = open_bytes(paged_file(2, {}, false, Codec::Zstd, false));
    auto r2 = good->read_row_group(0);
    ASSERT_TRUE(r2.ok());
    ASSERT_TRUE(r2.value()->next(b).value());
    EXPECT_EQ(b.num_rows, 20);
    for (int i = 0; i < 2; ++i) {
        auto more = r2.value()->next(b);
        ASSERT_TRUE(more.ok());
        EXPECT_FALSE(more.value());
        EXPECT_EQ(b.num_rows, 0);
    }
    EXPECT_EQ(r2.value()->rows_delivered(), 20);

    EXPECT_FALSE(good->read_row_group(1).ok());
    ReadOptions no_field;
    no_field.fields = {3};
    EXPECT_NE(good->read_row_group(0, no_field).error().message.find("no field 3"),
              std::string::npos);
}

TEST(ParquetBatches, LongListsCutBatchesShortAtRowBoundaries) {
    // Three rows of 700,000 elements each: a batch stops at a row boundary once it holds about a
    // million values, whatever the batch size asked.
    std::vector<uint32_t> rep, def;
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 700000; ++i) {
            rep.push_back(i == 0 ? 0 : 1);
            def.push_back(2);  // a null element: no values to store
        }
    }
    FileDesc desc;
    desc.schema = list_schema();
    ColumnDesc col;
    col.path = {"l", "list", "element"};
    PageDesc p;
    p.num_values = static_cast<int32_t>(rep.size());
    p.rep_levels = with_length(rle_hybrid(rep, 1));
    p.def_levels = with_length(rle_hybrid(def, 2));
    col.pages = {p};
    desc.row_groups = {RowGroupDesc{3, {col}}};
    auto f = open_bytes(build_file(desc));
    ASSERT_TRUE(f);
    std::string error;
    const auto batches = read_batches(*f, 0, {}, error);
    ASSERT_EQ(error, "");
    int64_t rows = 0;
    for (const auto& b : batches) {
        EXPECT_LE(b.num_rows, 2);
        for (int64_t i = 0; i < b.num_rows; ++i) EXPECT_EQ(b.columns[0].list_size(i), 700000);
        rows += b.num_rows;
    }
    EXPECT_EQ(rows, 3);
    EXPECT_GE(batches.size(), 2u);
}

}  // namespace
}  // namespace tarnix_parquet::testing
