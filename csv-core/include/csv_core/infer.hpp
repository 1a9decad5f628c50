#pragma once
// Column type inference: a cheap per-column accumulator fed with sampled cell values.

#include <cstdint>
#include <string_view>

#include "csv_core/source.hpp"

namespace csv_core {

// Accumulates the values of one column and tells its kind (see ColumnKind in source.hpp).
struct ColumnStats {
    uint64_t max_len = 0;
    uint64_t max_len_windows1252 = 0;  // the same with the bytes read as Windows-1252
    bool seen = false;
    bool maybe_int = true;
    bool maybe_float = true;

    // Feeds one cell value; empty values change nothing.
    void push(std::string_view value);
    // Feeds a non-empty value that is not a number by its lengths alone (in bytes, and in UTF-8
    // bytes once read as Windows-1252): what push() of it would record.
    void push_text(uint64_t length, uint64_t length_windows1252);
    // kKindEmpty until a non-empty value is pushed, then the narrowest kind all values fit.
    ColumnKind kind() const;
};

// Name of a kind for JSON: "empty", "int", "float" or "text".
const char* kind_name(ColumnKind kind);

// True when `value` is a decimal float in the engine's number grammar (sign, digits with at most
// one point and a digit on at least one side, optional exponent; inf/infinity/nan in any case).
// Sets `out` to the parsed value (±inf beyond the double range).
bool parse_decimal_float(std::string_view value, double& out);

}  // namespace csv_core
