#pragma once
// Maps the stored schema tree to one columnar field per top-level element, and records for every
// array node how to rebuild it from its leaf column's levels.

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnix_parquet/reader/file.hpp"
#include "tarnix_parquet/reader/metadata.hpp"

namespace tarnix_parquet::reader {

// How one array node is rebuilt from the (repetition, definition) level pairs of a leaf under it.
// A level pair starts a slot (an entry of this array) when rep <= slot_rep and def >= slot_def;
// the slot holds a value (is not null) when def >= valid_def.
struct PlanNode {
    int16_t slot_rep = 0;
    int16_t slot_def = 0;
    int16_t valid_def = 0;
    int leaf = -1;                   // primitive nodes: the leaf column
    int first_leaf = -1;             // the leaf whose levels give this node's slots and validity
    const DataType* type = nullptr;  // points into Schema::fields
    std::vector<PlanNode> children;
};

struct MappedSchema {
    std::shared_ptr<Schema> schema;
    std::vector<PlanNode> plans;  // one per field
};

// Fails only when the element list does not form a tree (counts, depth, a leaf without a type);
// a field of a shape this reader cannot read maps to TypeId::Unsupported instead.
Result<MappedSchema> map_schema(const std::vector<SchemaElement>& elements);

}  // namespace tarnix_parquet::reader
