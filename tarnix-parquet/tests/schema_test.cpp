// The schema tree mapped to columnar fields: logical types first, converted types by the
// compatibility rules, the list and map shapes old writers produced, and levels per leaf.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_meta.hpp"
#include "parquet_writer.hpp"
#include "schema.hpp"
#include "thrift.hpp"

namespace tarnix_parquet::reader {
namespace {

using testkit::LogicalDesc;
using testkit::SchemaNode;
using CT = ConvertedType;
using PT = PhysicalType;
constexpr auto kReq = Repetition::Required;
constexpr auto kOpt = Repetition::Optional;
constexpr auto kRep = Repetition::Repeated;

// Schema elements go through the Thrift encoder and decoder, as they would in a file.
std::vector<SchemaElement> elements(const std::vector<SchemaNode>& nodes) {
    testkit::ThriftWriter w;
    w.list_begin(2, testkit::ThriftWriter::kStruct, static_cast<uint32_t>(nodes.size()));
    for (const auto& n : nodes) testkit::write_schema_element(w, n);
    w.i64(3, 0);
    w.list_begin(4, testkit::ThriftWriter::kStruct, 0);
    w.stop();
    auto m = decode_file_metadata(w.bytes);
    EXPECT_TRUE(m.ok()) << m.error().message;
    return m.ok() ? m.value().schema : std::vector<SchemaElement>{};
}

std::vector<SchemaNode> with_root(std::vector<SchemaNode> top, int top_count = 1) {
    top.insert(top.begin(), SchemaNode::group("schema", std::nullopt, top_count));
    return top;
}

SchemaNode logical(std::string name, PT type, LogicalDesc desc, int32_t length = 0,
                   Repetition rep = kOpt) {
    SchemaNode n = SchemaNode::leaf(std::move(name), type, rep, CT::None, length);
    n.logical = desc;
    return n;
}

LogicalDesc lt(LogicalDesc::Kind kind) {
    LogicalDesc s;
    s.kind = kind;
    return s;
}
LogicalDesc time_lt(LogicalDesc::Kind kind, int unit, bool utc) {
    LogicalDesc s = lt(kind);
    s.unit = unit;
    s.utc = utc;
    return s;
}
LogicalDesc int_lt(int8_t bits, bool is_signed) {
    LogicalDesc s = lt(LogicalDesc::Integer);
    s.bit_width = bits;
    s.is_signed = is_signed;
    return s;
}
LogicalDesc decimal_lt(int32_t precision, int32_t scale) {
    LogicalDesc s = lt(LogicalDesc::Decimal);
    s.precision = precision;
    s.scale = scale;
    return s;
}
SchemaNode decimal_converted(PT type, int32_t precision, int32_t scale, int32_t length = 0) {
    SchemaNode n = SchemaNode::leaf("d", type, kOpt, CT::Decimal, length);
    n.precision = precision;
    n.scale = scale;
    return n;
}

struct Case {
    const char* name;
    std::vector<SchemaNode> nodes;  // without the root; one top-level field
    std::string type;
    bool nullable = true;
};

TEST(ParquetSchema, PrimitiveTypes) {
    const std::vector<Case> cases = {
        {"boolean", {SchemaNode::leaf("x", PT::Boolean, kOpt)}, "bool"},
        {"int32", {SchemaNode::leaf("x", PT::Int32, kReq)}, "int32", false},
        {"int64", {SchemaNode::leaf("x", PT::Int64, kOpt)}, "int64"},
        {"int96", {SchemaNode::leaf("x", PT::Int96, kOpt)}, "timestamp[ns]"},
        {"float", {SchemaNode::leaf("x", PT::Float, kOpt)}, "float32"},
        {"double", {SchemaNode::leaf("x", PT::Double, kOpt)}, "float64"},
        {"bare byte array", {SchemaNode::leaf("x", PT::ByteArray, kOpt)}, "binary"},
        {"fixed",
         {SchemaNode::leaf("x", PT::FixedLenByteArray, kOpt, CT::None, 5)},
         "fixed_size_binary[5]"},
        // Logical types
        {"string", {logical("x", PT::ByteArray, lt(LogicalDesc::String))}, "string"},
        {"enum", {logical("x", PT::ByteArray, lt(LogicalDesc::Enum))}, "string"},
        {"json", {logical("x", PT::ByteArray, lt(LogicalDesc::Json))}, "string"},
        {"bson", {logical("x", PT::ByteArray, lt(LogicalDesc::Bson))}, "binary"},
        {"uuid", {logical("x", PT::FixedLenByteArray, lt(LogicalDesc::Uuid), 16)}, "uuid"},
        {"float16", {logical("x", PT::FixedLenByteArray, lt(LogicalDesc::Float16), 2)}, "float16"},
        {"date", {logical("x", PT::Int32, lt(LogicalDesc::Date))}, "date32"},
        {"null", {logical("x", PT::Int32, lt(LogicalDesc::Unknown))}, "null"},
        {"int8", {logical("x", PT::Int32, int_lt(8, true))}, "int8"},
        {"uint16", {logical("x", PT::Int32, int_lt(16, false))}, "uint16"},
        {"uint32", {logical("x", PT::Int32, int_lt(32, false))}, "uint32"},
        {"uint64", {logical("x", PT::Int64, int_lt(64, false))}, "uint64"},
        {"time ms", {logical("x", PT::Int32, time_lt(LogicalDesc::Time, 1, false))}, "time[ms]"},
        {"time us utc",
         {logical("x", PT::Int64, time_lt(LogicalDesc::Time, 2, true))},
         "time[us, UTC]"},
        {"time ns", {logical("x", PT::Int64, time_lt(LogicalDesc::Time, 3, false))}, "time[ns]"},
        {"timestamp ms",
         {logical("x", PT::Int64, time_lt(LogicalDesc::Timestamp, 1, false))},
         "timestamp[ms]"},
        {"timestamp us utc",
         {logical("x", PT::Int64, time_lt(LogicalDesc::Timestamp, 2, true))},
         "timestamp[us, UTC]"},
        {"timestamp ns utc",
         {logical("x", PT::Int64, time_lt(LogicalDesc::Timestamp, 3, true))},
         "timestamp[ns, UTC]"},
        {"decimal int32", {logical("x", PT::Int32, decimal_lt(9, 2))}, "decimal(9,2)"},
        {"decimal int64", {logical("x", PT::Int64, decimal_lt(18, 0))}, "decimal(18,0)"},
        {"decimal fixed 128",
         {logical("x", PT::FixedLenByteArray, decimal_lt(38, 10), 16)},
         "decimal(38,10)"},
        {"decimal bytes 256", {logical("x", PT::ByteArray, decimal_lt(60, 5))}, "decimal(60,5)"},
        // Converted types when no logical type is stored
        {"utf8", {SchemaNode::leaf("x", PT::ByteArray, kOpt, CT::Utf8)}, "string"},
        {"int_16", {SchemaNode::leaf("x", PT::Int32, kOpt, CT::Int16)}, "int16"},
        {"uint_8", {SchemaNode::leaf("x", PT::Int32, kOpt, CT::Uint8)}, "uint8"},
        {"date", {SchemaNode::leaf("x", PT::Int32, kOpt, CT::Date)}, "date32"},
        {"time_millis", {SchemaNode::leaf("x", PT::Int32, kOpt, CT::TimeMillis)}, "time[ms, UTC]"},
        {"timestamp_micros",
         {SchemaNode::leaf("x", PT::Int64, kOpt, CT::TimestampMicros)},
         "timestamp[us, UTC]"},
        {"interval",
         {SchemaNode::leaf("x", PT::FixedLenByteArray, kOpt, CT::Interval, 12)},
         "fixed_size_binary[12]"},
        {"decimal converted",
         {decimal_converted(PT::FixedLenByteArray, 20, 4, 9)},
         "decimal(20,4)"},
        {"decimal converted, no scale",
         {[] {
             SchemaNode n = decimal_converted(PT::Int64, 12, 0);
             n.scale.reset();
             return n;
         }()},
         "decimal(12,0)"},
        // Logical type wins over a disagreeing converted type
        {"logical first",
         {[] {
             SchemaNode n = logical("x", PT::Int64, time_lt(LogicalDesc::Timestamp, 3, false));
             n.converted = CT::TimestampMillis;
             return n;
         }()},
         "timestamp[ns]"},
        // Shapes that cannot be read
        {"date on int64",
         {logical("x", PT::Int64, lt(LogicalDesc::Date))},
         "unsupported (DATE on INT64)"},
        {"uuid of 8 bytes",
         {logical("x", PT::FixedLenByteArray, lt(LogicalDesc::Uuid), 8)},
         "unsupported (UUID not stored in 16 bytes)"},
        {"decimal too wide",
         {logical("x", PT::ByteArray, decimal_lt(80, 0))},
         "unsupported (DECIMAL precision 80)"},
        {"decimal scale over precision",
         {logical("x", PT::Int32, decimal_lt(3, 5))},
         "unsupported (DECIMAL scale 5 with precision 3)"},
        {"int8 on int64",
         {logical("x", PT::Int64, int_lt(8, true))},
         "unsupported (INTEGER(8, signed) annotation on INT64)"},
        {"string on int32",
         {logical("x", PT::Int32, lt(LogicalDesc::String))},
         "unsupported (STRING annotation on INT32)"},
        {"vector repetition",
         {SchemaNode::leaf("x", PT::Float, Repetition::Vector)},
         "unsupported (VECTOR repetition)"},
    };
    for (const Case& c : cases) {
        auto m = map_schema(elements(with_root(c.nodes)));
        ASSERT_TRUE(m.ok()) << c.name << ": " << m.error().message;
        ASSERT_EQ(m.value().schema->fields.size(), 1u) << c.name;
        const Field& f = m.value().schema->fields[0];
        EXPECT_EQ(f.type.describe(), c.type) << c.name;
        if (f.type.id != TypeId::Unsupported) {
            EXPECT_EQ(f.nullable, c.nullable) << c.name;
        }
    }
}

TEST(ParquetSchema, NestedShapes) {
    auto G = [](std::string name, Repetition rep, int children, CT ct = CT::None) {
        return SchemaNode::group(std::move(name), rep, children, ct);
    };
    auto I = [](std::string name, Repetition rep) {
        return SchemaNode::leaf(std::move(name), PT::Int32, rep);
    };
    auto S = [](std::string name, Repetition rep) {
        return SchemaNode::leaf(std::move(name), PT::ByteArray, rep, CT::Utf8);
    };
    SchemaNode list_logical = G("l", kOpt, 1);
    list_logical.logical = lt(LogicalDesc::List);
    SchemaNode map_logical = G("m", kReq, 1);
    map_logical.logical = lt(LogicalDesc::Map);

    const std::vector<Case> cases = {
        {"3-level list",
         {G("l", kOpt, 1, CT::List), G("list", kRep, 1), I("element", kOpt)},
         "list<int32>"},
        {"3-level list, logical",
         {list_logical, G("list", kRep, 1), I("element", kReq)},
         "list<int32>"},
        {"required list",
         {G("l", kReq, 1, CT::List), G("list", kRep, 1), I("element", kOpt)},
         "list<int32>",
         false},
        {"rule 1: repeated primitive",
         {G("l", kOpt, 1, CT::List), I("element", kRep)},
         "list<int32>"},
        {"rule 2: repeated group of two",
         {G("l", kOpt, 1, CT::List), G("element", kRep, 2), S("str", kReq), I("num", kReq)},
         "list<struct<str: string, num: int32>>"},
        {"rule 3: repeated group of a repeated field",
         {G("l", kOpt, 1, CT::List), G("array", kRep, 1, CT::List), I("array", kRep)},
         "list<list<int32>>"},
        {"rule 4: named array",
         {G("l", kOpt, 1, CT::List), G("array", kRep, 1), S("str", kReq)},
         "list<struct<str: string>>"},
        {"rule 4: named _tuple",
         {G("l", kOpt, 1, CT::List), G("l_tuple", kRep, 1), S("str", kReq)},
         "list<struct<str: string>>"},
        {"rule 5: element keeps its repetition",
         {G("l", kOpt, 1, CT::List), G("element", kRep, 1), S("str", kOpt)},
         "list<string>"},
        {"list of lists",
         {G("l", kOpt, 1, CT::List), G("list", kRep, 1), G("element", kReq, 1, CT::List),
          G("list", kRep, 1), I("element", kReq)},
         "list<list<int32>>"},
        {"unannotated repeated primitive", {I("xs", kRep)}, "list<int32>", false},
        {"unannotated repeated group",
         {G("g", kRep, 2), I("a", kReq), S("b", kOpt)},
         "list<struct<a: int32, b: string>>",
         false},
        {"map",
         {G("m", kOpt, 1, CT::Map), G("key_value", kRep, 2), S("key", kReq), I("value", kOpt)},
         "map<string, int32>"},
        {"map, logical",
         {map_logical, G("key_value", kRep, 2), S("key", kReq), I("value", kOpt)},
         "map<string, int32>",
         false},
        {"map with misnamed fields",
         {G("m", kOpt, 1, CT::Map), G("map", kRep, 2), S("str", kReq), I("num", kReq)},
         "map<string, int32>"},
        {"MAP_KEY_VALUE as map",
         {G("m", kOpt, 1, CT::MapKeyValue), G("map", kRep, 2), S("key", kReq), I("value", kOpt)},
         "map<string, int32>"},
        {"map of keys only",
         {G("m", kOpt, 1, CT::Map), G("key_value", kRep, 1), S("key", kReq)},
         "map<string>"},
        {"struct",
         {G("s", kOpt, 2), I("a", kReq), G("inner", kOpt, 1), S("b", kOpt)},
         "struct<a: int32, inner: struct<b: string>>"},
        {"struct holding a repeated field",
         {G("s", kOpt, 2), I("a", kReq), I("xs", kRep)},
         "struct<a: int32, xs: list<int32>>"},
        {"list of two fields not repeated",
         {G("l", kOpt, 2, CT::List), I("a", kReq), I("b", kReq)},
         "unsupported (LIST group 'l' does not hold exactly one repeated field)"},
        {"map without a repeated group",
         {G("m", kOpt, 1, CT::Map), I("k", kReq)},
         "unsupported (MAP group 'm' does not hold one repeated group of keys and values)"},
        {"empty group", {G("e", kOpt, 0)}, "unsupported (a group without fields)"},
        {"nested unsupported part",
         {G("s", kOpt, 2), I("a", kReq), SchemaNode::leaf("v", PT::Float, Repetition::Vector)},
         "unsupported (v: VECTOR repetition)"},
    };
    for (const Case& c : cases) {
        auto m = map_schema(elements(with_root(c.nodes)));
        ASSERT_TRUE(m.ok()) << c.name << ": " << m.error().message;
        ASSERT_EQ(m.value().schema->fields.size(), 1u) << c.name;
        const Field& f = m.value().schema->fields[0];
        EXPECT_EQ(f.type.describe(), c.type) << c.name;
        if (f.type.id != TypeId::Unsupported) {
            EXPECT_EQ(f.nullable, c.nullable) << c.name;
        }
    }
}

TEST(ParquetSchema, LeavesCarryPathsAndLevels) {
    // a: optional int; l: optional list of optional ints; s: required struct { m: map }.
    const auto nodes = with_root(
        {SchemaNode::leaf("a", PT::Int32, kOpt), SchemaNode::group("l", kOpt, 1, CT::List),
         SchemaNode::group("list", kRep, 1), SchemaNode::leaf("element", PT::Int32, kOpt),
         SchemaNode::group("s", kReq, 1), SchemaNode::group("m", kOpt, 1, CT::Map),
         SchemaNode::group("key_value", kRep, 2),
         SchemaNode::leaf("key", PT::ByteArray, kReq, CT::Utf8),
         SchemaNode::leaf("value", PT::Int64, kOpt)},
        3);
    auto m = map_schema(elements(nodes));
    ASSERT_TRUE(m.ok()) << m.error().message;
    const Schema& s = *m.value().schema;
    ASSERT_EQ(s.leaves.size(), 4u);
    struct Want {
        std::vector<std::string> path;
        int field;
        int16_t def, rep;
    };
    const std::vector<Want> want = {
        {{"a"}, 0, 1, 0},
        {{"l", "list", "element"}, 1, 3, 1},
        {{"s", "m", "key_value", "key"}, 2, 2, 1},
        {{"s", "m", "key_value", "value"}, 2, 3, 1},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(s.leaves[i].path, want[i].path);
        EXPECT_EQ(s.leaves[i].field, want[i].field);
        EXPECT_EQ(s.leaves[i].max_definition_level, want[i].def) << i;
        EXPECT_EQ(s.leaves[i].max_repetition_level, want[i].rep) << i;
    }
    EXPECT_EQ(s.field_leaves, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 4}}));
    EXPECT_EQ(s.fields[2].type.describe(), "struct<m: map<string, int64>>");
    EXPECT_FALSE(s.fields[2].nullable);
}

TEST(ParquetSchema, TreesThatDoNotAddUp) {
    struct Bad {
        const char* name;
        std::vector<SchemaNode> nodes;
        const char* message;
    };
    std::vector<SchemaNode> deep = {SchemaNode::group("schema", std::nullopt, 1)};
    for (int i = 0; i < 120; ++i) deep.push_back(SchemaNode::group("g", kOpt, 1));
    deep.push_back(SchemaNode::leaf("x", PT::Int32, kOpt));
    SchemaNode untyped = SchemaNode::leaf("x", PT::Int32, kOpt);
    untyped.type.reset();
    SchemaNode root_leaf = SchemaNode::leaf("schema", PT::Int32, kReq);
    const std::vector<Bad> cases = {
        {"missing children", with_root({SchemaNode::leaf("a", PT::Int32, kOpt)}, 2),
         "expects 1 more children"},
        {"extra elements",
         with_root(
             {SchemaNode::leaf("a", PT::Int32, kOpt), SchemaNode::leaf("b", PT::Int32, kOpt)}),
         "1 elements after the end"},
        {"leaf without a type", with_root({untyped}), "has no type"},
        {"too deep", deep, "nested deeper than"},
        {"root is a leaf", {root_leaf}, "the root is not a group"},
    };
    for (const Bad& c : cases) {
        auto m = map_schema(elements(c.nodes));
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_NE(m.error().message.find(c.message), std::string::npos)
            << c.name << ": " << m.error().message;
    }
}

}  // namespace
}  // namespace tarnix_parquet::reader
