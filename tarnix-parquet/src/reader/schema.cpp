#include "schema.hpp"

#include <string>
#include <utility>

namespace tarnix_parquet::reader {

namespace {

// Deepest schema tree accepted; levels stay far below int16 limits.
constexpr int kMaxSchemaDepth = 100;

struct TreeNode {
    int element = 0;
    int parent = -1;
    int16_t def = 0;  // definition level when this node is present
    int16_t rep = 0;  // repetition level of its innermost repeated ancestor-or-self
    std::vector<int> children;
};

struct Tree {
    const std::vector<SchemaElement>* elements = nullptr;
    std::vector<TreeNode> nodes;  // index = element index
    const SchemaElement& el(int node) const { return (*elements)[nodes[node].element]; }
};

Repetition repetition_of(const SchemaElement& e) {
    return e.repetition.value_or(Repetition::Required);
}

DataType unsupported(std::string why) {
    DataType t;
    t.id = TypeId::Unsupported;
    t.unsupported = std::move(why);
    return t;
}

DataType simple(TypeId id) {
    DataType t;
    t.id = id;
    return t;
}

DataType decimal_type(const SchemaElement& e, int32_t precision, int32_t scale) {
    const PhysicalType p = *e.type;
    if (p != PhysicalType::Int32 && p != PhysicalType::Int64 &&
        p != PhysicalType::FixedLenByteArray && p != PhysicalType::ByteArray) {
        return unsupported("DECIMAL annotation on " + to_string(p));
    }
    if (precision < 1 || precision > 76) {
        return unsupported("DECIMAL precision " + std::to_string(precision));
    }
    if (scale < 0 || scale > precision) {
        return unsupported("DECIMAL scale " + std::to_string(scale) + " with precision " +
                           std::to_string(precision));
    }
    if (p == PhysicalType::FixedLenByteArray && (e.type_length < 1 || e.type_length > 32)) {
        return unsupported("DECIMAL stored in " + std::to_string(e.type_length) + " bytes");
    }
    DataType t;
    t.id = precision <= 38 ? TypeId::Decimal128 : TypeId::Decimal256;
    t.precision = precision;
    t.scale = scale;
    return t;
}

DataType integer_type(const SchemaElement& e, int bits, bool is_signed) {
    const PhysicalType p = *e.type;
    const PhysicalType want = bits == 64 ? PhysicalType::Int64 : PhysicalType::Int32;
    if ((bits != 8 && bits != 16 && bits != 32 && bits != 64) || p != want) {
        return unsupported("INTEGER(" + std::to_string(bits) + (is_signed ? ", signed" : "") +
                           ") annotation on " + to_string(p));
    }
    switch (bits) {
        case 8:
            return simple(is_signed ? TypeId::Int8 : TypeId::UInt8);
        case 16:
            return simple(is_signed ? TypeId::Int16 : TypeId::UInt16);
        case 32:
            return simple(is_signed ? TypeId::Int32 : TypeId::UInt32);
        default:
            return simple(is_signed ? TypeId::Int64 : TypeId::UInt64);
    }
}

DataType time_type(const SchemaElement& e, TimeUnit unit, bool utc) {
    const PhysicalType want = unit == TimeUnit::Milli ? PhysicalType::Int32 : PhysicalType::Int64;
    if (*e.type != want)
        return unsupported("TIME(" + to_string(unit) + ") on " + to_string(*e.type));
    DataType t = simple(unit == TimeUnit::Milli ? TypeId::Time32 : TypeId::Time64);
    t.unit = unit;
    t.utc = utc;
    return t;
}

DataType timestamp_type(const SchemaElement& e, TimeUnit unit, bool utc) {
    if (*e.type != PhysicalType::Int64) return unsupported("TIMESTAMP on " + to_string(*e.type));
    DataType t = simple(TypeId::Timestamp);
    t.unit = unit;
    t.utc = utc;
    return t;
}

DataType bytes_type(const SchemaElement& e, TypeId id, const char* annotation) {
    if (*e.type != PhysicalType::ByteArray) {
        return unsupported(std::string(annotation) + " annotation on " + to_string(*e.type));
    }
    return simple(id);
}

DataType physical_only(const SchemaElement& e) {
    switch (*e.type) {
        case PhysicalType::Boolean:
            return simple(TypeId::Boolean);
        case PhysicalType::Int32:
            return simple(TypeId::Int32);
        case PhysicalType::Int64:
            return simple(TypeId::Int64);
        case PhysicalType::Int96: {
            // Legacy timestamps: nanoseconds of the day and a Julian day, read as ns.
            DataType t = simple(TypeId::Timestamp);
            t.unit = TimeUnit::Nano;
            return t;
        }
        case PhysicalType::Float:
            return simple(TypeId::Float32);
        case PhysicalType::Double:
            return simple(TypeId::Float64);
        case PhysicalType::ByteArray:
            return simple(TypeId::Binary);
        case PhysicalType::FixedLenByteArray: {
            if (e.type_length < 1) return unsupported("FIXED_LEN_BYTE_ARRAY without a length");
            DataType t = simple(TypeId::FixedSizeBinary);
            t.byte_width = e.type_length;
            return t;
        }
    }
    return unsupported("physical type " + to_string(*e.type));
}

DataType converted_leaf(const SchemaElement& e) {
    switch (e.converted_type) {
        case ConvertedType::None:
            return physical_only(e);
        case ConvertedType::Utf8:
            return bytes_type(e, TypeId::String, "UTF8");
        case ConvertedType::Enum:
            return bytes_type(e, TypeId::String, "ENUM");
        case ConvertedType::Json:
            return bytes_type(e, TypeId::String, "JSON");
        case ConvertedType::Bson:
            return bytes_type(e, TypeId::Binary, "BSON");
        case ConvertedType::Decimal:
            if (!e.precision) return unsupported("DECIMAL without a precision");
            return decimal_type(e, *e.precision, e.scale.value_or(0));
        case ConvertedType::Date:
            if (*e.type != PhysicalType::Int32) return unsupported("DATE on " + to_string(*e.type));
            return simple(TypeId::Date32);
        case ConvertedType::TimeMillis:
            return time_type(e, TimeUnit::Milli, true);
        case ConvertedType::TimeMicros:
            return time_type(e, TimeUnit::Micro, true);
        case ConvertedType::TimestampMillis:
            return timestamp_type(e, TimeUnit::Milli, true);
        case ConvertedType::TimestampMicros:
            return timestamp_type(e, TimeUnit::Micro, true);
        case ConvertedType::Uint8:
            return integer_type(e, 8, false);
        case ConvertedType::Uint16:
            return integer_type(e, 16, false);
        case ConvertedType::Uint32:
            return integer_type(e, 32, false);
        case ConvertedType::Uint64:
            return integer_type(e, 64, false);
        case ConvertedType::Int8:
            return integer_type(e, 8, true);
        case ConvertedType::Int16:
            return integer_type(e, 16, true);
        case ConvertedType::Int32:
            return integer_type(e, 32, true);
        case ConvertedType::Int64:
            return integer_type(e, 64, true);
        case ConvertedType::Interval:
            if (*e.type != PhysicalType::FixedLenByteArray || e.type_length != 12) {
                return unsupported("INTERVAL not stored in 12 bytes");
            }
            return physical_only(e);
        default:
            // MAP, LIST, ... on a primitive, or a number this reader does not know: the values
            // are still what the physical type says.
            return physical_only(e);
    }
}

DataType leaf_type(const SchemaElement& e) {
    using K = LogicalType::Kind;
    const LogicalType& lt = e.logical_type;
    switch (lt.kind) {
        case K::None:
        case K::Other:
            return converted_leaf(e);
        case K::String:
            return bytes_type(e, TypeId::String, "STRING");
        case K::Enum:
            return bytes_type(e, TypeId::String, "ENUM");
        case K::Json:
            return bytes_type(e, TypeId::String, "JSON");
        case K::Bson:
            return bytes_type(e, TypeId::Binary, "BSON");
        case K::Geometry:
            return bytes_type(e, TypeId::Binary, "GEOMETRY");
        case K::Geography:
            return bytes_type(e, TypeId::Binary, "GEOGRAPHY");
        case K::Uuid: {
            if (*e.type != PhysicalType::FixedLenByteArray || e.type_length != 16) {
                return unsupported("UUID not stored in 16 bytes");
            }
            DataType t = simple(TypeId::Uuid);
            t.byte_width = 16;
            return t;
        }
        case K::Float16:
            if (*e.type != PhysicalType::FixedLenByteArray || e.type_length != 2) {
                return unsupported("FLOAT16 not stored in 2 bytes");
            }
            return simple(TypeId::Float16);
        case K::Decimal:
            return decimal_type(e, lt.precision, lt.scale);
        case K::Date:
            if (*e.type != PhysicalType::Int32) return unsupported("DATE on " + to_string(*e.type));
            return simple(TypeId::Date32);
        case K::Time:
            return time_type(e, lt.unit, lt.adjusted_to_utc);
        case K::Timestamp:
            return timestamp_type(e, lt.unit, lt.adjusted_to_utc);
        case K::Integer:
            return integer_type(e, lt.bit_width, lt.is_signed);
        case K::Unknown:
            return simple(TypeId::Null);
        case K::Map:
        case K::List:
        case K::Variant:
            return converted_leaf(e);
        case K::Vector:
            return unsupported("VECTOR annotation");
    }
    return converted_leaf(e);
}

bool is_list_annotated(const SchemaElement& e) {
    if (e.logical_type.kind == LogicalType::Kind::List) return true;
    return e.logical_type.kind == LogicalType::Kind::None &&
           e.converted_type == ConvertedType::List;
}

bool is_map_annotated(const SchemaElement& e) {
    if (e.logical_type.kind == LogicalType::Kind::Map) return true;
    return e.logical_type.kind == LogicalType::Kind::None &&
           (e.converted_type == ConvertedType::Map ||
            e.converted_type == ConvertedType::MapKeyValue);
}

class Mapper {
  public:
    explicit Mapper(const Tree& tree) : tree_(tree) {}

    // Maps `node` into `field` and `plan`. A node's slots start at (slot_rep, slot_def);
    // `as_element` when the node is the repeated element of a list or map, read as required.
    void map(int node, int16_t slot_rep, int16_t slot_def, bool as_element, Field& field,
             PlanNode& plan) {
        const TreeNode& tn = tree_.nodes[node];
        const SchemaElement& e = tree_.el(node);
        field.name = e.name;
        field.schema_index = tn.element;
        plan.slot_rep = slot_rep;
        plan.slot_def = slot_def;
        plan.valid_def = tn.def;
        const Repetition rep = repetition_of(e);
        field.nullable = !as_element && rep == Repetition::Optional;

        if (rep == Repetition::Vector || static_cast<int32_t>(rep) < 0 ||
            static_cast<int32_t>(rep) > 3) {
            skip_leaves_and_fail(node, field, to_string(rep) + " repetition");
            return;
        }
        if (!as_element && rep == Repetition::Repeated) {
            // A repeated field outside a LIST or MAP: a required list of required elements.
            field.type = simple(TypeId::List);
            field.nullable = false;
            field.schema_index = -1;
            plan.valid_def = static_cast<int16_t>(tn.def - 1);
            add_element(node, tn.rep, tn.def, true, field, plan);
            return;
        }
        if (!e.is_group) {
            field.type = leaf_type(e);
            plan.leaf = leaf_count_++;
            return;
        }
        if (is_list_annotated(e)) {
            map_list(node, field, plan);
        } else if (is_map_annotated(e)) {
            map_map(node, field, plan);
        } else {
            field.type = simple(TypeId::Struct);
            for (int child : tn.children) {
                field.type.children.emplace_back();
                plan.children.emplace_back();
                map(child, slot_rep, slot_def, false, field.type.children.back(),
                    plan.children.back());
            }
            if (tn.children.empty()) skip_leaves_and_fail(node, field, "a group without fields");
        }
    }

  private:
    void add_element(int node, int16_t rep, int16_t def, bool as_element, Field& list,
                     PlanNode& plan) {
        list.type.children.emplace_back();
        plan.children.emplace_back();
        map(node, rep, def, as_element, list.type.children.back(), plan.children.back());
    }

    void map_list(int node, Field& field, PlanNode& plan) {
        const TreeNode& tn = tree_.nodes[node];
        const SchemaElement& e = tree_.el(node);
        field.type = simple(TypeId::List);
        if (tn.children.size() != 1 ||
            repetition_of(tree_.el(tn.children[0])) != Repetition::Repeated) {
            skip_leaves_and_fail(
                node, field,
                "LIST group '" + e.name + "' does not hold exactly one repeated field");
            return;
        }
        const int r = tn.children[0];
        const TreeNode& rn = tree_.nodes[r];
        const SchemaElement& re = tree_.el(r);
        bool repeated_is_element = false;
        if (!re.is_group) {
            repeated_is_element = true;  // repeated primitive
        } else if (rn.children.size() != 1) {
            repeated_is_element = true;  // a group of several fields (or none)
        } else if (repetition_of(tree_.el(rn.children[0])) == Repetition::Repeated) {
            repeated_is_element = true;  // its single field is itself repeated
        } else if (re.name == "array" || re.name == e.name + "_tuple") {
            repeated_is_element = true;  // legacy one-field tuples
        }
        if (repeated_is_element) {
            add_element(r, rn.rep, rn.def, true, field, plan);
        } else {
            add_element(rn.children[0], rn.rep, rn.def, false, field, plan);
        }
    }

    void map_map(int node, Field& field, PlanNode& plan) {
        const TreeNode& tn = tree_.nodes[node];
        const SchemaElement& e = tree_.el(node);
        field.type = simple(TypeId::Map);
        if (tn.children.size() != 1 || !tree_.el(tn.children[0]).is_group ||
            repetition_of(tree_.el(tn.children[0])) != Repetition::Repeated ||
            tree_.nodes[tn.children[0]].children.empty()) {
            skip_leaves_and_fail(node, field,
                                 "MAP group '" + e.name +
                                     "' does not hold one repeated group of keys "
                                     "and values");
            return;
        }
        const int kv = tn.children[0];
        const TreeNode& kn = tree_.nodes[kv];
        field.type.children.emplace_back();
        plan.children.emplace_back();
        Field& entries = field.type.children.back();
        PlanNode& ep = plan.children.back();
        entries.name = tree_.el(kv).name;
        entries.schema_index = kn.element;
        entries.nullable = false;
        entries.type = simple(TypeId::Struct);
        ep.slot_rep = kn.rep;
        ep.slot_def = kn.def;
        ep.valid_def = kn.def;
        for (int child : kn.children) {
            entries.type.children.emplace_back();
            ep.children.emplace_back();
            map(child, kn.rep, kn.def, false, entries.type.children.back(), ep.children.back());
        }
    }

    // Marks the field unsupported; its leaves still take their numbers.
    void skip_leaves_and_fail(int node, Field& field, std::string why) {
        count_leaves(node);
        field.type = unsupported(std::move(why));
    }
    void count_leaves(int node) {
        const TreeNode& tn = tree_.nodes[node];
        if (!tree_.el(node).is_group) {
            ++leaf_count_;
            return;
        }
        for (int c : tn.children) count_leaves(c);
    }

    const Tree& tree_;
    int leaf_count_ = 0;
};

// An unsupported node anywhere makes the whole top-level field unsupported (`why` names the
// part, relative to the field); a node with no leaf under it cannot be read either.
bool finish_plan(Field& field, PlanNode& plan, const std::string& path, std::string& why) {
    const std::string prefix = path.empty() ? "" : path + ": ";
    if (field.type.id == TypeId::Unsupported) {
        why = prefix + field.type.unsupported;
        return false;
    }
    if (plan.leaf >= 0) {
        plan.first_leaf = plan.leaf;
        return true;
    }
    for (size_t i = 0; i < plan.children.size(); ++i) {
        Field& child = field.type.children[i];
        const std::string child_path = path.empty() ? child.name : path + "." + child.name;
        if (!finish_plan(child, plan.children[i], child_path, why)) return false;
        if (plan.first_leaf < 0) plan.first_leaf = plan.children[i].first_leaf;
    }
    if (plan.first_leaf < 0) {
        why = prefix + "a group without columns";
        return false;
    }
    return true;
}

void bind_types(const Field& field, PlanNode& plan) {
    plan.type = &field.type;
    for (size_t i = 0; i < plan.children.size(); ++i) {
        bind_types(field.type.children[i], plan.children[i]);
    }
}

void collect_leaves(const Tree& tree, int node, int field, std::vector<std::string>& path,
                    std::vector<LeafColumn>& out) {
    const SchemaElement& e = tree.el(node);
    path.push_back(e.name);
    if (!e.is_group) {
        LeafColumn leaf;
        leaf.path = path;
        leaf.schema_index = tree.nodes[node].element;
        leaf.field = field;
        leaf.physical_type = *e.type;
        leaf.type_length = e.type_length;
        leaf.max_definition_level = tree.nodes[node].def;
        leaf.max_repetition_level = tree.nodes[node].rep;
        out.push_back(std::move(leaf));
    } else {
        for (int c : tree.nodes[node].children) collect_leaves(tree, c, field, path, out);
    }
    path.pop_back();
}

// A leaf must say what it stores: a known physical type, and a width when the values are
// fixed-length bytes.
Status check_leaf(const SchemaElement& leaf) {
    if (!leaf.type) return Error{0, "schema: leaf '" + leaf.name + "' has no type"};
    if (*leaf.type == PhysicalType::FixedLenByteArray && leaf.type_length <= 0) {
        return Error{0, "schema: FIXED_LEN_BYTE_ARRAY '" + leaf.name + "' without a length"};
    }
    if (static_cast<int32_t>(*leaf.type) < 0 || static_cast<int32_t>(*leaf.type) > 7) {
        return Error{0, "schema: leaf '" + leaf.name + "' has unknown type " +
                            std::to_string(static_cast<int32_t>(*leaf.type))};
    }
    return csv_core::Ok{};
}

// Rebuilds the tree from the depth-first list, with each node's levels: a stack of the groups
// still open and the children each still expects.
Status build_tree(const std::vector<SchemaElement>& elements, Tree& tree) {
    struct Open {
        int node;
        int32_t remaining;
    };
    tree.elements = &elements;
    tree.nodes.resize(elements.size());
    std::vector<Open> stack;
    tree.nodes[0] = TreeNode{};
    stack.push_back({0, elements[0].num_children});
    size_t next = 1;
    while (!stack.empty()) {
        if (stack.back().remaining == 0) {
            stack.pop_back();
            continue;
        }
        if (next >= elements.size()) {
            return Error{0, "schema: element " + std::to_string(stack.back().node) + " ('" +
                                elements[stack.back().node].name + "') expects " +
                                std::to_string(stack.back().remaining) + " more children"};
        }
        --stack.back().remaining;
        const int parent = stack.back().node;
        const int node = static_cast<int>(next++);
        const SchemaElement& element = elements[node];
        TreeNode& tree_node = tree.nodes[node];
        tree_node.element = node;
        tree_node.parent = parent;
        const Repetition repetition = repetition_of(element);
        tree_node.def =
            static_cast<int16_t>(tree.nodes[parent].def + (repetition != Repetition::Required));
        tree_node.rep =
            static_cast<int16_t>(tree.nodes[parent].rep + (repetition == Repetition::Repeated));
        tree.nodes[parent].children.push_back(node);
        if (element.is_group) {
            if (stack.size() >= static_cast<size_t>(kMaxSchemaDepth)) {
                return Error{0, "schema: nested deeper than " + std::to_string(kMaxSchemaDepth)};
            }
            stack.push_back({node, element.num_children});
        } else if (auto status = check_leaf(element); !status) {
            return status;
        }
    }
    if (next != elements.size()) {
        return Error{0, "schema: " + std::to_string(elements.size() - next) +
                            " elements after the end of the tree"};
    }
    return csv_core::Ok{};
}

// One field and plan per top-level node, and the leaf columns in file order.
MappedSchema map_fields(const Tree& tree) {
    MappedSchema out;
    out.schema = std::make_shared<Schema>();
    Schema& schema = *out.schema;
    Mapper mapper(tree);
    const auto& top = tree.nodes[0].children;
    schema.fields.resize(top.size());
    out.plans.resize(top.size());
    for (size_t i = 0; i < top.size(); ++i) {
        mapper.map(top[i], 0, 0, false, schema.fields[i], out.plans[i]);
        std::vector<std::string> path;
        const int first = static_cast<int>(schema.leaves.size());
        collect_leaves(tree, top[i], static_cast<int>(i), path, schema.leaves);
        schema.field_leaves.emplace_back(first, static_cast<int>(schema.leaves.size()));
        std::string why;
        if (!finish_plan(schema.fields[i], out.plans[i], "", why)) {
            schema.fields[i].type = unsupported(why);
            out.plans[i] = PlanNode{};
        }
    }
    // Only now do the fields stay where they are: plans point at their types.
    for (size_t i = 0; i < top.size(); ++i) bind_types(schema.fields[i], out.plans[i]);
    return out;
}

}  // namespace

Result<MappedSchema> map_schema(const std::vector<SchemaElement>& elements) {
    if (elements.empty()) return Error{0, "schema: no elements"};
    if (!elements[0].is_group) return Error{0, "schema: the root is not a group"};
    Tree tree;
    if (auto status = build_tree(elements, tree); !status) return status.error();
    return map_fields(tree);
}

}  // namespace tarnix_parquet::reader
