#pragma once
// Vectorised row-boundary scanning: bitmasks of the special bytes per 64-byte block, quoted regions
// by prefix XOR, row starts and field counts by bit tricks. Falls back to the byte-at-a-time
// scanner wherever the dialect reads a quote as text (a quote inside an unquoted field or after a
// closing quote), so its result is always exactly RowScanner::step_scalar's.

#include <cstdint>
#include <span>
#include <vector>

#include "csv_core/parse.hpp"

namespace csv_core::detail {

enum class ScanLevel : uint8_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The best level this CPU supports (checked once).
ScanLevel best_scan_level();

// Name of a level, for benchmarks and logs.
const char* scan_level_name(ScanLevel level);

// Steps `scanner` over `bytes` (at absolute offset `base`) with the given level, which is lowered
// to what the CPU supports. Same contract and result as RowScanner::step_scalar.
void step_bulk(RowScanner& scanner, std::span<const uint8_t> bytes, uint64_t base,
               uint8_t delimiter, std::vector<uint64_t>& checkpoints, ScanLevel level);

}  // namespace csv_core::detail
