#include "schema.hpp"

#include <string>
#include <utility>

namespace tarnix_parquet::reader {

namespace {

// Deepest schema tree accepted; levels stay far below int16 limits.
constexpr int kMaxSchemaDepth = 100;

// The schema is stored flat, depth first, each group giving its number of children; the mapping
// works on the tree rebuilt from it.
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

// The root carries no repetition; it and any other element without one count as required.
Repetition repetition_of(const SchemaElement& element) {
    return element.repetition.value_or(Repetition::Required);
}

// A type the reader does not read: the field shows empty cells and `why` says what it is.
DataType unsupported(std::string why) {
    DataType type;
    type.id = TypeId::Unsupported;
    type.unsupported = std::move(why);
    return type;
}

DataType simple(TypeId id) {
    DataType type;
    type.id = id;
    return type;
}

// Decimals become 128-bit words up to 38 digits and 256-bit ones up to 76; stored bytes wider
// than that could hold values no column type here can.
DataType decimal_type(const SchemaElement& element, int32_t precision, int32_t scale) {
    const PhysicalType physical = *element.type;
    if (physical != PhysicalType::Int32 && physical != PhysicalType::Int64 &&
        physical != PhysicalType::FixedLenByteArray && physical != PhysicalType::ByteArray) {
        return unsupported("DECIMAL annotation on " + to_string(physical));
    }
    if (precision < 1 || precision > 76) {
        return unsupported("DECIMAL precision " + std::to_string(precision));
    }
    if (scale < 0 || scale > precision) {
        return unsupported("DECIMAL scale " + std::to_string(scale) + " with precision " +
                           std::to_string(precision));
    }
    if (physical == PhysicalType::FixedLenByteArray &&
        (element.type_length < 1 || element.type_length > 32)) {
        return unsupported("DECIMAL stored in " + std::to_string(element.type_length) + " bytes");
    }
    DataType type;
    type.id = precision <= 38 ? TypeId::Decimal128 : TypeId::Decimal256;
    type.precision = precision;
    type.scale = scale;
    return type;
}

// Integer annotations narrow or reinterpret INT32 (8, 16 and 32 bits) and INT64 (64 bits).
DataType integer_type(const SchemaElement& element, int bits, bool is_signed) {
    const PhysicalType physical = *element.type;
    const PhysicalType want = bits == 64 ? PhysicalType::Int64 : PhysicalType::Int32;
    if ((bits != 8 && bits != 16 && bits != 32 && bits != 64) || physical != want) {
        return unsupported("INTEGER(" + std::to_string(bits) + (is_signed ? ", signed" : "") +
                           ") annotation on " + to_string(physical));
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

// Milliseconds of the day fit INT32; finer units need INT64.
DataType time_type(const SchemaElement& element, TimeUnit unit, bool utc) {
    const PhysicalType want = unit == TimeUnit::Milli ? PhysicalType::Int32 : PhysicalType::Int64;
    if (*element.type != want)
        return unsupported("TIME(" + to_string(unit) + ") on " + to_string(*element.type));
    DataType type = simple(unit == TimeUnit::Milli ? TypeId::Time32 : TypeId::Time64);
    type.unit = unit;
    type.utc = utc;
    return type;
}

DataType timestamp_type(const SchemaElement& element, TimeUnit unit, bool utc) {
    if (*element.type != PhysicalType::Int64)
        return unsupported("TIMESTAMP on " + to_string(*element.type));
    DataType type = simple(TypeId::Timestamp);
    type.unit = unit;
    type.utc = utc;
    return type;
}

// Text and other byte annotations are only meaningful on BYTE_ARRAY values.
DataType bytes_type(const SchemaElement& element, TypeId id, const char* annotation) {
    if (*element.type != PhysicalType::ByteArray) {
        return unsupported(std::string(annotation) + " annotation on " + to_string(*element.type));
    }
    return simple(id);
}

// No annotation (or one that does not change the values): what the physical type says.
DataType physical_only(const SchemaElement& element) {
    switch (*element.type) {
        case PhysicalType::Boolean:
            return simple(TypeId::Boolean);
        case PhysicalType::Int32:
            return simple(TypeId::Int32);
        case PhysicalType::Int64:
            return simple(TypeId::Int64);
        case PhysicalType::Int96: {
            // Legacy timestamps: nanoseconds of the day and a Julian day, read as ns.
            DataType type = simple(TypeId::Timestamp);
            type.unit = TimeUnit::Nano;
            return type;
        }
        case PhysicalType::Float:
            return simple(TypeId::Float32);
        case PhysicalType::Double:
            return simple(TypeId::Float64);
        case PhysicalType::ByteArray:
            return simple(TypeId::Binary);
        case PhysicalType::FixedLenByteArray: {
            if (element.type_length < 1)
                return unsupported("FIXED_LEN_BYTE_ARRAY without a length");
            DataType type = simple(TypeId::FixedSizeBinary);
            type.byte_width = element.type_length;
            return type;
        }
    }
    return unsupported("physical type " + to_string(*element.type));
}

// A leaf's type from its legacy annotation. The legacy time annotations always meant instants
// (adjusted to UTC), hence `true` for them below.
DataType converted_leaf(const SchemaElement& element) {
    switch (element.converted_type) {
        case ConvertedType::None:
            return physical_only(element);
        case ConvertedType::Utf8:
            return bytes_type(element, TypeId::String, "UTF8");
        case ConvertedType::Enum:
            return bytes_type(element, TypeId::String, "ENUM");
        case ConvertedType::Json:
            return bytes_type(element, TypeId::String, "JSON");
        case ConvertedType::Bson:
            return bytes_type(element, TypeId::Binary, "BSON");
        case ConvertedType::Decimal:
            if (!element.precision) return unsupported("DECIMAL without a precision");
            return decimal_type(element, *element.precision, element.scale.value_or(0));
        case ConvertedType::Date:
            if (*element.type != PhysicalType::Int32)
                return unsupported("DATE on " + to_string(*element.type));
            return simple(TypeId::Date32);
        case ConvertedType::TimeMillis:
            return time_type(element, TimeUnit::Milli, true);
        case ConvertedType::TimeMicros:
            return time_type(element, TimeUnit::Micro, true);
        case ConvertedType::TimestampMillis:
            return timestamp_type(element, TimeUnit::Milli, true);
        case ConvertedType::TimestampMicros:
            return timestamp_type(element, TimeUnit::Micro, true);
        case ConvertedType::Uint8:
            return integer_type(element, 8, false);
        case ConvertedType::Uint16:
            return integer_type(element, 16, false);
        case ConvertedType::Uint32:
            return integer_type(element, 32, false);
        case ConvertedType::Uint64:
            return integer_type(element, 64, false);
        case ConvertedType::Int8:
            return integer_type(element, 8, true);
        case ConvertedType::Int16:
            return integer_type(element, 16, true);
        case ConvertedType::Int32:
            return integer_type(element, 32, true);
        case ConvertedType::Int64:
            return integer_type(element, 64, true);
        case ConvertedType::Interval:
            if (*element.type != PhysicalType::FixedLenByteArray || element.type_length != 12) {
                return unsupported("INTERVAL not stored in 12 bytes");
            }
            return physical_only(element);
        default:
            // MAP, LIST, ... on a primitive, or a number this reader does not know: the values
            // are still what the physical type says.
            return physical_only(element);
    }
}

// A leaf's type: the logical type when it has one this reader knows, else the legacy annotation
// (writers set both, and newer annotations exist only as logical types).
DataType leaf_type(const SchemaElement& element) {
    using K = LogicalType::Kind;
    const LogicalType& logical = element.logical_type;
    switch (logical.kind) {
        case K::None:
        case K::Other:
            return converted_leaf(element);
        case K::String:
            return bytes_type(element, TypeId::String, "STRING");
        case K::Enum:
            return bytes_type(element, TypeId::String, "ENUM");
        case K::Json:
            return bytes_type(element, TypeId::String, "JSON");
        case K::Bson:
            return bytes_type(element, TypeId::Binary, "BSON");
        case K::Geometry:
            return bytes_type(element, TypeId::Binary, "GEOMETRY");
        case K::Geography:
            return bytes_type(element, TypeId::Binary, "GEOGRAPHY");
        case K::Uuid: {
            if (*element.type != PhysicalType::FixedLenByteArray || element.type_length != 16) {
                return unsupported("UUID not stored in 16 bytes");
            }
            DataType type = simple(TypeId::Uuid);
            type.byte_width = 16;
            return type;
        }
        case K::Float16:
            if (*element.type != PhysicalType::FixedLenByteArray || element.type_length != 2) {
                return unsupported("FLOAT16 not stored in 2 bytes");
            }
            return simple(TypeId::Float16);
        case K::Decimal:
            return decimal_type(element, logical.precision, logical.scale);
        case K::Date:
            if (*element.type != PhysicalType::Int32)
                return unsupported("DATE on " + to_string(*element.type));
            return simple(TypeId::Date32);
        case K::Time:
            return time_type(element, logical.unit, logical.adjusted_to_utc);
        case K::Timestamp:
            return timestamp_type(element, logical.unit, logical.adjusted_to_utc);
        case K::Integer:
            return integer_type(element, logical.bit_width, logical.is_signed);
        case K::Unknown:
            return simple(TypeId::Null);
        case K::Map:
        case K::List:
        case K::Variant:
            return converted_leaf(element);
        case K::Vector:
            return unsupported("VECTOR annotation");
    }
    return converted_leaf(element);
}

// Only an element without a logical type falls back to its legacy annotation: a logical type
// this reader does not know must not be taken for a list or map.
bool is_list_annotated(const SchemaElement& element) {
    if (element.logical_type.kind == LogicalType::Kind::List) return true;
    return element.logical_type.kind == LogicalType::Kind::None &&
           element.converted_type == ConvertedType::List;
}

bool is_map_annotated(const SchemaElement& element) {
    if (element.logical_type.kind == LogicalType::Kind::Map) return true;
    return element.logical_type.kind == LogicalType::Kind::None &&
           (element.converted_type == ConvertedType::Map ||
            element.converted_type == ConvertedType::MapKeyValue);
}

// Maps schema nodes to fields and plans, numbering the leaves in file order as it goes (a field
// that cannot be read still takes its leaves' numbers, so later fields keep theirs).
class Mapper {
  public:
    explicit Mapper(const Tree& tree) : tree_(tree) {}

    // Maps `node` into `field` and `plan`. A node's slots start at (slot_rep, slot_def);
    // `as_element` when the node is the repeated element of a list or map, read as required.
    void map(int node, int16_t slot_rep, int16_t slot_def, bool as_element, Field& field,
             PlanNode& plan) {
        const TreeNode& tree_node = tree_.nodes[node];
        const SchemaElement& element = tree_.el(node);
        field.name = element.name;
        field.schema_index = tree_node.element;
        plan.slot_rep = slot_rep;
        plan.slot_def = slot_def;
        plan.valid_def = tree_node.def;
        const Repetition repetition = repetition_of(element);
        field.nullable = !as_element && repetition == Repetition::Optional;

        if (repetition == Repetition::Vector || static_cast<int32_t>(repetition) < 0 ||
            static_cast<int32_t>(repetition) > 3) {
            skip_leaves_and_fail(node, field, to_string(repetition) + " repetition");
            return;
        }
        if (!as_element && repetition == Repetition::Repeated) {
            // A repeated field outside a LIST or MAP: a required list of required elements.
            field.type = simple(TypeId::List);
            field.nullable = false;
            field.schema_index = -1;
            plan.valid_def = static_cast<int16_t>(tree_node.def - 1);
            add_element(node, tree_node.rep, tree_node.def, true, field, plan);
            return;
        }
        if (!element.is_group) {
            field.type = leaf_type(element);
            plan.leaf = leaf_count_++;
            return;
        }
        if (is_list_annotated(element)) {
            map_list(node, field, plan);
        } else if (is_map_annotated(element)) {
            map_map(node, field, plan);
        } else {
            map_struct(node, slot_rep, slot_def, field, plan);
        }
    }

  private:
    void add_element(int node, int16_t rep, int16_t def, bool as_element, Field& list,
                     PlanNode& plan) {
        list.type.children.emplace_back();
        plan.children.emplace_back();
        map(node, rep, def, as_element, list.type.children.back(), plan.children.back());
    }

    // A plain group: a struct whose fields share its slots.
    void map_struct(int node, int16_t slot_rep, int16_t slot_def, Field& field, PlanNode& plan) {
        const TreeNode& tree_node = tree_.nodes[node];
        field.type = simple(TypeId::Struct);
        for (int child : tree_node.children) {
            field.type.children.emplace_back();
            plan.children.emplace_back();
            map(child, slot_rep, slot_def, false, field.type.children.back(), plan.children.back());
        }
        if (tree_node.children.empty()) {
            skip_leaves_and_fail(node, field, "a group without fields");
        }
    }

    // A LIST group holds one repeated field. That field is the element itself, or (in the
    // three-level form writers use today) a group around the element; older writers left
    // several shapes, told apart by the rules below.
    void map_list(int node, Field& field, PlanNode& plan) {
        const TreeNode& tree_node = tree_.nodes[node];
        const SchemaElement& element = tree_.el(node);
        field.type = simple(TypeId::List);
        if (tree_node.children.size() != 1 ||
            repetition_of(tree_.el(tree_node.children[0])) != Repetition::Repeated) {
            skip_leaves_and_fail(
                node, field,
                "LIST group '" + element.name + "' does not hold exactly one repeated field");
            return;
        }
        const int repeated = tree_node.children[0];
        const TreeNode& repeated_node = tree_.nodes[repeated];
        const SchemaElement& repeated_element = tree_.el(repeated);
        bool repeated_is_element = false;
        if (!repeated_element.is_group) {
            repeated_is_element = true;  // repeated primitive
        } else if (repeated_node.children.size() != 1) {
            repeated_is_element = true;  // a group of several fields (or none)
        } else if (repetition_of(tree_.el(repeated_node.children[0])) == Repetition::Repeated) {
            repeated_is_element = true;  // its single field is itself repeated
        } else if (repeated_element.name == "array" ||
                   repeated_element.name == element.name + "_tuple") {
            repeated_is_element = true;  // legacy one-field tuples
        }
        if (repeated_is_element) {
            add_element(repeated, repeated_node.rep, repeated_node.def, true, field, plan);
        } else {
            add_element(repeated_node.children[0], repeated_node.rep, repeated_node.def, false,
                        field, plan);
        }
    }

    // A MAP group holds one repeated group of key and value: the map's entries, a struct that is
    // never null (a missing entry is no slot at all).
    void map_map(int node, Field& field, PlanNode& plan) {
        const TreeNode& tree_node = tree_.nodes[node];
        const SchemaElement& element = tree_.el(node);
        field.type = simple(TypeId::Map);
        if (tree_node.children.size() != 1 || !tree_.el(tree_node.children[0]).is_group ||
            repetition_of(tree_.el(tree_node.children[0])) != Repetition::Repeated ||
            tree_.nodes[tree_node.children[0]].children.empty()) {
            skip_leaves_and_fail(node, field,
                                 "MAP group '" + element.name +
                                     "' does not hold one repeated group of keys "
                                     "and values");
            return;
        }
        const int key_value = tree_node.children[0];
        const TreeNode& key_value_node = tree_.nodes[key_value];
        field.type.children.emplace_back();
        plan.children.emplace_back();
        Field& entries = field.type.children.back();
        PlanNode& entries_plan = plan.children.back();
        entries.name = tree_.el(key_value).name;
        entries.schema_index = key_value_node.element;
        entries.nullable = false;
        entries.type = simple(TypeId::Struct);
        entries_plan.slot_rep = key_value_node.rep;
        entries_plan.slot_def = key_value_node.def;
        entries_plan.valid_def = key_value_node.def;
        for (int child : key_value_node.children) {
            entries.type.children.emplace_back();
            entries_plan.children.emplace_back();
            map(child, key_value_node.rep, key_value_node.def, false, entries.type.children.back(),
                entries_plan.children.back());
        }
    }

    // Marks the field unsupported; its leaves still take their numbers.
    void skip_leaves_and_fail(int node, Field& field, std::string why) {
        count_leaves(node);
        field.type = unsupported(std::move(why));
    }
    void count_leaves(int node) {
        if (!tree_.el(node).is_group) {
            ++leaf_count_;
            return;
        }
        for (int child : tree_.nodes[node].children) count_leaves(child);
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

// Points every plan node at its field's type (arrays keep the types alive through the schema).
void bind_types(const Field& field, PlanNode& plan) {
    plan.type = &field.type;
    for (size_t i = 0; i < plan.children.size(); ++i) {
        bind_types(field.type.children[i], plan.children[i]);
    }
}

// The leaf columns under `node`, depth first as the file stores their chunks, with their paths
// and maximum levels.
void collect_leaves(const Tree& tree, int node, int field, std::vector<std::string>& path,
                    std::vector<LeafColumn>& out) {
    const SchemaElement& element = tree.el(node);
    path.push_back(element.name);
    if (!element.is_group) {
        LeafColumn leaf;
        leaf.path = path;
        leaf.schema_index = tree.nodes[node].element;
        leaf.field = field;
        leaf.physical_type = *element.type;
        leaf.type_length = element.type_length;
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
