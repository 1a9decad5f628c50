// The footer, page headers and page indexes as decoded structures, and opening files: what is
// read at open, and how broken or unsupported files are reported.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode_meta.hpp"
#include "parquet_writer.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

namespace tarnix_parquet::reader {
namespace {

using testkit::Bytes;
using testkit::ColumnDesc;
using testkit::FileDesc;
using testkit::PageDesc;
using testkit::RowGroupDesc;
using testkit::SchemaNode;
using testkit::ThriftWriter;

void write_statistics(ThriftWriter& w, int16_t id) {
    w.struct_begin(id);
    w.binary(1, std::string("\x09\x00\x00\x00", 4));  // deprecated max
    w.binary(2, std::string("\xfe\xff\xff\xff", 4));  // deprecated min
    w.i64(3, 4);
    w.i64(4, 7);
    w.binary(5, "zz");
    w.binary(6, "aa");
    w.boolean(7, true);
    w.boolean(8, false);
    w.struct_end();
}

// One INT32 leaf, one row group with a column chunk carrying every optional field.
Bytes rich_footer() {
    ThriftWriter w;
    w.i32(1, 1);
    w.list_begin(2, ThriftWriter::kStruct, 2);
    testkit::write_schema_element(w, SchemaNode::group("schema", std::nullopt, 1));
    testkit::write_schema_element(w,
                                  SchemaNode::leaf("x", PhysicalType::Int32, Repetition::Optional));
    w.i64(3, 10);
    w.list_begin(4, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.list_begin(1, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.i64(2, 4);
    w.struct_begin(3);
    w.i32(1, 1);
    w.list_begin(2, ThriftWriter::kI32, 2);
    w.elem_i32(0);
    w.elem_i32(8);
    w.list_begin(3, ThriftWriter::kBinary, 1);
    w.elem_binary("x");
    w.i32(4, 6);  // ZSTD
    w.i64(5, 10);
    w.i64(6, 100);
    w.i64(7, 60);
    w.list_begin(8, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.binary(1, "k");
    w.elem_struct_end();
    w.i64(9, 4);
    w.i64(11, 4);
    write_statistics(w, 12);
    w.list_begin(13, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.i32(1, 2);
    w.i32(2, 0);
    w.i32(3, 1);
    w.elem_struct_end();
    w.i64(14, 500);
    w.i32(15, 32);
    w.struct_end();
    w.i64(4, 900);
    w.i32(5, 20);
    w.i64(6, 920);
    w.i32(7, 30);
    w.elem_struct_end();
    w.i64(2, 100);
    w.i64(3, 10);
    w.list_begin(4, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.i32(1, 0);
    w.boolean(2, true);
    w.boolean(3, false);
    w.elem_struct_end();
    w.i64(5, 4);
    w.i64(6, 60);
    w.field(7, ThriftWriter::kI16);
    w.varint(ThriftWriter::zigzag(3));
    w.elem_struct_end();
    w.list_begin(5, ThriftWriter::kStruct, 2);
    w.elem_struct_begin();
    w.binary(1, "key");
    w.binary(2, "value");
    w.elem_struct_end();
    w.elem_struct_begin();
    w.binary(1, "no value");
    w.elem_struct_end();
    w.binary(6, "me");
    w.list_begin(7, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.struct_begin(2);
    w.struct_end();
    w.elem_struct_end();
    w.stop();
    return w.bytes;
}

TEST(ParquetFooter, EveryFieldAReaderUses) {
    auto m = decode_file_metadata(rich_footer());
    ASSERT_TRUE(m.ok()) << m.error().message;
    const FileMetaData& f = m.value();
    EXPECT_EQ(f.version, 1);
    EXPECT_EQ(f.num_rows, 10);
    EXPECT_EQ(f.created_by, "me");
    ASSERT_EQ(f.key_value_metadata.size(), 2u);
    EXPECT_EQ(f.key_value_metadata[0].value, "value");
    EXPECT_FALSE(f.key_value_metadata[1].value.has_value());
    ASSERT_EQ(f.column_orders.size(), 1u);
    EXPECT_EQ(f.column_orders[0], ColumnOrder::Ieee754TotalOrder);
    EXPECT_FALSE(f.encrypted);

    ASSERT_EQ(f.row_groups.size(), 1u);
    const RowGroup& g = f.row_groups[0];
    EXPECT_EQ(g.num_rows, 10);
    EXPECT_EQ(g.total_byte_size, 100);
    EXPECT_EQ(g.ordinal, 3);
    ASSERT_EQ(g.sorting_columns.size(), 1u);
    EXPECT_TRUE(g.sorting_columns[0].descending);
    const ColumnChunk& c = g.columns[0];
    EXPECT_EQ(c.offset_index_offset, 900);
    EXPECT_EQ(c.offset_index_length, 20);
    EXPECT_EQ(c.column_index_offset, 920);
    EXPECT_EQ(c.column_index_length, 30);
    const ColumnMetaData& md = c.meta_data;
    EXPECT_EQ(md.codec, Codec::Zstd);
    EXPECT_EQ(md.encodings, (std::vector<Encoding>{Encoding::Plain, Encoding::RleDictionary}));
    EXPECT_EQ(md.path_in_schema, std::vector<std::string>{"x"});
    EXPECT_EQ(md.dictionary_page_offset, 4);
    EXPECT_EQ(md.bloom_filter_offset, 500);
    EXPECT_EQ(md.bloom_filter_length, 32);
    ASSERT_EQ(md.key_value_metadata.size(), 1u);
    ASSERT_EQ(md.encoding_stats.size(), 1u);
    EXPECT_EQ(md.encoding_stats[0].page_type, PageType::DictionaryPage);
    ASSERT_TRUE(md.statistics.has_value());
    const Statistics& s = *md.statistics;
    EXPECT_EQ(s.max, std::string("\x09\x00\x00\x00", 4));
    EXPECT_EQ(s.min, std::string("\xfe\xff\xff\xff", 4));
    EXPECT_EQ(s.null_count, 4);
    EXPECT_EQ(s.distinct_count, 7);
    EXPECT_EQ(s.max_value, "zz");
    EXPECT_EQ(s.min_value, "aa");
    EXPECT_EQ(s.is_max_value_exact, true);
    EXPECT_EQ(s.is_min_value_exact, false);
    EXPECT_FALSE(s.nan_count.has_value());
}

TEST(ParquetFooter, MissingOrNegativeRequiredFields) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    auto footer = [](auto&& body) {
        ThriftWriter w;
        body(w);
        w.stop();
        return w.bytes;
    };
    const std::vector<Case> cases = {
        {"no schema", footer([](ThriftWriter& w) {
             w.i64(3, 0);
             w.list_begin(4, ThriftWriter::kStruct, 0);
         }),
         "FileMetaData.schema missing"},
        {"negative rows", footer([](ThriftWriter& w) {
             w.list_begin(2, ThriftWriter::kStruct, 0);
             w.i64(3, -1);
             w.list_begin(4, ThriftWriter::kStruct, 0);
         }),
         "num_rows is negative"},
        {"element without name", footer([](ThriftWriter& w) {
             w.list_begin(2, ThriftWriter::kStruct, 1);
             w.elem_struct_begin();
             w.i32(5, 0);
             w.elem_struct_end();
             w.i64(3, 0);
             w.list_begin(4, ThriftWriter::kStruct, 0);
         }),
         "SchemaElement.name missing"},
        {"column chunk without metadata", footer([](ThriftWriter& w) {
             w.list_begin(2, ThriftWriter::kStruct, 0);
             w.i64(3, 0);
             w.list_begin(4, ThriftWriter::kStruct, 1);
             w.elem_struct_begin();
             w.list_begin(1, ThriftWriter::kStruct, 1);
             w.elem_struct_begin();
             w.i64(2, 0);
             w.elem_struct_end();
             w.i64(3, 0);
             w.elem_struct_end();
         }),
         "ColumnChunk.meta_data missing"},
    };
    for (const Case& c : cases) {
        auto m = decode_file_metadata(c.bytes);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_NE(m.error().message.find(c.message), std::string::npos)
            << c.name << ": " << m.error().message;
    }
}

TEST(ParquetPageHeaders, EachKindDecodes) {
    PageDesc v1;
    v1.num_values = 5;
    v1.encoding = Encoding::RleDictionary;
    v1.def_encoding = Encoding::BitPacked;
    size_t n = 0;
    auto h1 = decode_page_header(testkit::page_header_bytes(v1, 40, 30), n);
    ASSERT_TRUE(h1.ok()) << h1.error().message;
    EXPECT_EQ(h1.value().type, PageType::DataPage);
    EXPECT_EQ(h1.value().uncompressed_page_size, 40);
    EXPECT_EQ(h1.value().compressed_page_size, 30);
    ASSERT_TRUE(h1.value().data_page);
    EXPECT_EQ(h1.value().data_page->encoding, Encoding::RleDictionary);
    EXPECT_EQ(h1.value().data_page->definition_level_encoding, Encoding::BitPacked);

    PageDesc v2;
    v2.type = PageType::DataPageV2;
    v2.num_values = 9;
    v2.num_nulls = 2;
    v2.num_rows = 3;
    v2.def_levels = {1, 2, 3};
    v2.rep_levels = {4, 5};
    v2.compressed = false;
    auto h2 = decode_page_header(testkit::page_header_bytes(v2, 20, 20), n);
    ASSERT_TRUE(h2.ok()) << h2.error().message;
    ASSERT_TRUE(h2.value().data_page_v2);
    const DataPageHeaderV2& d = *h2.value().data_page_v2;
    EXPECT_EQ(d.num_values, 9);
    EXPECT_EQ(d.num_nulls, 2);
    EXPECT_EQ(d.num_rows, 3);
    EXPECT_EQ(d.definition_levels_byte_length, 3);
    EXPECT_EQ(d.repetition_levels_byte_length, 2);
    EXPECT_FALSE(d.is_compressed);

    PageDesc dict;
    dict.type = PageType::DictionaryPage;
    dict.num_values = 4;
    auto h3 = decode_page_header(testkit::page_header_bytes(dict, 16, 16), n);
    ASSERT_TRUE(h3.ok());
    ASSERT_TRUE(h3.value().dictionary_page);
    EXPECT_EQ(h3.value().dictionary_page->num_values, 4);

    PageDesc index;
    index.type = PageType::IndexPage;
    auto h4 = decode_page_header(testkit::page_header_bytes(index, 0, 0), n);
    ASSERT_TRUE(h4.ok());
    EXPECT_EQ(h4.value().type, PageType::IndexPage);

    auto bad = decode_page_header(testkit::page_header_bytes(v1, -1, 30), n);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message.find("uncompressed_page_size is negative"), std::string::npos);
}

TEST(ParquetPageIndex, ColumnAndOffsetIndexesDecode) {
    ThriftWriter ci;
    ci.list_begin(1, ThriftWriter::kTrue, 2);
    ci.elem_bool(false);
    ci.elem_bool(true);
    ci.list_begin(2, ThriftWriter::kBinary, 2);
    ci.elem_binary("a");
    ci.elem_binary("");
    ci.list_begin(3, ThriftWriter::kBinary, 2);
    ci.elem_binary("m");
    ci.elem_binary("");
    ci.i32(4, 1);
    ci.list_begin(5, ThriftWriter::kI64, 2);
    ci.elem_i64(0);
    ci.elem_i64(7);
    ci.stop();
    auto c = decode_column_index(ci.bytes);
    ASSERT_TRUE(c.ok()) << c.error().message;
    EXPECT_EQ(c.value().null_pages, (std::vector<bool>{false, true}));
    EXPECT_EQ(c.value().min_values[0], "a");
    EXPECT_EQ(c.value().max_values[0], "m");
    EXPECT_EQ(c.value().boundary_order, BoundaryOrder::Ascending);
    EXPECT_EQ(c.value().null_counts, (std::vector<int64_t>{0, 7}));

    ThriftWriter oi;
    oi.list_begin(1, ThriftWriter::kStruct, 2);
    for (int i = 0; i < 2; ++i) {
        oi.elem_struct_begin();
        oi.i64(1, 4 + 100 * i);
        oi.i32(2, 100);
        oi.i64(3, 50 * i);
        oi.elem_struct_end();
    }
    oi.stop();
    auto o = decode_offset_index(oi.bytes);
    ASSERT_TRUE(o.ok()) << o.error().message;
    ASSERT_EQ(o.value().page_locations.size(), 2u);
    EXPECT_EQ(o.value().page_locations[1].offset, 104);
    EXPECT_EQ(o.value().page_locations[1].first_row_index, 50);

    // Lists of different lengths are refused.
    ThriftWriter bad;
    bad.list_begin(1, ThriftWriter::kTrue, 1);
    bad.elem_bool(false);
    bad.list_begin(2, ThriftWriter::kBinary, 0);
    bad.list_begin(3, ThriftWriter::kBinary, 0);
    bad.i32(4, 0);
    bad.stop();
    EXPECT_FALSE(decode_column_index(bad.bytes).ok());
}

// ---------------------------------------------------------------------------------------------
// Opening files

Bytes tiny_file() {
    return testkit::single_column_file(
        SchemaNode::leaf("x", PhysicalType::Int32, Repetition::Required),
        testkit::plain_i32({1, 2, 3}), 3);
}

Bytes with_footer(const Bytes& footer) {
    Bytes f = {'P', 'A', 'R', '1'};
    for (uint8_t b : footer) f.push_back(b);
    testkit::put_u32(f, static_cast<uint32_t>(footer.size()));
    f.insert(f.end(), {'P', 'A', 'R', '1'});
    return f;
}

TEST(ParquetOpen, BrokenAndUnsupportedFiles) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    Bytes bad_tail = tiny_file();
    bad_tail.back() = 'X';
    Bytes bad_head = tiny_file();
    bad_head[0] = 'X';
    Bytes encrypted = tiny_file();
    std::memcpy(encrypted.data(), "PARE", 4);
    std::memcpy(encrypted.data() + encrypted.size() - 4, "PARE", 4);
    Bytes long_footer = tiny_file();
    const uint32_t huge = 0xfffffff0u;
    std::memcpy(long_footer.data() + long_footer.size() - 8, &huge, 4);
    Bytes garbage_footer = with_footer({0x19, 0xff, 0xff});
    // Schema with two leaves but the row group has one chunk.
    FileDesc two;
    two.schema = {SchemaNode::group("schema", std::nullopt, 2),
                  SchemaNode::leaf("a", PhysicalType::Int32, Repetition::Required),
                  SchemaNode::leaf("b", PhysicalType::Int32, Repetition::Required)};
    ColumnDesc col;
    col.path = {"a"};
    two.row_groups = {RowGroupDesc{0, {col}}};

    const std::vector<Case> cases = {
        {"empty", {}, "not a Parquet file"},
        {"too short", {'P', 'A', 'R', '1', 0, 0, 0, 0, 'P', 'A', 'R'}, "not a Parquet file"},
        {"bad tail magic", bad_tail, "no PAR1 magic"},
        {"bad head magic", bad_head, "no PAR1 magic"},
        {"encrypted footer", encrypted, "encrypted"},
        {"footer longer than the file", long_footer, "footer length"},
        {"garbage footer", garbage_footer, "footer:"},
        {"chunks and leaves disagree", testkit::build_file(two), "1 column chunks for 2 columns"},
    };
    for (const Case& c : cases) {
        auto f = ParquetFile::open(memory_file(c.bytes, "t.parquet"));
        ASSERT_FALSE(f.ok()) << c.name;
        EXPECT_EQ(f.error().code, 0) << c.name;
        EXPECT_NE(f.error().message.find(c.message), std::string::npos)
            << c.name << ": " << f.error().message;
        EXPECT_EQ(f.error().message.rfind("t.parquet", 0), 0u) << f.error().message;
    }
}

TEST(ParquetOpen, MissingFileReportsTheSystemError) {
    auto f = ParquetFile::open("/nonexistent/dir/x.parquet");
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().code, ENOENT);
    EXPECT_NE(f.error().message.find("x.parquet"), std::string::npos);
}

// An offset index is read at open; a broken one leaves a warning and no index.
TEST(ParquetOpen, PageIndexesAreReadAtOpen) {
    FileDesc desc;
    desc.schema = {SchemaNode::group("schema", std::nullopt, 1),
                   SchemaNode::leaf("x", PhysicalType::Int64, Repetition::Required)};
    ColumnDesc col;
    col.path = {"x"};
    col.type = PhysicalType::Int64;
    col.offset_index = true;
    col.page_first_rows = {0, 2};
    for (int p = 0; p < 2; ++p) {
        PageDesc page;
        page.num_values = 2;
        page.values = testkit::plain_i64({p * 10, p * 10 + 1});
        col.pages.push_back(page);
    }
    desc.row_groups = {RowGroupDesc{4, {col}}};
    auto good = ParquetFile::open(memory_file(testkit::build_file(desc)));
    ASSERT_TRUE(good.ok()) << good.error().message;
    const OffsetIndex* oi = good.value()->offset_index(0, 0);
    ASSERT_NE(oi, nullptr);
    ASSERT_EQ(oi->page_locations.size(), 2u);
    EXPECT_EQ(oi->page_locations[1].first_row_index, 2);
    EXPECT_EQ(good.value()->column_index(0, 0), nullptr);
    EXPECT_TRUE(good.value()->warnings().empty());

    // First rows out of order: unusable.
    desc.row_groups[0].columns[0].page_first_rows = {0, 0};
    auto bad = ParquetFile::open(memory_file(testkit::build_file(desc)));
    ASSERT_TRUE(bad.ok()) << bad.error().message;
    EXPECT_EQ(bad.value()->offset_index(0, 0), nullptr);
    ASSERT_EQ(bad.value()->warnings().size(), 1u);
    EXPECT_NE(bad.value()->warnings()[0].find("column 'x' (row group 0)"), std::string::npos)
        << bad.value()->warnings()[0];

    OpenOptions no_index;
    no_index.read_page_index = false;
    desc.row_groups[0].columns[0].page_first_rows = {0, 2};
    auto skipped = ParquetFile::open(memory_file(testkit::build_file(desc)), no_index);
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped.value()->offset_index(0, 0), nullptr);
}

TEST(ParquetOpen, PlaintextFooterOfAnEncryptedFile) {
    // The footer names an encryption algorithm: the file opens and says it is encrypted.
    Bytes file = tiny_file();
    uint32_t len;
    std::memcpy(&len, file.data() + file.size() - 8, 4);
    Bytes footer(file.end() - 8 - len, file.end() - 8);
    footer.pop_back();       // drop the stop byte, append an encryption_algorithm field
    footer.push_back(0x2c);  // field 8 (delta 2 after 6): struct
    footer.push_back(0x1c);  // AES_GCM_V1
    footer.push_back(0x00);
    footer.push_back(0x00);
    footer.push_back(0x00);
    Bytes edited(file.begin(), file.end() - 8 - len);
    edited.insert(edited.end(), footer.begin(), footer.end());
    testkit::put_u32(edited, static_cast<uint32_t>(footer.size()));
    edited.insert(edited.end(), {'P', 'A', 'R', '1'});
    auto f = ParquetFile::open(memory_file(edited));
    ASSERT_TRUE(f.ok()) << f.error().message;
    EXPECT_TRUE(f.value()->metadata().encrypted);
}

}  // namespace
}  // namespace tarnix_parquet::reader
