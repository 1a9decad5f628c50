#pragma once
// Cell text of Parquet values, the type descriptions shown as column notes, and the compact
// chunks of formatted rows the Parquet source caches.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "csv_core/result.hpp"
#include "csv_core/source.hpp"
#include "tarnix_parquet/reader/array.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"
#include "tarnix_parquet/reader/types.hpp"

namespace tarnix_parquet {

// Formatted cells of consecutive rows: all cells back to back, row-major, with the end offset of
// each cell.
struct Chunk {
    std::string text;
    std::vector<uint32_t> ends;
    size_t columns = 0;

    size_t rows() const { return columns == 0 ? 0 : ends.size() / columns; }
    // Bytes charged to the cache.
    size_t size() const { return text.size() + 4 * ends.size(); }
    std::string_view cell(size_t row, size_t column) const;
    // Appends row `row` to `batch` as `id`, padded with empty cells to the batch's column count.
    void push_to(size_t row, uint64_t id, csv_core::Batch& batch) const;
    // push_to for the rows [first, first + count) that the chunk has, as rows first_id,
    // first_id + 1, ...: one copy of their text when the batch takes every column.
    void push_rows_to(size_t first, size_t count, uint64_t first_id, csv_core::Batch& batch) const;
};

namespace format {

// Writes the values of one column of a batch as text.
class Cells {
  public:
    enum class Kind : uint8_t {
        Empty,
        Boolean,
        Signed,
        Unsigned,
        Float16,
        Float32,
        Float64,
        Decimal,
        Date32,
        Time,
        Timestamp,
        String,
        Binary,
        Uuid,
        List,
        Map,
        Struct,
        Other,
    };

    Cells(const reader::Array& array, bool uuid);
    // Appends the value of `row` (nothing for a null).
    void write(int64_t row, std::string& out) const;

  private:
    const reader::Array* array_;
    Kind kind_;
    int width_ = 0;                 // integers: bytes per value
    int64_t ticks_per_second_ = 1;  // times and timestamps
    bool zone_ = false;
};

// One writer per column of `columns` (`uuid[f]` flags top-level field f).
std::vector<Cells> cells_of(const reader::RecordBatch& batch, std::span<const bool> uuid);

void write_u64(uint64_t value, std::string& out);
void write_i64(int64_t value, std::string& out);
// Decimal with leading zeros up to `width` digits (never cut).
void write_padded(uint64_t value, int width, std::string& out);
// YYYY-MM-DD of `days` since 1970-01-01 (proleptic Gregorian).
void write_date(int64_t days, std::string& out);
// HH:MM:SS of whole seconds; negative values count as 0.
void write_time(int64_t seconds, std::string& out);
// The fractional part: 3, 6 or 9 digits after a point, nothing for whole seconds.
void write_fraction(int64_t remainder, int64_t ticks_per_second, std::string& out);
// `digits` (an integer with optional `-`) placed against `scale`.
void write_decimal(std::string_view digits, int8_t scale, std::string& out);
// Shortest round-trip text in positional notation.
void write_double(double value, std::string& out);
void write_float(float value, std::string& out);

// The note shown for a column of this type.
std::string describe(const reader::DataType& type, bool uuid);

// Formats every batch of `reader` into one chunk of `columns` cells per row, column c showing
// top-level field `fields[c]` (field c when `fields` is empty); a field the batches lack has
// empty cells. Fails with "chunk of more than 4 GB of text" when the offsets would not fit 32
// bits.
csv_core::Result<Chunk> collect(reader::BatchReader& reader, std::span<const bool> uuid,
                                std::span<const int> fields, size_t columns, int64_t rows_hint = 0);

}  // namespace format
}  // namespace tarnix_parquet
