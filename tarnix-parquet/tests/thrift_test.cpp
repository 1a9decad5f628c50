// Thrift compact protocol decoding: field headers, integers, skipping of unknown fields, and the
// limits that keep malformed input from reading out of bounds or recursing without end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_meta.hpp"
#include "parquet_writer.hpp"
#include "thrift.hpp"

namespace tarnix_parquet::reader {
namespace {

using testkit::Bytes;
using testkit::ThriftWriter;

TEST(ParquetThrift, FieldHeadersIntegersAndBools) {
    // Short-form deltas, a long-form header (delta over 15) and a negative zigzag value.
    ThriftWriter w;
    w.i32(1, -3);
    w.i64(2, int64_t{1} << 40);
    w.boolean(3, true);
    w.boolean(4, false);
    w.i32(40, 7);  // jump of 36: long form
    w.i8(41, -5);
    w.binary(42, "héllo");
    w.stop();

    thrift::Reader r(w.bytes, "test");
    ASSERT_TRUE(r.struct_begin("S"));
    int16_t id;
    uint8_t type;
    std::vector<int16_t> ids;
    while (r.next_field(id, type)) {
        ids.push_back(id);
        switch (id) {
            case 1:
                EXPECT_EQ(r.read_i32(type), -3);
                break;
            case 2:
                EXPECT_EQ(r.read_i64(type), int64_t{1} << 40);
                break;
            case 3:
                EXPECT_TRUE(r.read_bool(type));
                break;
            case 4:
                EXPECT_FALSE(r.read_bool(type));
                break;
            case 40:
                EXPECT_EQ(r.read_i32(type), 7);
                break;
            case 41:
                EXPECT_EQ(r.read_i8(type), -5);
                break;
            case 42:
                EXPECT_EQ(r.read_binary(type), "héllo");
                break;
            default:
                FAIL() << "unexpected field " << id;
        }
    }
    r.struct_end();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(ids, (std::vector<int16_t>{1, 2, 3, 4, 40, 41, 42}));
    EXPECT_EQ(r.position(), w.bytes.size());
}

TEST(ParquetThrift, VarintsAtTheirLimits) {
    struct Case {
        Bytes bytes;
        bool ok;
        uint64_t value;
    };
    const std::vector<Case> cases = {
        {{0x00}, true, 0},
        {{0x7f}, true, 127},
        {{0xdf, 0x89, 0x03}, true, 50399},  // three bytes, low group first
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, true, ~uint64_t{0}},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, false, 0},  // > 64 bits
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, false, 0},
        {{0x80}, false, 0},  // truncated
    };
    for (const Case& c : cases) {
        thrift::Reader r(c.bytes, "test");
        const uint64_t v = r.varint();
        EXPECT_EQ(r.ok(), c.ok) << testing::PrintToString(c.bytes);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// A FileMetaData with unknown fields of every wire type, at the top and inside nested structures:
// the known fields around them must still come out right.
TEST(ParquetThrift, UnknownFieldsOfEveryTypeAreSkipped) {
    ThriftWriter w;
    w.i32(1, 2);
    w.dbl(20, 3.5);  // unknown double
    w.list_begin(2, ThriftWriter::kStruct, 2);
    w.elem_struct_begin();
    w.binary(4, "root");
    w.i32(5, 1);
    w.field(30, ThriftWriter::kMap);  // unknown map<i32, struct>
    w.varint(2);
    w.bytes.push_back((ThriftWriter::kI32 << 4) | ThriftWriter::kStruct);
    for (int i = 0; i < 2; ++i) {
        w.varint(ThriftWriter::zigzag(i));
        w.elem_struct_begin();
        w.binary(1, "x");
        w.elem_struct_end();
    }
    w.elem_struct_end();
    w.elem_struct_begin();
    w.i32(1, 1);  // INT32
    w.i32(3, 0);
    w.binary(4, "a");
    w.field(25, 13);  // unknown uuid
    w.bytes.insert(w.bytes.end(), 16, 0xab);
    w.elem_struct_end();
    w.i64(3, 10);
    w.list_begin(4, ThriftWriter::kStruct, 0);
    w.field(40, ThriftWriter::kSet);  // unknown set<bool>: elements are single bytes
    w.bytes.push_back((3 << 4) | ThriftWriter::kTrue);
    w.bytes.insert(w.bytes.end(), {1, 0, 1});
    w.struct_begin(41);  // unknown struct holding a list of lists and an i16
    w.list_begin(1, ThriftWriter::kList, 1);
    w.bytes.push_back((2 << 4) | ThriftWriter::kI64);
    w.elem_i64(-1);
    w.elem_i64(1);
    w.field(2, ThriftWriter::kI16);
    w.varint(ThriftWriter::zigzag(-300));
    w.struct_end();
    w.binary(6, "writer 1.0");
    w.stop();

    auto m = decode_file_metadata(w.bytes);
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ(m.value().version, 2);
    ASSERT_EQ(m.value().schema.size(), 2u);
    EXPECT_EQ(m.value().schema[0].name, "root");
    EXPECT_EQ(m.value().schema[1].name, "a");
    EXPECT_EQ(m.value().num_rows, 10);
    EXPECT_EQ(m.value().created_by, "writer 1.0");
}

TEST(ParquetThrift, MalformedInputFailsWithAMessage) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    auto nested = [](int depth) {
        Bytes b;
        // An unknown struct field (id 15), then struct field 1 inside each level.
        for (int i = 0; i < depth; ++i) b.push_back(i == 0 ? 0xfc : 0x1c);
        b.insert(b.end(), static_cast<size_t>(depth) + 1, 0x00);
        return b;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "truncated"},
        {"truncated binary", {0x68, 0x05, 'a', 'b'}, "binary of 5 bytes"},
        {"list longer than the input", {0x29, 0xf5, 0xff, 0xff, 0x0f}, "list of"},
        {"unknown field type", {0x1e, 0x00}, "unknown field type 14"},
        {"too deep", nested(thrift::kMaxDepth + 5), "nesting deeper than"},
        {"map longer than the input", {0xfb, 0xff, 0x0f, 0x55}, "map of"},
        // schema (field 2) given as an i32: the wrong wire type for a list
        {"wrong wire type", {0x15, 0x02, 0x15, 0x02, 0x00}, "expected a list"},
    };
    for (const Case& c : cases) {
        auto m = decode_file_metadata(c.bytes);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_NE(m.error().message.find(c.message), std::string::npos)
            << c.name << ": " << m.error().message;
        EXPECT_EQ(m.error().code, 0);
    }
}

TEST(ParquetThrift, ErrorsNameTheStructureBeingRead) {
    // A RowGroup whose ColumnChunk's metadata ends in the middle of a binary.
    ThriftWriter w;
    w.list_begin(2, ThriftWriter::kStruct, 0);
    w.i64(3, 1);
    w.list_begin(4, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.list_begin(1, ThriftWriter::kStruct, 1);
    w.elem_struct_begin();
    w.struct_begin(3);
    w.field(3, ThriftWriter::kList);
    w.bytes.push_back((1 << 4) | ThriftWriter::kBinary);
    w.varint(100);
    w.bytes.push_back('x');
    auto m = decode_file_metadata(w.bytes);
    ASSERT_FALSE(m.ok());
    EXPECT_NE(m.error().message.find("FileMetaData > RowGroup > ColumnChunk > ColumnMetaData"),
              std::string::npos)
        << m.error().message;
}

}  // namespace
}  // namespace tarnix_parquet::reader
