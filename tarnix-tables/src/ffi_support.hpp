#pragma once
// Helpers shared by the exported functions: the exception guard and returned strings.

#include <cstdint>
#include <string>
#include <string_view>

#include "table.hpp"
#include "tarnix_tables.h"

// The handle type of the C interface is the engine's Table.
struct TarnixTable : tarnix_tables::Table {
    using Table::Table;
};

namespace tarnix_tables {

// Runs `body`, turning any exception into the function's neutral value; nothing crosses the C
// boundary.
template <class R, class F>
R guarded(R neutral, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return neutral;
    }
}

// A copy of `text` for the caller (released with tarnix_csv_str_free); null if it holds a NUL.
char* to_c_string(std::string_view text);

// The cut of a max_cell_bytes argument: none for a value below 1.
inline uint64_t cell_cut(int64_t max_cell_bytes) {
    return max_cell_bytes < 1 ? UINT64_MAX : static_cast<uint64_t>(max_cell_bytes);
}

}  // namespace tarnix_tables
