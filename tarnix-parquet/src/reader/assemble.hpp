#pragma once
// Turns the levels and values of a field's leaves into its array: leaf values converted to their
// columnar type and spread over their slots, struct validity, list and map offsets.

#include <memory>
#include <string>
#include <vector>

#include "buffer_pool.hpp"
#include "column_reader.hpp"
#include "schema.hpp"

namespace tarnix_parquet::reader {

// `leaves[i]` holds leaf `first_leaf + i`. Leaf batches are consumed (their buffers moved).
// `owner` keeps the types alive for as long as the arrays live; new buffers come from `pool`.
Status assemble_field(const PlanNode& plan, const std::shared_ptr<const Schema>& owner,
                      std::vector<LeafBatch>& leaves, int first_leaf, BufferPool& pool, Array& out,
                      const std::string& what);

}  // namespace tarnix_parquet::reader
