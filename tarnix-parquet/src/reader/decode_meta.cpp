#include "decode_meta.hpp"

#include <string>
#include <utility>

#include "thrift.hpp"

namespace tarnix_parquet::reader {

namespace {

using thrift::Reader;

// Calls `element(type)` for each element of a list field; element must consume one value.
template <class F>
void read_list(Reader& r, uint8_t type, F&& element) {
    if (type != thrift::kList && type != thrift::kSet) {
        r.fail("expected a list, found wire type " + std::to_string(type));
        return;
    }
    uint8_t et = 0;
    uint32_t n = 0;
    if (!r.list_begin(et, n)) return;
    for (uint32_t i = 0; i < n && r.ok(); ++i) element(et);
    r.list_end();
}

template <class T, class F>
void read_struct_list(Reader& r, uint8_t type, std::vector<T>& out, const char* name, F&& one) {
    read_list(r, type, [&](uint8_t et) {
        if (et != thrift::kStruct) {
            r.fail(std::string("expected a list of ") + name + " structs");
            return;
        }
        out.emplace_back();
        one(r, out.back());
    });
}

void read_i64_list(Reader& r, uint8_t type, std::vector<int64_t>& out) {
    read_list(r, type, [&](uint8_t et) { out.push_back(r.read_i64(et)); });
}

void read_string_list(Reader& r, uint8_t type, std::vector<std::string>& out) {
    read_list(r, type, [&](uint8_t et) { out.push_back(r.read_binary(et)); });
}

void require(Reader& r, bool present, const char* struct_name, const char* field) {
    if (r.ok() && !present) r.fail(std::string(struct_name) + "." + field + " missing");
}

void require_not_negative(Reader& r, int64_t value, const char* struct_name, const char* field) {
    if (r.ok() && value < 0) {
        r.fail(std::string(struct_name) + "." + field + " is negative (" + std::to_string(value) +
               ")");
    }
}

// Skips a struct whose only purpose is to be present (the empty annotation structs).
void skip_struct(Reader& r, uint8_t type) {
    r.skip(type);
}

void read_statistics(Reader& r, Statistics& s) {
    if (!r.struct_begin("Statistics")) return;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                s.max = r.read_binary(t);
                break;
            case 2:
                s.min = r.read_binary(t);
                break;
            case 3:
                s.null_count = r.read_i64(t);
                break;
            case 4:
                s.distinct_count = r.read_i64(t);
                break;
            case 5:
                s.max_value = r.read_binary(t);
                break;
            case 6:
                s.min_value = r.read_binary(t);
                break;
            case 7:
                s.is_max_value_exact = r.read_bool(t);
                break;
            case 8:
                s.is_min_value_exact = r.read_bool(t);
                break;
            case 9:
                s.nan_count = r.read_i64(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
}

void read_statistics_field(Reader& r, uint8_t t, std::optional<Statistics>& out) {
    if (t != thrift::kStruct) {
        r.fail("Statistics is not a struct");
        return;
    }
    out.emplace();
    read_statistics(r, *out);
}

void read_key_value(Reader& r, KeyValue& kv) {
    if (!r.struct_begin("KeyValue")) return;
    bool has_key = false;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                kv.key = r.read_binary(t);
                has_key = true;
                break;
            case 2:
                kv.value = r.read_binary(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
    require(r, has_key, "KeyValue", "key");
}

TimeUnit read_time_unit(Reader& r, uint8_t type, bool& known) {
    known = false;
    TimeUnit unit = TimeUnit::Milli;
    if (type != thrift::kStruct) {
        r.fail("TimeUnit is not a struct");
        return unit;
    }
    if (!r.struct_begin("TimeUnit")) return unit;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        if (id >= 1 && id <= 3 && t == thrift::kStruct) {
            unit = id == 1 ? TimeUnit::Milli : id == 2 ? TimeUnit::Micro : TimeUnit::Nano;
            known = true;
        }
        r.skip(t);
    }
    r.struct_end();
    return unit;
}

// TIME and TIMESTAMP: isAdjustedToUTC, unit.
void read_time_type(Reader& r, LogicalType& lt, const char* name) {
    if (!r.struct_begin(name)) return;
    bool has_utc = false, has_unit = false, known = false;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                lt.adjusted_to_utc = r.read_bool(t);
                has_utc = true;
                break;
            case 2:
                lt.unit = read_time_unit(r, t, known);
                has_unit = true;
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
    require(r, has_utc, name, "isAdjustedToUTC");
    require(r, has_unit, name, "unit");
    // A unit this reader does not know makes the type unsupported, not the file unreadable.
    if (!known) lt.kind = LogicalType::Kind::Other;
}

void read_logical_type(Reader& r, LogicalType& lt) {
    using K = LogicalType::Kind;
    if (!r.struct_begin("LogicalType")) return;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        if (t != thrift::kStruct) {
            r.skip(t);
            continue;
        }
        switch (id) {
            case 1:
                lt.kind = K::String;
                break;
            case 2:
                lt.kind = K::Map;
                break;
            case 3:
                lt.kind = K::List;
                break;
            case 4:
                lt.kind = K::Enum;
                break;
            case 6:
                lt.kind = K::Date;
                break;
            case 11:
                lt.kind = K::Unknown;
                break;
            case 12:
                lt.kind = K::Json;
                break;
            case 13:
                lt.kind = K::Bson;
                break;
            case 14:
                lt.kind = K::Uuid;
                break;
            case 15:
                lt.kind = K::Float16;
                break;
            case 16:
                lt.kind = K::Variant;
                break;
            case 17:
                lt.kind = K::Geometry;
                break;
            case 18:
                lt.kind = K::Geography;
                break;
            case 19:
                lt.kind = K::Vector;
                break;
            case 5: {
                lt.kind = K::Decimal;
                if (!r.struct_begin("DecimalType")) break;
                bool has_scale = false, has_precision = false;
                int16_t fid;
                uint8_t ft;
                while (r.next_field(fid, ft)) {
                    if (fid == 1) {
                        lt.scale = r.read_i32(ft);
                        has_scale = true;
                    } else if (fid == 2) {
                        lt.precision = r.read_i32(ft);
                        has_precision = true;
                    } else {
                        r.skip(ft);
                    }
                }
                r.struct_end();
                require(r, has_scale, "DecimalType", "scale");
                require(r, has_precision, "DecimalType", "precision");
                continue;
            }
            case 7:
                lt.kind = K::Time;
                read_time_type(r, lt, "TimeType");
                continue;
            case 8:
                lt.kind = K::Timestamp;
                read_time_type(r, lt, "TimestampType");
                continue;
            case 10: {
                lt.kind = K::Integer;
                if (!r.struct_begin("IntType")) break;
                bool has_width = false, has_signed = false;
                int16_t fid;
                uint8_t ft;
                while (r.next_field(fid, ft)) {
                    if (fid == 1) {
                        lt.bit_width = r.read_i8(ft);
                        has_width = true;
                    } else if (fid == 2) {
                        lt.is_signed = r.read_bool(ft);
                        has_signed = true;
                    } else {
                        r.skip(ft);
                    }
                }
                r.struct_end();
                require(r, has_width, "IntType", "bitWidth");
                require(r, has_signed, "IntType", "isSigned");
                continue;
            }
            default:
                lt.kind = K::Other;
                break;
        }
        skip_struct(r, t);
    }
    r.struct_end();
}

void read_schema_element(Reader& r, SchemaElement& e) {
    if (!r.struct_begin("SchemaElement")) return;
    bool has_name = false;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                e.type = static_cast<PhysicalType>(r.read_i32(t));
                break;
            case 2:
                e.type_length = r.read_i32(t);
                break;
            case 3:
                e.repetition = static_cast<Repetition>(r.read_i32(t));
                break;
            case 4:
                e.name = r.read_binary(t);
                has_name = true;
                break;
            case 5:
                e.num_children = r.read_i32(t);
                e.is_group = true;
                break;
            case 6:
                e.converted_type = static_cast<ConvertedType>(r.read_i32(t));
                break;
            case 7:
                e.scale = r.read_i32(t);
                break;
            case 8:
                e.precision = r.read_i32(t);
                break;
            case 9:
                e.field_id = r.read_i32(t);
                break;
            case 10:
                if (t == thrift::kStruct) {
                    read_logical_type(r, e.logical_type);
                } else {
                    r.skip(t);
                }
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
    require(r, has_name, "SchemaElement", "name");
    require_not_negative(r, e.num_children, "SchemaElement", "num_children");
    require_not_negative(r, e.type_length, "SchemaElement", "type_length");
}

void read_page_encoding_stats(Reader& r, PageEncodingStats& s) {
    if (!r.struct_begin("PageEncodingStats")) return;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                s.page_type = static_cast<PageType>(r.read_i32(t));
                break;
            case 2:
                s.encoding = static_cast<Encoding>(r.read_i32(t));
                break;
            case 3:
                s.count = r.read_i32(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
}

void read_column_meta_data(Reader& r, ColumnMetaData& m) {
    if (!r.struct_begin("ColumnMetaData")) return;
    bool has_type = false, has_path = false, has_codec = false, has_values = false;
    bool has_size = false, has_offset = false;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                m.type = static_cast<PhysicalType>(r.read_i32(t));
                has_type = true;
                break;
            case 2:
                read_list(r, t, [&](uint8_t et) {
                    m.encodings.push_back(static_cast<Encoding>(r.read_i32(et)));
                });
                break;
            case 3:
                read_string_list(r, t, m.path_in_schema);
                has_path = true;
                break;
            case 4:
                m.codec = static_cast<Codec>(r.read_i32(t));
                has_codec = true;
                break;
            case 5:
                m.num_values = r.read_i64(t);
                has_values = true;
                break;
            case 6:
                m.total_uncompressed_size = r.read_i64(t);
                break;
            case 7:
                m.total_compressed_size = r.read_i64(t);
                has_size = true;
                break;
            case 8:
                read_struct_list(r, t, m.key_value_metadata, "KeyValue", read_key_value);
                break;
            case 9:
                m.data_page_offset = r.read_i64(t);
                has_offset = true;
                break;
            case 10:
                m.index_page_offset = r.read_i64(t);
                break;
            case 11:
                m.dictionary_page_offset = r.read_i64(t);
                break;
            case 12:
                read_statistics_field(r, t, m.statistics);
                break;
            case 13:
                read_struct_list(r, t, m.encoding_stats, "PageEncodingStats",
                                 read_page_encoding_stats);
                break;
            case 14:
                m.bloom_filter_offset = r.read_i64(t);
                break;
            case 15:
                m.bloom_filter_length = r.read_i32(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
    require(r, has_type, "ColumnMetaData", "type");
    require(r, has_path, "ColumnMetaData", "path_in_schema");
    require(r, has_codec, "ColumnMetaData", "codec");
    require(r, has_values, "ColumnMetaData", "num_values");
    require(r, has_size, "ColumnMetaData", "total_compressed_size");
    require(r, has_offset, "ColumnMetaData", "data_page_offset");
    require_not_negative(r, m.num_values, "ColumnMetaData", "num_values");
    require_not_negative(r, m.total_compressed_size, "ColumnMetaData", "total_compressed_size");
    require_not_negative(r, m.total_uncompressed_size, "ColumnMetaData", "total_uncompressed_size");
    require_not_negative(r, m.data_page_offset, "ColumnMetaData", "data_page_offset");
}

void read_column_chunk(Reader& r, ColumnChunk& c) {
    if (!r.struct_begin("ColumnChunk")) return;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                c.file_path = r.read_binary(t);
                break;
            case 2:
                c.file_offset = r.read_i64(t);
                break;
            case 3:
                if (t != thrift::kStruct) {
                    r.fail("ColumnChunk.meta_data is not a struct");
                    break;
                }
                read_column_meta_data(r, c.meta_data);
                c.has_meta_data = true;
                break;
            case 4:
                c.offset_index_offset = r.read_i64(t);
                break;
            case 5:
                c.offset_index_length = r.read_i32(t);
                break;
            case 6:
                c.column_index_offset = r.read_i64(t);
                break;
            case 7:
                c.column_index_length = r.read_i32(t);
                break;
            case 8:
            case 9:
                c.encrypted = true;
                r.skip(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
    if (r.ok() && !c.has_meta_data && !c.encrypted) r.fail("ColumnChunk.meta_data missing");
}

void read_sorting_column(Reader& r, SortingColumn& s) {
    if (!r.struct_begin("SortingColumn")) return;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                s.column_idx = r.read_i32(t);
                break;
            case 2:
                s.descending = r.read_bool(t);
                break;
            case 3:
                s.nulls_first = r.read_bool(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
}

void read_row_group(Reader& r, RowGroup& g) {
    if (!r.struct_begin("RowGroup")) return;
    bool has_columns = false, has_rows = false;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        switch (id) {
            case 1:
                read_struct_list(r, t, g.columns, "ColumnChunk", read_column_chunk);
                has_columns = true;
                break;
            case 2:
                g.total_byte_size = r.read_i64(t);
                break;
            case 3:
                g.num_rows = r.read_i64(t);
                has_rows = true;
                break;
            case 4:
                read_struct_list(r, t, g.sorting_columns, "SortingColumn", read_sorting_column);
                break;
            case 5:
                g.file_offset = r.read_i64(t);
                break;
            case 6:
                g.total_compressed_size = r.read_i64(t);
                break;
            case 7:
                g.ordinal = r.read_i16(t);
                break;
            default:
                r.skip(t);
        }
    }
    r.struct_end();
    require(r, has_columns, "RowGroup", "columns");
    require(r, has_rows, "RowGroup", "num_rows");
    require_not_negative(r, g.num_rows, "RowGroup", "num_rows");
}

ColumnOrder read_column_order(Reader& r) {
    ColumnOrder order = ColumnOrder::Unknown;
    if (!r.struct_begin("ColumnOrder")) return order;
    int16_t id;
    uint8_t t;
    while (r.next_field(id, t)) {
        if (t == thrift::kStruct) {
            if (id == 1) order = ColumnOrder::TypeDefined;
            if (id == 2) order = ColumnOrder::Ieee754TotalOrder;
            if (id == 3) order = ColumnOrder::Int96Timestamp;
        }
        r.skip(t);
    }
    r.struct_end();
    return order;
}

template <class T>
Result<T> finish(Reader& r, T value) {
    if (!r.ok()) return Error{0, r.error()};
    return value;
}

}  // namespace

Result<FileMetaData> decode_file_metadata(std::span<const uint8_t> bytes) {
    Reader r(bytes, "footer");
    FileMetaData m;
    bool has_version = false, has_schema = false, has_rows = false, has_groups = false;
    if (r.struct_begin("FileMetaData")) {
        int16_t id;
        uint8_t t;
        while (r.next_field(id, t)) {
            switch (id) {
                case 1:
                    m.version = r.read_i32(t);
                    has_version = true;
                    break;
                case 2:
                    read_struct_list(r, t, m.schema, "SchemaElement", read_schema_element);
                    has_schema = true;
                    break;
                case 3:
                    m.num_rows = r.read_i64(t);
                    has_rows = true;
                    break;
                case 4:
                    read_struct_list(r, t, m.row_groups, "RowGroup", read_row_group);
                    has_groups = true;
                    break;
                case 5:
                    read_struct_list(r, t, m.key_value_metadata, "KeyValue", read_key_value);
                    break;
                case 6:
                    m.created_by = r.read_binary(t);
                    break;
                case 7:
                    read_list(r, t, [&](uint8_t et) {
                        if (et != thrift::kStruct) {
                            r.fail("expected a list of ColumnOrder structs");
                            return;
                        }
                        m.column_orders.push_back(read_column_order(r));
                    });
                    break;
                case 8:
                    m.encrypted = true;
                    r.skip(t);
                    break;
                default:
                    r.skip(t);
            }
        }
        r.struct_end();
    }
    (void)has_version;  // some writers leave it out; nothing depends on it
    require(r, has_schema, "FileMetaData", "schema");
    require(r, has_rows, "FileMetaData", "num_rows");
    require(r, has_groups, "FileMetaData", "row_groups");
    require_not_negative(r, m.num_rows, "FileMetaData", "num_rows");
    return finish(r, std::move(m));
}

Result<PageHeader> decode_page_header(std::span<const uint8_t> bytes, size_t& header_size) {
    Reader r(bytes, "page header");
    PageHeader h;
    bool has_type = false, has_uncompressed = false, has_compressed = false;
    if (r.struct_begin("PageHeader")) {
        int16_t id;
        uint8_t t;
        while (r.next_field(id, t)) {
            switch (id) {
                case 1:
                    h.type = static_cast<PageType>(r.read_i32(t));
                    has_type = true;
                    break;
                case 2:
                    h.uncompressed_page_size = r.read_i32(t);
                    has_uncompressed = true;
                    break;
                case 3:
                    h.compressed_page_size = r.read_i32(t);
                    has_compressed = true;
                    break;
                case 4:
                    h.crc = r.read_i32(t);
                    break;
                case 5: {
                    if (t != thrift::kStruct) {
                        r.fail("DataPageHeader is not a struct");
                        break;
                    }
                    auto& d = h.data_page.emplace();
                    bool has_n = false, has_enc = false;
                    if (!r.struct_begin("DataPageHeader")) break;
                    int16_t fid;
                    uint8_t ft;
                    while (r.next_field(fid, ft)) {
                        switch (fid) {
                            case 1:
                                d.num_values = r.read_i32(ft);
                                has_n = true;
                                break;
                            case 2:
                                d.encoding = static_cast<Encoding>(r.read_i32(ft));
                                has_enc = true;
                                break;
                            case 3:
                                d.definition_level_encoding = static_cast<Encoding>(r.read_i32(ft));
                                break;
                            case 4:
                                d.repetition_level_encoding = static_cast<Encoding>(r.read_i32(ft));
                                break;
                            default:
                                r.skip(ft);  // statistics: not needed to read pages
                        }
                    }
                    r.struct_end();
                    require(r, has_n, "DataPageHeader", "num_values");
                    require(r, has_enc, "DataPageHeader", "encoding");
                    require_not_negative(r, d.num_values, "DataPageHeader", "num_values");
                    break;
                }
                case 7: {
                    if (t != thrift::kStruct) {
                        r.fail("DictionaryPageHeader is not a struct");
                        break;
                    }
                    auto& d = h.dictionary_page.emplace();
                    bool has_n = false;
                    if (!r.struct_begin("DictionaryPageHeader")) break;
                    int16_t fid;
                    uint8_t ft;
                    while (r.next_field(fid, ft)) {
                        switch (fid) {
                            case 1:
                                d.num_values = r.read_i32(ft);
                                has_n = true;
                                break;
                            case 2:
                                d.encoding = static_cast<Encoding>(r.read_i32(ft));
                                break;
                            case 3:
                                d.is_sorted = r.read_bool(ft);
                                break;
                            default:
                                r.skip(ft);
                        }
                    }
                    r.struct_end();
                    require(r, has_n, "DictionaryPageHeader", "num_values");
                    require_not_negative(r, d.num_values, "DictionaryPageHeader", "num_values");
                    break;
                }
                case 8: {
                    if (t != thrift::kStruct) {
                        r.fail("DataPageHeaderV2 is not a struct");
                        break;
                    }
                    auto& d = h.data_page_v2.emplace();
                    bool has[6] = {};
                    if (!r.struct_begin("DataPageHeaderV2")) break;
                    int16_t fid;
                    uint8_t ft;
                    while (r.next_field(fid, ft)) {
                        switch (fid) {
                            case 1:
                                d.num_values = r.read_i32(ft);
                                break;
                            case 2:
                                d.num_nulls = r.read_i32(ft);
                                break;
                            case 3:
                                d.num_rows = r.read_i32(ft);
                                break;
                            case 4:
                                d.encoding = static_cast<Encoding>(r.read_i32(ft));
                                break;
                            case 5:
                                d.definition_levels_byte_length = r.read_i32(ft);
                                break;
                            case 6:
                                d.repetition_levels_byte_length = r.read_i32(ft);
                                break;
                            case 7:
                                d.is_compressed = r.read_bool(ft);
                                break;
                            default:
                                r.skip(ft);
                        }
                        if (fid >= 1 && fid <= 6) has[fid - 1] = true;
                    }
                    r.struct_end();
                    static const char* const names[6] = {"num_values",
                                                         "num_nulls",
                                                         "num_rows",
                                                         "encoding",
                                                         "definition_levels_byte_length",
                                                         "repetition_levels_byte_length"};
                    for (int i = 0; i < 6; ++i) require(r, has[i], "DataPageHeaderV2", names[i]);
                    require_not_negative(r, d.num_values, "DataPageHeaderV2", "num_values");
                    require_not_negative(r, d.num_nulls, "DataPageHeaderV2", "num_nulls");
                    require_not_negative(r, d.num_rows, "DataPageHeaderV2", "num_rows");
                    require_not_negative(r, d.definition_levels_byte_length, "DataPageHeaderV2",
                                         "definition_levels_byte_length");
                    require_not_negative(r, d.repetition_levels_byte_length, "DataPageHeaderV2",
                                         "repetition_levels_byte_length");
                    break;
                }
                default:
                    r.skip(t);  // index page header, unknown fields
            }
        }
        r.struct_end();
    }
    require(r, has_type, "PageHeader", "type");
    require(r, has_uncompressed, "PageHeader", "uncompressed_page_size");
    require(r, has_compressed, "PageHeader", "compressed_page_size");
    require_not_negative(r, h.uncompressed_page_size, "PageHeader", "uncompressed_page_size");
    require_not_negative(r, h.compressed_page_size, "PageHeader", "compressed_page_size");
    header_size = r.position();
    return finish(r, std::move(h));
}

Result<ColumnIndex> decode_column_index(std::span<const uint8_t> bytes) {
    Reader r(bytes, "column index");
    ColumnIndex ci;
    bool has_null_pages = false, has_min = false, has_max = false, has_order = false;
    if (r.struct_begin("ColumnIndex")) {
        int16_t id;
        uint8_t t;
        while (r.next_field(id, t)) {
            switch (id) {
                case 1:
                    read_list(r, t, [&](uint8_t et) {
                        if (et != thrift::kTrue && et != thrift::kFalse) {
                            r.fail("ColumnIndex.null_pages is not a list of bools");
                            return;
                        }
                        ci.null_pages.push_back(r.byte() == 1);
                    });
                    has_null_pages = true;
                    break;
                case 2:
                    read_string_list(r, t, ci.min_values);
                    has_min = true;
                    break;
                case 3:
                    read_string_list(r, t, ci.max_values);
                    has_max = true;
                    break;
                case 4:
                    ci.boundary_order = static_cast<BoundaryOrder>(r.read_i32(t));
                    has_order = true;
                    break;
                case 5:
                    read_i64_list(r, t, ci.null_counts);
                    break;
                case 6:
                    read_i64_list(r, t, ci.repetition_level_histograms);
                    break;
                case 7:
                    read_i64_list(r, t, ci.definition_level_histograms);
                    break;
                case 8:
                    read_i64_list(r, t, ci.nan_counts);
                    break;
                default:
                    r.skip(t);
            }
        }
        r.struct_end();
    }
    require(r, has_null_pages, "ColumnIndex", "null_pages");
    require(r, has_min, "ColumnIndex", "min_values");
    require(r, has_max, "ColumnIndex", "max_values");
    require(r, has_order, "ColumnIndex", "boundary_order");
    if (r.ok() && (ci.min_values.size() != ci.null_pages.size() ||
                   ci.max_values.size() != ci.null_pages.size())) {
        r.fail("ColumnIndex lists of different lengths");
    }
    if (r.ok() && !ci.null_counts.empty() && ci.null_counts.size() != ci.null_pages.size()) {
        r.fail("ColumnIndex.null_counts has a different length than null_pages");
    }
    return finish(r, std::move(ci));
}

Result<OffsetIndex> decode_offset_index(std::span<const uint8_t> bytes) {
    Reader r(bytes, "offset index");
    OffsetIndex oi;
    bool has_locations = false;
    if (r.struct_begin("OffsetIndex")) {
        int16_t id;
        uint8_t t;
        while (r.next_field(id, t)) {
            switch (id) {
                case 1:
                    has_locations = true;
                    read_struct_list(
                        r, t, oi.page_locations, "PageLocation", [](Reader& rr, PageLocation& p) {
                            if (!rr.struct_begin("PageLocation")) return;
                            bool has[3] = {};
                            int16_t fid;
                            uint8_t ft;
                            while (rr.next_field(fid, ft)) {
                                switch (fid) {
                                    case 1:
                                        p.offset = rr.read_i64(ft);
                                        break;
                                    case 2:
                                        p.compressed_page_size = rr.read_i32(ft);
                                        break;
                                    case 3:
                                        p.first_row_index = rr.read_i64(ft);
                                        break;
                                    default:
                                        rr.skip(ft);
                                }
                                if (fid >= 1 && fid <= 3) has[fid - 1] = true;
                            }
                            rr.struct_end();
                            require(rr, has[0], "PageLocation", "offset");
                            require(rr, has[1], "PageLocation", "compressed_page_size");
                            require(rr, has[2], "PageLocation", "first_row_index");
                        });
                    break;
                case 2:
                    read_i64_list(r, t, oi.unencoded_byte_array_data_bytes);
                    break;
                default:
                    r.skip(t);
            }
        }
        r.struct_end();
    }
    require(r, has_locations, "OffsetIndex", "page_locations");
    return finish(r, std::move(oi));
}

}  // namespace tarnix_parquet::reader
