#pragma once
// Column type inference: a cheap per-column accumulator fed with sampled cell values.

#include <cstdint>
#include <string_view>

#include "csv_core/cell_reading.hpp"
#include "csv_core/source.hpp"

namespace csv_core {

// Accumulates the values of one column and tells its kind (see ColumnKind in source.hpp) under
// one reading of numbers and dates (the engine's own by default).
struct ColumnStats {
    ColumnStats() = default;
    explicit ColumnStats(CellReading how) : reading(how) {}

    CellReading reading = CellReading::kC;
    uint64_t max_len = 0;
    uint64_t max_len_windows1252 = 0;  // the same with the bytes read as Windows-1252
    bool seen = false;
    bool maybe_int = true;
    bool maybe_float = true;
    bool maybe_date = true;
    // What the engine's own grammar alone says of the values, whatever the reading.
    bool plain_int = true;
    bool plain_float = true;
    // Whatever the reading: every value reads as a number or a date of the French reading (mixed
    // or not), and one at least is written the French way (decimal comma, grouped thousands,
    // day/month/year). What the detection of French files looks at.
    bool french_read = true;
    bool french_form = false;

    // Feeds one cell value; empty values change nothing.
    void push(std::string_view value);
    // Feeds a non-empty value that is not a number by its lengths alone (in bytes, and in UTF-8
    // bytes once read as Windows-1252): what push() of it would record.
    void push_text(uint64_t length, uint64_t length_windows1252);
    // kKindEmpty until a non-empty value is pushed, then the narrowest kind all values fit.
    ColumnKind kind() const;
    // The engine's own grammar calls the column text, yet every value reads as a French number
    // or date and one at least is written the French way.
    bool looks_french() const;

  private:
    enum class ValueKind : uint8_t { kInt, kFloat, kDate, kText };
    // The value by the engine's own grammar (dates are never read there).
    static ValueKind classify_plain(std::string_view value, bool non_ascii);
    // A value the engine's grammar calls text, by the French reading's numbers and dates.
    ValueKind classify_french(std::string_view value);
    // The value under the column's reading, from what the two grammars said.
    ValueKind classify_read(std::string_view value, ValueKind plain, ValueKind french) const;
    void record(ValueKind plain, ValueKind read, ValueKind french);
};

// Name of a kind for JSON: "empty", "int", "float", "text" or "date".
const char* kind_name(ColumnKind kind);

// True when `value` is a decimal float in the engine's number grammar (sign, digits with at most
// one point and a digit on at least one side, optional exponent; inf/infinity/nan in any case).
// Sets `out` to the parsed value (±inf beyond the double range).
bool parse_decimal_float(std::string_view value, double& out);

}  // namespace csv_core
