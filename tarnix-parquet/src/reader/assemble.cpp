// Assembly of a field's array from its leaves' level pairs and values. Each array node has a plan
// (schema.hpp): which level pairs start its slots and which of those hold a value. Values come
// dense (nulls take no room) and are spread over the slots; lists get offsets counted from the
// levels of their first leaf.

#include "assemble.hpp"

#include <cstring>
#include <utility>

namespace tarnix_parquet::reader {

namespace {

Status ok() {
    return csv_core::Ok{};
}

// Non-null values of a leaf in their columnar form.
struct Dense {
    int64_t count = 0;
    Buffer values;
    Buffer offsets;  // String, Binary
};

// 8- and 16-bit integers are stored as INT32: each value cut to its width.
template <class To, class From>
void narrow(const Buffer& in, int64_t n, Buffer& out, BufferPool& pool) {
    out = pool.take(static_cast<size_t>(n) * sizeof(To));
    out.resize(static_cast<size_t>(n) * sizeof(To));
    const From* src = in.as<From>();
    To* dst = out.as<To>();
    for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<To>(src[i]);
}

// Little-endian words of a big-endian two's-complement number of `len` bytes, sign-extended to
// `words` words; false when it does not fit.
bool big_endian_to_words(const uint8_t* in, size_t len, uint64_t* out, int words) {
    const size_t width = static_cast<size_t>(words) * 8;
    const bool negative = len > 0 && (in[0] & 0x80) != 0;
    const uint8_t fill = negative ? 0xff : 0x00;
    // Wider than the words (writers pad to a fixed length): the extra leading bytes must be
    // nothing but sign.
    if (len > width) {
        for (size_t i = 0; i < len - width; ++i) {
            if (in[i] != fill) return false;
        }
        if (((in[len - width] & 0x80) != 0) != negative) return false;
        in += len - width;
        len = width;
    }
    uint8_t le[32];
    for (size_t i = 0; i < width; ++i) le[i] = i < len ? in[len - 1 - i] : fill;
    std::memcpy(out, le, width);
    return true;
}

// INT96 timestamps: nanoseconds of the day (8 bytes) then the Julian day (4 bytes), turned into
// nanoseconds since the Unix epoch.
void int96_to_nanos(const PhysicalValues& stored, Buffer& out, BufferPool& pool) {
    constexpr int64_t kUnixEpochJulianDay = 2440588;
    constexpr uint64_t kNanosPerDay = 86400ull * 1000000000ull;
    const int64_t count = stored.count;
    out = pool.take(static_cast<size_t>(count) * 8);
    out.resize(static_cast<size_t>(count) * 8);
    const uint8_t* src = stored.data.data();
    auto* dst = out.as<uint64_t>();
    for (int64_t i = 0; i < count; ++i) {
        uint64_t nanos;
        int32_t day;
        std::memcpy(&nanos, src + 12 * i, 8);
        std::memcpy(&day, src + 12 * i + 8, 4);
        dst[i] =
            static_cast<uint64_t>(static_cast<int64_t>(day) - kUnixEpochJulianDay) * kNanosPerDay +
            nanos;
    }
}

// Decimals stored as INT32 or INT64: sign-extended to `words` words each.
void integers_to_words(PhysicalType physical, const PhysicalValues& stored, int words,
                       uint64_t* dst) {
    for (int64_t i = 0; i < stored.count; ++i) {
        int64_t value;
        if (physical == PhysicalType::Int32) {
            int32_t value32;
            std::memcpy(&value32, stored.data.data() + 4 * i, 4);
            value = value32;
        } else {
            std::memcpy(&value, stored.data.data() + 8 * i, 8);
        }
        uint64_t* word = dst + i * words;
        word[0] = static_cast<uint64_t>(value);
        for (int k = 1; k < words; ++k) word[k] = value < 0 ? ~uint64_t{0} : 0;
    }
}

// Decimals stored as big-endian bytes (byte arrays or fixed-length ones), `words` words each.
Status bytes_to_words(const LeafColumn& leaf, const PhysicalValues& stored, int words,
                      uint64_t* dst, const std::string& what) {
    for (int64_t i = 0; i < stored.count; ++i) {
        const uint8_t* src;
        size_t length;
        if (leaf.physical_type == PhysicalType::ByteArray) {
            const int64_t* offsets = stored.offsets.as<int64_t>();
            src = stored.data.data() + offsets[i];
            length = static_cast<size_t>(offsets[i + 1] - offsets[i]);
        } else {
            length = static_cast<size_t>(leaf.type_length);
            src = stored.data.data() + static_cast<size_t>(i) * length;
        }
        if (!big_endian_to_words(src, length, dst + i * words, words)) {
            return Error{0, what + ": a decimal value of " + std::to_string(length) +
                                " bytes does not fit in " + std::to_string(words * 64) + " bits"};
        }
    }
    return ok();
}

// Decimal128 or Decimal256 values, as little-endian 64-bit words, whatever they were stored as.
Status to_decimal_words(TypeId id, const LeafColumn& leaf, const PhysicalValues& stored,
                        Buffer& out, BufferPool& pool, const std::string& what) {
    const int words = id == TypeId::Decimal128 ? 2 : 4;
    const size_t bytes = static_cast<size_t>(stored.count) * static_cast<size_t>(words) * 8;
    out = pool.take(bytes);
    out.resize(bytes);
    const PhysicalType physical = leaf.physical_type;
    if (physical == PhysicalType::Int32 || physical == PhysicalType::Int64) {
        integers_to_words(physical, stored, words, out.as<uint64_t>());
        return ok();
    }
    return bytes_to_words(leaf, stored, words, out.as<uint64_t>(), what);
}

// The non-null values of a leaf in the form of its columnar type. Buffers that need no change
// are moved out of `stored`; the others come from `pool`.
Status to_dense(const DataType& type, const LeafColumn& leaf, PhysicalValues& stored, Dense& out,
                BufferPool& pool, const std::string& what) {
    const int64_t count = stored.count;
    out.count = count;
    // The columnar type was chosen from the physical one (schema.cpp), so each case knows what
    // it is given.
    switch (type.id) {
        case TypeId::Null:
            return ok();
        case TypeId::Int8:
            narrow<int8_t, int32_t>(stored.data, count, out.values, pool);
            return ok();
        case TypeId::UInt8:
            narrow<uint8_t, int32_t>(stored.data, count, out.values, pool);
            return ok();
        case TypeId::Int16:
            narrow<int16_t, int32_t>(stored.data, count, out.values, pool);
            return ok();
        case TypeId::UInt16:
            narrow<uint16_t, int32_t>(stored.data, count, out.values, pool);
            return ok();
        case TypeId::Timestamp:
            if (leaf.physical_type == PhysicalType::Int96) {
                int96_to_nanos(stored, out.values, pool);
            } else {
                out.values = std::move(stored.data);
            }
            return ok();
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            return to_decimal_words(type.id, leaf, stored, out.values, pool, what);
        case TypeId::String:
        case TypeId::Binary:
            out.values = std::move(stored.data);
            out.offsets = std::move(stored.offsets);
            return ok();
        default:
            // Same bytes: booleans, 32/64-bit integers and floats, dates, times, float16,
            // fixed-size binary, UUID.
            out.values = std::move(stored.data);
            return ok();
    }
}

// Sets bit i of a bitmap sized for `length` bits (all bits start at 0).
Buffer new_bitmap(int64_t length, BufferPool& pool) {
    const auto bytes = static_cast<size_t>((length + 7) / 8);
    Buffer b = pool.take(bytes);
    b.resize(bytes);
    if (!b.empty()) std::memset(b.data(), 0, b.size());
    return b;
}
inline void set_bit(uint8_t* bits, int64_t i) {
    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1u << (i & 7)));
}

// Level access for a leaf batch: zero when the column has no such levels.
struct LevelView {
    const uint16_t* rep = nullptr;
    const uint16_t* def = nullptr;
    int64_t entries = 0;
    uint16_t rep_at(int64_t i) const { return rep ? rep[i] : 0; }
    uint16_t def_at(int64_t i) const { return def ? def[i] : 0; }
    // Whether pair i starts a slot of `plan` (see PlanNode).
    bool starts_slot(const PlanNode& plan, int64_t i) const {
        return rep_at(i) <= plan.slot_rep && def_at(i) >= plan.slot_def;
    }
};

LevelView view_of(const LeafBatch& batch, const LeafColumn& leaf) {
    LevelView levels;
    levels.entries = batch.entries;
    if (leaf.max_repetition_level > 0) levels.rep = batch.rep_levels();
    if (leaf.max_definition_level > 0) levels.def = batch.def_levels();
    return levels;
}

// A flat column's validity: every level pair is a slot, valid at the plan's definition level.
// Built eight slots at a time: this runs over every value of every nullable column.
void flat_validity(const PlanNode& plan, const LevelView& levels, int64_t& nulls, Buffer& validity,
                   BufferPool& pool) {
    const int64_t length = levels.entries;
    const uint16_t* def = levels.def;
    const auto valid = static_cast<uint16_t>(plan.valid_def);
    for (int64_t i = 0; i < length; ++i) nulls += def[i] < valid;
    if (nulls == 0) return;
    validity = new_bitmap(length, pool);
    uint8_t* bits = validity.data();
    int64_t i = 0;
    for (; i + 8 <= length; i += 8) {
        unsigned byte = 0;
        for (int k = 0; k < 8; ++k) byte |= static_cast<unsigned>(def[i + k] >= valid) << k;
        bits[i >> 3] = static_cast<uint8_t>(byte);
    }
    for (; i < length; ++i) {
        if (def[i] >= valid) set_bit(bits, i);
    }
}

// Slots and validity of `plan` from `levels`: the array length, the null count and the
// validity bitmap (left empty when nothing is null).
void slots_and_validity(const PlanNode& plan, const LevelView& levels, int64_t& length,
                        int64_t& nulls, Buffer& validity, BufferPool& pool) {
    length = 0;
    nulls = 0;
    if (!levels.rep) {
        length = levels.entries;
        if (levels.def) flat_validity(plan, levels, nulls, validity, pool);
        return;
    }
    // Nested: count first, so the bitmap is sized once.
    for (int64_t i = 0; i < levels.entries; ++i) {
        if (levels.starts_slot(plan, i)) {
            ++length;
            nulls += levels.def_at(i) < plan.valid_def;
        }
    }
    if (nulls == 0) return;
    validity = new_bitmap(length, pool);
    uint8_t* bits = validity.data();
    int64_t slot = 0;
    for (int64_t i = 0; i < levels.entries; ++i) {
        if (levels.starts_slot(plan, i)) {
            if (levels.def_at(i) >= plan.valid_def) set_bit(bits, slot);
            ++slot;
        }
    }
}

// Fixed-width values spread over their slots, null slots zeroed. W is the value width: a
// constant for the common widths, so each copy is a plain load and store.
template <size_t W>
void spread_fixed(const uint8_t* dense, const PlanNode& plan, const LevelView& levels,
                  uint8_t* out) {
    if (!levels.rep) {
        // Flat: one slot per entry, a value where the level says so.
        const auto valid = static_cast<uint16_t>(plan.valid_def);
        const uint8_t* src = dense;
        for (int64_t i = 0; i < levels.entries; ++i) {
            if (levels.def[i] >= valid) {
                std::memcpy(out + static_cast<size_t>(i) * W, src, W);
                src += W;
            } else {
                std::memset(out + static_cast<size_t>(i) * W, 0, W);
            }
        }
        return;
    }
    int64_t value = 0;
    uint8_t* dst = out;
    for (int64_t i = 0; i < levels.entries; ++i) {
        if (!levels.starts_slot(plan, i)) continue;
        if (levels.def_at(i) >= plan.valid_def) {
            std::memcpy(dst, dense + static_cast<size_t>(value) * W, W);
            ++value;
        } else {
            std::memset(dst, 0, W);
        }
        dst += W;
    }
}

// The same for any other width.
void spread_fixed_any(size_t width, const uint8_t* dense, const PlanNode& plan,
                      const LevelView& levels, uint8_t* out) {
    int64_t value = 0;
    uint8_t* dst = out;
    for (int64_t i = 0; i < levels.entries; ++i) {
        if (!levels.starts_slot(plan, i)) continue;
        if (levels.def_at(i) >= plan.valid_def) {
            std::memcpy(dst, dense + static_cast<size_t>(value) * width, width);
            ++value;
        } else {
            std::memset(dst, 0, width);
        }
        dst += width;
    }
}

void spread_values(size_t width, const uint8_t* dense, const PlanNode& plan,
                   const LevelView& levels, uint8_t* out) {
    switch (width) {
        case 1:
            return spread_fixed<1>(dense, plan, levels, out);
        case 2:
            return spread_fixed<2>(dense, plan, levels, out);
        case 4:
            return spread_fixed<4>(dense, plan, levels, out);
        case 8:
            return spread_fixed<8>(dense, plan, levels, out);
        case 16:
            return spread_fixed<16>(dense, plan, levels, out);
        case 32:
            return spread_fixed<32>(dense, plan, levels, out);
        default:
            return spread_fixed_any(width, dense, plan, levels, out);
    }
}

// String and binary slots: null slots are empty, so the bytes stay as they are and only the
// offsets spread out.
void spread_offsets(const PlanNode& plan, const LevelView& levels, Dense& dense, Array& out,
                    BufferPool& pool) {
    out.values = std::move(dense.values);
    const size_t bytes = static_cast<size_t>(out.length + 1) * sizeof(int64_t);
    out.offsets = pool.take(bytes);
    out.offsets.resize(bytes);
    const int64_t* src = dense.offsets.as<int64_t>();
    int64_t* dst = out.offsets.as<int64_t>();
    int64_t value = 0;
    dst[0] = 0;
    if (!levels.rep) {
        const auto valid = static_cast<uint16_t>(plan.valid_def);
        for (int64_t i = 0; i < levels.entries; ++i) {
            value += levels.def[i] >= valid;
            dst[i + 1] = src[value];
        }
    } else {
        int64_t slot = 0;
        for (int64_t i = 0; i < levels.entries; ++i) {
            if (!levels.starts_slot(plan, i)) continue;
            if (levels.def_at(i) >= plan.valid_def) ++value;
            dst[++slot] = src[value];
        }
    }
    pool.give(std::move(dense.offsets));
}

// A primitive array: its values converted, then spread over its slots.
Status build_leaf(const PlanNode& plan, LeafBatch& batch, const LeafColumn& leaf, BufferPool& pool,
                  Array& out, const std::string& what) {
    const DataType& type = *plan.type;
    Dense dense;
    if (auto status = to_dense(type, leaf, batch.values, dense, pool, what); !status) {
        return status;
    }
    // Whatever the physical values were converted from goes back for reuse.
    pool.give(std::move(batch.values.data));
    pool.give(std::move(batch.values.offsets));
    const LevelView levels = view_of(batch, leaf);
    slots_and_validity(plan, levels, out.length, out.null_count, out.validity, pool);
    if (type.id == TypeId::Null) {
        // Every slot is null, whatever values were stored.
        out.null_count = out.length;
        out.validity = new_bitmap(out.length, pool);
        return ok();
    }
    if (out.length - out.null_count != dense.count) {
        return Error{0, what + ": " + std::to_string(dense.count) + " values for " +
                            std::to_string(out.length - out.null_count) + " non-null slots"};
    }
    if (out.null_count == 0) {
        // Slots and values line up one to one.
        out.values = std::move(dense.values);
        out.offsets = std::move(dense.offsets);
        return ok();
    }
    if (type.id == TypeId::String || type.id == TypeId::Binary) {
        spread_offsets(plan, levels, dense, out, pool);
        return ok();
    }
    const auto width = static_cast<size_t>(type.value_width());
    out.values = pool.take(static_cast<size_t>(out.length) * width);
    out.values.resize(static_cast<size_t>(out.length) * width);
    spread_values(width, dense.values.data(), plan, levels, out.values.data());
    pool.give(std::move(dense.values));
    return ok();
}

Status build(const PlanNode& plan, const std::shared_ptr<const Schema>& owner,
             std::vector<LeafBatch>& leaves, int first_leaf, BufferPool& pool, Array& out,
             const std::string& what);

// A list or map: offsets from the levels of its first leaf, then its elements as one child.
Status build_list(const PlanNode& plan, const LevelView& levels,
                  const std::shared_ptr<const Schema>& owner, std::vector<LeafBatch>& leaves,
                  int first_leaf, BufferPool& pool, Array& out, const std::string& what) {
    const PlanNode& element = plan.children[0];
    const size_t bytes = static_cast<size_t>(out.length + 1) * sizeof(int64_t);
    out.offsets = pool.take(bytes);
    out.offsets.resize(bytes);
    int64_t* offsets = out.offsets.as<int64_t>();
    int64_t slot = 0;
    int64_t elements = 0;
    offsets[0] = 0;
    for (int64_t i = 0; i < levels.entries; ++i) {
        if (levels.starts_slot(plan, i)) {
            if (slot > 0) offsets[slot] = elements;
            ++slot;
        }
        if (levels.starts_slot(element, i)) ++elements;
    }
    if (out.length > 0) offsets[out.length] = elements;
    out.children.resize(1);
    if (auto status = build(element, owner, leaves, first_leaf, pool, out.children[0], what);
        !status) {
        return status;
    }
    if (out.children[0].length != elements) {
        return Error{0, what + ": list elements and their values disagree (" +
                            std::to_string(elements) + " vs " +
                            std::to_string(out.children[0].length) + ")"};
    }
    return ok();
}

// A struct: one child per field, each as long as the struct.
Status build_struct(const PlanNode& plan, const std::shared_ptr<const Schema>& owner,
                    std::vector<LeafBatch>& leaves, int first_leaf, BufferPool& pool, Array& out,
                    const std::string& what) {
    out.children.resize(plan.children.size());
    for (size_t c = 0; c < plan.children.size(); ++c) {
        if (auto status =
                build(plan.children[c], owner, leaves, first_leaf, pool, out.children[c], what);
            !status) {
            return status;
        }
        if (out.children[c].length != out.length) {
            return Error{0, what + ": struct field '" + plan.type->children[c].name + "' has " +
                                std::to_string(out.children[c].length) + " values for " +
                                std::to_string(out.length) + " rows"};
        }
    }
    return ok();
}

Status build(const PlanNode& plan, const std::shared_ptr<const Schema>& owner,
             std::vector<LeafBatch>& leaves, int first_leaf, BufferPool& pool, Array& out,
             const std::string& what) {
    out.type = std::shared_ptr<const DataType>(owner, plan.type);
    const Schema& schema = *owner;
    if (plan.leaf >= 0) {
        return build_leaf(plan, leaves[plan.leaf - first_leaf], schema.leaves[plan.leaf], pool, out,
                          what + " leaf '" + schema.leaves[plan.leaf].path.back() + "'");
    }
    // A nested node's slots and validity come from the levels of its first leaf.
    const LeafBatch& lead = leaves[plan.first_leaf - first_leaf];
    const LevelView levels = view_of(lead, schema.leaves[plan.first_leaf]);
    slots_and_validity(plan, levels, out.length, out.null_count, out.validity, pool);
    const TypeId id = plan.type->id;
    if (id == TypeId::List || id == TypeId::Map) {
        return build_list(plan, levels, owner, leaves, first_leaf, pool, out, what);
    }
    return build_struct(plan, owner, leaves, first_leaf, pool, out, what);
}

}  // namespace

Status assemble_field(const PlanNode& plan, const std::shared_ptr<const Schema>& owner,
                      std::vector<LeafBatch>& leaves, int first_leaf, BufferPool& pool, Array& out,
                      const std::string& what) {
    out = Array{};
    return build(plan, owner, leaves, first_leaf, pool, out, what);
}

}  // namespace tarnix_parquet::reader
