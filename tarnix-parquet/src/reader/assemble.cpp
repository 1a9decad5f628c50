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

Status to_dense(const DataType& t, const LeafColumn& leaf, PhysicalValues& phys, Dense& out,
                BufferPool& pool, const std::string& what) {
    const int64_t n = phys.count;
    out.count = n;
    const PhysicalType p = leaf.physical_type;
    switch (t.id) {
        case TypeId::Null:
            return ok();
        case TypeId::Int8:
            narrow<int8_t, int32_t>(phys.data, n, out.values, pool);
            return ok();
        case TypeId::UInt8:
            narrow<uint8_t, int32_t>(phys.data, n, out.values, pool);
            return ok();
        case TypeId::Int16:
            narrow<int16_t, int32_t>(phys.data, n, out.values, pool);
            return ok();
        case TypeId::UInt16:
            narrow<uint16_t, int32_t>(phys.data, n, out.values, pool);
            return ok();
        case TypeId::Timestamp:
            if (p == PhysicalType::Int96) {
                // Nanoseconds of the day (8 bytes) then the Julian day (4 bytes).
                constexpr int64_t kUnixEpochJulianDay = 2440588;
                constexpr uint64_t kNanosPerDay = 86400ull * 1000000000ull;
                out.values = pool.take(static_cast<size_t>(n) * 8);
                out.values.resize(static_cast<size_t>(n) * 8);
                const uint8_t* src = phys.data.data();
                auto* dst = out.values.as<uint64_t>();
                for (int64_t i = 0; i < n; ++i) {
                    uint64_t nanos;
                    int32_t day;
                    std::memcpy(&nanos, src + 12 * i, 8);
                    std::memcpy(&day, src + 12 * i + 8, 4);
                    dst[i] =
                        static_cast<uint64_t>(static_cast<int64_t>(day) - kUnixEpochJulianDay) *
                            kNanosPerDay +
                        nanos;
                }
                return ok();
            }
            out.values = std::move(phys.data);
            return ok();
        case TypeId::Decimal128:
        case TypeId::Decimal256: {
            const int words = t.id == TypeId::Decimal128 ? 2 : 4;
            out.values = pool.take(static_cast<size_t>(n) * static_cast<size_t>(words) * 8);
            out.values.resize(static_cast<size_t>(n) * static_cast<size_t>(words) * 8);
            auto* dst = out.values.as<uint64_t>();
            if (p == PhysicalType::Int32 || p == PhysicalType::Int64) {
                for (int64_t i = 0; i < n; ++i) {
                    int64_t v;
                    if (p == PhysicalType::Int32) {
                        int32_t v32;
                        std::memcpy(&v32, phys.data.data() + 4 * i, 4);
                        v = v32;
                    } else {
                        std::memcpy(&v, phys.data.data() + 8 * i, 8);
                    }
                    uint64_t* w = dst + i * words;
                    w[0] = static_cast<uint64_t>(v);
                    for (int k = 1; k < words; ++k) w[k] = v < 0 ? ~uint64_t{0} : 0;
                }
                return ok();
            }
            for (int64_t i = 0; i < n; ++i) {
                const uint8_t* src;
                size_t len;
                if (p == PhysicalType::ByteArray) {
                    const int64_t* o = phys.offsets.as<int64_t>();
                    src = phys.data.data() + o[i];
                    len = static_cast<size_t>(o[i + 1] - o[i]);
                } else {
                    len = static_cast<size_t>(leaf.type_length);
                    src = phys.data.data() + static_cast<size_t>(i) * len;
                }
                if (!big_endian_to_words(src, len, dst + i * words, words)) {
                    return Error{0, what + ": a decimal value of " + std::to_string(len) +
                                        " bytes does not fit in " + std::to_string(words * 64) +
                                        " bits"};
                }
            }
            return ok();
        }
        case TypeId::String:
        case TypeId::Binary:
            out.values = std::move(phys.data);
            out.offsets = std::move(phys.offsets);
            return ok();
        default:
            // Same bytes: booleans, 32/64-bit integers and floats, dates, times, float16,
            // fixed-size binary, UUID.
            out.values = std::move(phys.data);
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
};

LevelView view_of(const LeafBatch& b, const LeafColumn& leaf) {
    LevelView v;
    v.entries = b.entries;
    if (leaf.max_repetition_level > 0) v.rep = b.rep_levels();
    if (leaf.max_definition_level > 0) v.def = b.def_levels();
    return v;
}

// Slots and validity of `plan` from the levels in `v`: the array length, the null count and the
// validity bitmap (left empty when nothing is null).
void slots_and_validity(const PlanNode& plan, const LevelView& v, int64_t& length, int64_t& nulls,
                        Buffer& validity, BufferPool& pool) {
    length = 0;
    nulls = 0;
    if (!v.rep && !v.def) {
        length = v.entries;
        return;
    }
    if (!v.rep) {
        // Flat: every entry is a slot.
        length = v.entries;
        const uint16_t* d = v.def;
        const auto valid = static_cast<uint16_t>(plan.valid_def);
        for (int64_t i = 0; i < length; ++i) nulls += d[i] < valid;
        if (nulls == 0) return;
        validity = new_bitmap(length, pool);
        uint8_t* bits = validity.data();
        int64_t i = 0;
        for (; i + 8 <= length; i += 8) {
            unsigned byte = 0;
            for (int k = 0; k < 8; ++k) byte |= static_cast<unsigned>(d[i + k] >= valid) << k;
            bits[i >> 3] = static_cast<uint8_t>(byte);
        }
        for (; i < length; ++i) {
            if (d[i] >= valid) set_bit(bits, i);
        }
        return;
    }
    // First pass: count.
    for (int64_t i = 0; i < v.entries; ++i) {
        if (v.rep_at(i) <= plan.slot_rep && v.def_at(i) >= plan.slot_def) {
            ++length;
            nulls += v.def_at(i) < plan.valid_def;
        }
    }
    if (nulls == 0) return;
    validity = new_bitmap(length, pool);
    uint8_t* bits = validity.data();
    int64_t s = 0;
    for (int64_t i = 0; i < v.entries; ++i) {
        if (v.rep_at(i) <= plan.slot_rep && v.def_at(i) >= plan.slot_def) {
            if (v.def_at(i) >= plan.valid_def) set_bit(bits, s);
            ++s;
        }
    }
}

template <size_t W>
void spread_fixed(const uint8_t* dense, const PlanNode& plan, const LevelView& v, uint8_t* out) {
    if (!v.rep) {
        // Flat: one slot per entry, a value where the level says so.
        const auto valid = static_cast<uint16_t>(plan.valid_def);
        const uint8_t* src = dense;
        for (int64_t i = 0; i < v.entries; ++i) {
            if (v.def[i] >= valid) {
                std::memcpy(out + static_cast<size_t>(i) * W, src, W);
                src += W;
            } else {
                std::memset(out + static_cast<size_t>(i) * W, 0, W);
            }
        }
        return;
    }
    int64_t j = 0;
    uint8_t* dst = out;
    for (int64_t i = 0; i < v.entries; ++i) {
        if (v.rep_at(i) <= plan.slot_rep && v.def_at(i) >= plan.slot_def) {
            if (v.def_at(i) >= plan.valid_def) {
                std::memcpy(dst, dense + static_cast<size_t>(j) * W, W);
                ++j;
            } else {
                std::memset(dst, 0, W);
            }
            dst += W;
        }
    }
}

void spread_fixed_any(size_t w, const uint8_t* dense, const PlanNode& plan, const LevelView& v,
                      uint8_t* out) {
    int64_t j = 0;
    uint8_t* dst = out;
    for (int64_t i = 0; i < v.entries; ++i) {
        if (v.rep_at(i) <= plan.slot_rep && v.def_at(i) >= plan.slot_def) {
            if (v.def_at(i) >= plan.valid_def) {
                std::memcpy(dst, dense + static_cast<size_t>(j) * w, w);
                ++j;
            } else {
                std::memset(dst, 0, w);
            }
            dst += w;
        }
    }
}

Status build_leaf(const PlanNode& plan, LeafBatch& batch, const LeafColumn& leaf, BufferPool& pool,
                  Array& out, const std::string& what) {
    const DataType& t = *plan.type;
    Dense dense;
    if (auto st = to_dense(t, leaf, batch.values, dense, pool, what); !st) return st;
    // Whatever the physical values were converted from goes back for reuse.
    pool.give(std::move(batch.values.data));
    pool.give(std::move(batch.values.offsets));
    const LevelView v = view_of(batch, leaf);
    slots_and_validity(plan, v, out.length, out.null_count, out.validity, pool);
    if (t.id == TypeId::Null) {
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
    if (t.id == TypeId::String || t.id == TypeId::Binary) {
        // Null slots are empty: the bytes stay as they are, only the offsets spread out.
        out.values = std::move(dense.values);
        out.offsets = pool.take(static_cast<size_t>(out.length + 1) * sizeof(int64_t));
        out.offsets.resize(static_cast<size_t>(out.length + 1) * sizeof(int64_t));
        const int64_t* src = dense.offsets.as<int64_t>();
        int64_t* dst = out.offsets.as<int64_t>();
        int64_t j = 0;
        int64_t s = 0;
        dst[0] = 0;
        if (!v.rep) {
            const auto valid = static_cast<uint16_t>(plan.valid_def);
            for (int64_t i = 0; i < v.entries; ++i) {
                j += v.def[i] >= valid;
                dst[i + 1] = src[j];
            }
            pool.give(std::move(dense.offsets));
            return ok();
        }
        for (int64_t i = 0; i < v.entries; ++i) {
            if (v.rep_at(i) <= plan.slot_rep && v.def_at(i) >= plan.slot_def) {
                if (v.def_at(i) >= plan.valid_def) ++j;
                dst[++s] = src[j];
            }
        }
        pool.give(std::move(dense.offsets));
        return ok();
    }
    const auto w = static_cast<size_t>(t.value_width());
    out.values = pool.take(static_cast<size_t>(out.length) * w);
    out.values.resize(static_cast<size_t>(out.length) * w);
    const uint8_t* src = dense.values.data();
    uint8_t* dst = out.values.data();
    switch (w) {
        case 1:
            spread_fixed<1>(src, plan, v, dst);
            break;
        case 2:
            spread_fixed<2>(src, plan, v, dst);
            break;
        case 4:
            spread_fixed<4>(src, plan, v, dst);
            break;
        case 8:
            spread_fixed<8>(src, plan, v, dst);
            break;
        case 16:
            spread_fixed<16>(src, plan, v, dst);
            break;
        case 32:
            spread_fixed<32>(src, plan, v, dst);
            break;
        default:
            spread_fixed_any(w, src, plan, v, dst);
    }
    pool.give(std::move(dense.values));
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
    const LeafBatch& lead = leaves[plan.first_leaf - first_leaf];
    const LevelView v = view_of(lead, schema.leaves[plan.first_leaf]);
    slots_and_validity(plan, v, out.length, out.null_count, out.validity, pool);
    const TypeId id = plan.type->id;
    if (id == TypeId::List || id == TypeId::Map) {
        const PlanNode& child = plan.children[0];
        out.offsets = pool.take(static_cast<size_t>(out.length + 1) * sizeof(int64_t));
        out.offsets.resize(static_cast<size_t>(out.length + 1) * sizeof(int64_t));
        int64_t* off = out.offsets.as<int64_t>();
        int64_t s = 0;
        int64_t count = 0;
        off[0] = 0;
        for (int64_t i = 0; i < v.entries; ++i) {
            const uint16_t r = v.rep_at(i);
            const uint16_t d = v.def_at(i);
            if (r <= plan.slot_rep && d >= plan.slot_def) {
                if (s > 0) off[s] = count;
                ++s;
            }
            if (r <= child.slot_rep && d >= child.slot_def) ++count;
        }
        if (out.length > 0) off[out.length] = count;
        out.children.resize(1);
        if (auto st = build(child, owner, leaves, first_leaf, pool, out.children[0], what); !st) {
            return st;
        }
        if (out.children[0].length != count) {
            return Error{0, what + ": list elements and their values disagree (" +
                                std::to_string(count) + " vs " +
                                std::to_string(out.children[0].length) + ")"};
        }
        return ok();
    }
    // Struct: children of the same length.
    out.children.resize(plan.children.size());
    for (size_t c = 0; c < plan.children.size(); ++c) {
        if (auto st =
                build(plan.children[c], owner, leaves, first_leaf, pool, out.children[c], what);
            !st) {
            return st;
        }
        if (out.children[c].length != out.length) {
            return Error{0, what + ": struct field '" + plan.type->children[c].name + "' has " +
                                std::to_string(out.children[c].length) + " values for " +
                                std::to_string(out.length) + " rows"};
        }
    }
    return ok();
}

}  // namespace

Status assemble_field(const PlanNode& plan, const std::shared_ptr<const Schema>& owner,
                      std::vector<LeafBatch>& leaves, int first_leaf, BufferPool& pool, Array& out,
                      const std::string& what) {
    out = Array{};
    return build(plan, owner, leaves, first_leaf, pool, out, what);
}

}  // namespace tarnix_parquet::reader
