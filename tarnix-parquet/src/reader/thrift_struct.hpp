#pragma once
// Thrift structs read into C++ structs by table: each struct is described once (its name, a row
// per field it reads, and the checks its values must pass) and one loop reads them all. Fields a
// table does not list are skipped, so files from newer writers still open.
//
//   constexpr Field<KeyValue> kKeyValueFields[] = {
//       {1, "key", member<&KeyValue::key>, kRequired},
//       {2, "value", member<&KeyValue::value>},
//   };
//   constexpr StructLayout<KeyValue> kKeyValue{"KeyValue", kKeyValueFields};
//   read_struct(reader, kKeyValue, key_value);
//
// Errors stay sticky as in Reader: decoders read on after a failure (every read then returns a
// zero value) and callers look at reader.ok() once at the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "thrift.hpp"

namespace tarnix_parquet::reader::thrift {

// Whether a struct is malformed without the field. Writers leave optional fields out, so only
// the fields this reader cannot do without are required.
enum class Presence : uint8_t { Optional, Required };
inline constexpr Presence kRequired = Presence::Required;

// Reads the value of one field (of wire type `type`) into the struct being decoded.
template <class Struct>
using FieldRead = void (*)(Reader& reader, uint8_t type, Struct& out);

template <class Struct>
struct Field {
    int16_t id;
    const char* name;  // as the format names it, for "Struct.name missing"
    FieldRead<Struct> read;
    Presence presence = Presence::Optional;
};

// Runs after the fields were read, to reject values the reader cannot rely on (negative sizes,
// lists of different lengths); it fails the reader with a message.
template <class Struct>
using StructCheck = void (*)(Reader& reader, const Struct& value);

template <class Struct>
struct StructLayout {
    const char* name;  // as the format names it: messages say where decoding stopped
    std::span<const Field<Struct>> fields;
    StructCheck<Struct> check = nullptr;
};

// The one field loop: calls `on_field(id, type)` for every field of the struct that starts here,
// in the order stored; a call returning false did not consume the value, which is then skipped.
template <class OnField>
void read_fields(Reader& reader, const char* struct_name, OnField&& on_field) {
    if (!reader.struct_begin(struct_name)) return;
    int16_t id;
    uint8_t type;
    while (reader.next_field(id, type)) {
        if (!on_field(id, type)) reader.skip(type);
    }
    reader.struct_end();
}

// A union: every member is a struct, and `on_member(id)` sees only those (a member of another
// wire type is malformed but harmless, so it is skipped rather than rejected).
template <class OnMember>
void read_union(Reader& reader, const char* union_name, OnMember&& on_member) {
    read_fields(reader, union_name,
                [&](int16_t id, uint8_t type) { return type == kStruct && on_member(id); });
}

inline void require(Reader& reader, bool present, const char* struct_name, const char* field) {
    if (reader.ok() && !present) reader.fail(std::string(struct_name) + "." + field + " missing");
}

inline void require_not_negative(Reader& reader, int64_t value, const char* struct_name,
                                 const char* field) {
    if (reader.ok() && value < 0) {
        reader.fail(std::string(struct_name) + "." + field + " is negative (" +
                    std::to_string(value) + ")");
    }
}

// Reads the struct that starts here into `out` by its layout: listed fields through their
// readers, the rest skipped; then the required fields (the first missing one in table order
// is reported) and the layout's check.
template <class Struct>
void read_struct(Reader& reader, const StructLayout<Struct>& layout, Struct& out) {
    // One bit per table row: no struct this reader knows has anywhere near 64 fields.
    uint64_t seen = 0;
    read_fields(reader, layout.name, [&](int16_t id, uint8_t type) {
        for (size_t row = 0; row < layout.fields.size(); ++row) {
            if (layout.fields[row].id != id) continue;
            layout.fields[row].read(reader, type, out);
            seen |= uint64_t{1} << row;
            return true;
        }
        return false;
    });
    for (size_t row = 0; row < layout.fields.size(); ++row) {
        const Field<Struct>& field = layout.fields[row];
        if (field.presence == kRequired) {
            require(reader, (seen >> row) & 1, layout.name, field.name);
        }
    }
    if (layout.check) layout.check(reader, out);
}

// Calls `element(element_type)` for each element of a list (or set) field; `element` reads
// exactly one value.
template <class OnElement>
void read_list(Reader& reader, uint8_t type, OnElement&& element) {
    if (type != kList && type != kSet) {
        reader.fail("expected a list, found wire type " + std::to_string(type));
        return;
    }
    uint8_t element_type = 0;
    uint32_t size = 0;
    if (!reader.list_begin(element_type, size)) return;
    for (uint32_t i = 0; i < size && reader.ok(); ++i) element(element_type);
    reader.list_end();
}

// Appends one struct per list element, each read by `layout`.
template <class Struct>
void read_struct_list(Reader& reader, uint8_t type, const StructLayout<Struct>& layout,
                      std::vector<Struct>& out) {
    read_list(reader, type, [&](uint8_t element_type) {
        if (element_type != kStruct) {
            reader.fail(std::string("expected a list of ") + layout.name + " structs");
            return;
        }
        read_struct(reader, layout, out.emplace_back());
    });
}

// A value read as the C++ type it lands in: text and bytes from binary, integers of the width
// given (narrower wire encodings accepted, wider values rejected), the format's enumerations
// from i32 (an unknown number is kept as it is), and lists of those element by element.
inline void read_value(Reader& reader, uint8_t type, std::string& out) {
    out = reader.read_binary(type);
}
inline void read_value(Reader& reader, uint8_t type, bool& out) {
    out = reader.read_bool(type);
}
inline void read_value(Reader& reader, uint8_t type, int8_t& out) {
    out = reader.read_i8(type);
}
inline void read_value(Reader& reader, uint8_t type, int16_t& out) {
    out = reader.read_i16(type);
}
inline void read_value(Reader& reader, uint8_t type, int32_t& out) {
    out = reader.read_i32(type);
}
inline void read_value(Reader& reader, uint8_t type, int64_t& out) {
    out = reader.read_i64(type);
}
template <class Enum>
requires std::is_enum_v<Enum>
void read_value(Reader& reader, uint8_t type, Enum& out) {
    out = static_cast<Enum>(reader.read_i32(type));
}
template <class T>
void read_value(Reader& reader, uint8_t type, std::optional<T>& out) {
    read_value(reader, type, out.emplace());
}
template <class T>
void read_value(Reader& reader, uint8_t type, std::vector<T>& out) {
    read_list(reader, type,
              [&](uint8_t element_type) { read_value(reader, element_type, out.emplace_back()); });
}

// The struct a data member belongs to, from a pointer to it.
template <class MemberPointer>
struct MemberOf;
template <class Struct, class Value>
struct MemberOf<Value Struct::*> {
    using Owner = Struct;
};
template <auto Member>
using OwnerOf = typename MemberOf<decltype(Member)>::Owner;

// Where a nested struct is read into: an optional member starts afresh, a plain one is read over.
template <class T>
T& fresh_or_same(std::optional<T>& value) {
    return value.emplace();
}
template <class T>
T& fresh_or_same(T& value) {
    return value;
}

// Field readers for a table row. `member<&S::x>` reads x by its C++ type (see read_value).
template <auto Member>
void member(Reader& reader, uint8_t type, OwnerOf<Member>& out) {
    read_value(reader, type, out.*Member);
}

// A struct member (plain or optional, which is then set) read by `Layout`; any other wire type
// fails, naming the struct.
template <auto Member, const auto& Layout>
void nested(Reader& reader, uint8_t type, OwnerOf<Member>& out) {
    if (type != kStruct) {
        reader.fail(std::string(Layout.name) + " is not a struct");
        return;
    }
    read_struct(reader, Layout, fresh_or_same(out.*Member));
}

// A list of structs appended to a vector member, each read by `Layout`.
template <auto Member, const auto& Layout>
void nested_list(Reader& reader, uint8_t type, OwnerOf<Member>& out) {
    read_struct_list(reader, type, Layout, out.*Member);
}

}  // namespace tarnix_parquet::reader::thrift
