#pragma once
// How cell texts are read as numbers and dates. The engine's own grammar (parse_decimal_float and
// the integer rule of ColumnStats) is the "c" reading; "intl" adds ISO dates to it, and "fr" adds
// the forms of French spreadsheets and exports: decimal commas, thousands grouped with a space,
// a no-break space or a narrow no-break space, and dates written day/month/year.

#include <cstdint>
#include <optional>
#include <string_view>

namespace csv_core {

enum class CellReading : uint8_t { kC, kIntl, kFr };

// "c", "intl" or "fr" exactly (lower case); nothing for any other name.
std::optional<CellReading> cell_reading_named(std::string_view name);
const char* cell_reading_name(CellReading reading);

// A number written the French way: an optional sign (+, - or U+2212), then either plain digits or
// a first group of 1 to 3 digits followed by groups of exactly 3 after one kind of separator
// (space, U+00A0 or U+202F, the same throughout), then optionally a decimal comma and at least one
// digit. No surrounding spaces, no exponent.
struct FrenchNumber {
    double value = 0.0;
    // No decimal comma: the digits are an integer that fits 64 bits and has no leading zero
    // (the engine's integer rule, applied to the digits without their separators).
    bool integer = false;
    // A decimal comma or a grouped thousand was used: the cell is evidence of a French file.
    bool french_form = false;
};

enum class FrenchNumberRead : uint8_t {
    kNotNumber,  // not the form above, or beyond a double's range
    kCode,       // the form of an integer, but with a leading zero or beyond 64 bits: text
    kNumber,
};

// Reads `cell` as a French number; `out` is set when the result is kNumber.
FrenchNumberRead read_french_number(std::string_view cell, FrenchNumber& out);

// A calendar date, optionally with a time of day: ISO yyyy-mm-dd (both "intl" and "fr") or
// d/m/yyyy with a day and month of one or two digits ("fr" only), a real date of the proleptic
// Gregorian calendar, then optionally a space (or T after an ISO date) and h:mm, hh:mm or hh:mm:ss
// with hours 0 to 23. Nothing under "c".
struct CellDate {
    // Seconds from 1970-01-01 00:00:00 (negative before it); a date alone is its day at 00:00.
    int64_t seconds = 0;
    bool french_form = false;  // written day/month/year
};

std::optional<CellDate> read_cell_date(std::string_view cell, CellReading reading);

}  // namespace csv_core
