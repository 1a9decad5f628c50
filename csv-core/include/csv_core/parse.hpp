#pragma once
// The CSV dialect: delimiter detection, row parsing and the incremental row-boundary scanner.
// Quote is always '"' (doubled inside quoted fields); rows end at LF, CR or CR LF outside quotes.
// All offsets are absolute offsets into the byte slice the caller passes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace csv_core {

inline constexpr uint8_t kQuote = 0x22;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kCr = 0x0D;

// Number of bytes the delimiter detection looks at.
inline constexpr size_t kDelimiterSample = 262144;

// Scanner state shared by RowScanner, parse_row and skip_row.
enum class FieldState : uint8_t { FieldStart = 0, Quoted = 1, QuoteInQuoted = 2, Unquoted = 3 };

// Chooses ',', ';' or TAB from the first 256 KiB / 64 lines of `sample` (BOM already stripped);
// '|' when none of those occurs outside quotes but '|' does, on every line holding more than
// spaces.
uint8_t detect_delimiter(std::span<const uint8_t> sample);

// Why another separator is refused, in French.
inline constexpr const char* kDelimiterRefused =
    "séparateur non pris en charge (seuls la virgule, le point-virgule, la tabulation et la "
    "barre verticale le sont)";

// The separators a table can be read with: ',', ';', TAB and '|'.
constexpr bool is_delimiter_choice(uint8_t b) {
    return b == ',' || b == ';' || b == '\t' || b == '|';
}

// One parsed field: its raw span in the data and its decoded value in RowBuf::text.
struct FieldSpan {
    uint64_t raw_start = 0;
    uint64_t raw_end = 0;
    uint64_t text_start = 0;
    uint64_t text_len = 0;
};

// Reusable buffer receiving one parsed row; keeps its capacity across parse_row calls.
struct RowBuf {
    std::vector<uint8_t> text;
    // The fields from `first_index` on: the ones before it were walked over, not kept (see
    // RowLimits::first_field).
    std::vector<FieldSpan> fields;
    size_t first_index = 0;
    uint64_t row_end = 0;
    uint64_t next_start = 0;

    // Decoded value of field `index`, or empty when there is no such field or it was not kept.
    std::string_view field(size_t index) const;
    size_t field_count() const { return first_index + fields.size(); }
};

// Parses the row starting at `start` (reading nothing at or past `end`) into `buf`.
void parse_row(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter, RowBuf& buf);

// How much of a row a reader keeps, so that a row of millions of fields or a field of hundreds of
// megabytes costs what is kept, not what the file holds. Fields before `first_field` and from
// `max_fields` on are only walked over (the first ones are then missing from RowBuf::fields,
// which starts at RowBuf::first_index); every other field keeps the first `max_field_bytes` bytes
// of its decoded value.
struct RowLimits {
    size_t first_field = 0;
    size_t max_fields = std::numeric_limits<size_t>::max();
    uint64_t max_field_bytes = std::numeric_limits<uint64_t>::max();
};

// parse_row keeping only what `limits` asks for: `buf` then holds at most `max_fields` fields;
// row_end and next_start are those of the whole row.
void parse_row(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter, RowBuf& buf,
               const RowLimits& limits);

// Offset of the row after the one starting at `start` (what parse_row leaves in next_start).
uint64_t skip_row(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter);

// Decodes only field `index` of the row starting at `start` into `out` (empty when the row has
// fewer fields) and returns the offset of the next row: parse_row's field(index) and next_start,
// without decoding the other fields.
uint64_t parse_field(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter,
                     size_t index, std::string& out);

// Decodes the fields of the row starting at `start` one at a time into a reused buffer and hands
// each to `each` until it returns false; returns the offset of the next row (or of the field where
// `each` stopped). The fields are parse_row's, without holding the whole row at once.
uint64_t for_each_field(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter,
                        bool (*each)(void* context, std::string_view field), void* context);

template <class Each>
uint64_t for_each_field(const uint8_t* data, uint64_t end, uint64_t start, uint8_t delimiter,
                        Each&& each) {
    using Callable = std::remove_reference_t<Each>;
    return for_each_field(
        data, end, start, delimiter,
        [](void* context, std::string_view field) {
            return static_cast<bool>((*static_cast<Callable*>(context))(field));
        },
        &each);
}

// Rows per checkpoint of the row index: the scanner reports the start of every 32nd row.
inline constexpr uint64_t kCheckpointRows = 32;

// Incremental row-boundary scanner. Feed consecutive ranges of the data in any block sizes;
// the result equals one pass. Small and copyable, so it can move into the indexer thread.
struct RowScanner {
    FieldState state = FieldState::FieldStart;
    uint64_t fields_in_row = 0;
    uint64_t max_finished = 0;  // largest field count of a finished row
    uint64_t rows_started = 0;
    bool pending_cr = false;
    bool at_row_start = true;

    // Largest field count, the row in progress included.
    uint64_t max_fields() const {
        return fields_in_row > max_finished ? fields_in_row : max_finished;
    }

    // Steps over `bytes`, which lie at absolute offset `base` in the data. Appends to `checkpoints`
    // the offset of every row that starts while rows_started is a multiple of 32. Uses the fastest
    // scanner this CPU supports; the result is identical to step_scalar.
    void step(std::span<const uint8_t> bytes, uint64_t base, uint8_t delimiter,
              std::vector<uint64_t>& checkpoints);

    // The byte-at-a-time reference form of step.
    void step_scalar(std::span<const uint8_t> bytes, uint64_t base, uint8_t delimiter,
                     std::vector<uint64_t>& checkpoints);

    bool operator==(const RowScanner&) const = default;
};

}  // namespace csv_core
