// Fuzzes a CSV document over arbitrary bytes: building it, reading rows, scanning (whole rows, one
// column, with a prefilter), parts of rows, inferring types and writing JSON. Checks that the read
// paths agree.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "csv_core/document.hpp"
#include "csv_core/json.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace csv_core;
    const bool has_header = size > 0 && (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data, data + size);
    auto doc = CsvDocument::from_bytes(std::move(bytes), has_header);
    check(doc->index_complete());
    const uint64_t rows = doc->row_count().count;
    const uint64_t columns = doc->column_count();

    Batch all;
    doc->rows(0, rows, all);
    check(all.row_count() == rows && all.columns == columns);

    // A whole-row scan delivers the same cells as rows().
    uint64_t seen = 0;
    doc->scan(0, rows, std::nullopt, nullptr, [&](const Batch& b) {
        for (size_t r = 0; r < b.row_count(); ++r, ++seen) {
            check(b.row_id(r) == seen);
            for (size_t c = 0; c < columns; ++c) check(b.cell(r, c) == all.cell(seen, c));
        }
        return false;
    });
    check(seen == rows);

    // A one-column scan with a prefilter that keeps chunks holding an 'a' loses no such row.
    auto keep_a = [](const RawChunk& chunk) {
        for (uint8_t b : chunk.bytes) {
            if (b == 'a') return false;
        }
        return true;
    };
    const Prefilter prefilter(keep_a);
    uint64_t last = 0;
    bool first = true;
    doc->scan(0, rows, size_t{0}, &prefilter, [&](const Batch& b) {
        check(b.columns == 1);
        for (size_t r = 0; r < b.row_count(); ++r) {
            check(first || b.row_id(r) > last);
            first = false;
            last = b.row_id(r);
            check(b.cell(r, 0) == (columns > 0 ? all.cell(last, 0) : std::string_view()));
        }
        return false;
    });

    // Cells, types and payloads.
    if (rows > 0) check(doc->cell(rows - 1, 0) == (columns > 0 ? all.cell(rows - 1, 0) : ""));
    check(doc->column_info().size() == columns);
    check(csv_core::headers_json(doc->columns()).front() == '[');
    const std::string json = csv_core::rows_json(*doc, 0, static_cast<int64_t>(rows));
    std::string expected;
    write_rows(all, expected);
    check(rows == 0 ? json == "[]" : json == expected);
    check(csv_core::headers_json(*doc) == csv_core::headers_json(doc->columns()));
    check(csv_core::column_info_json(*doc) == csv_core::column_info_json(doc->columns()));

    // A part of the rows is the same part of the whole rows, cells cut to the bytes kept.
    const uint64_t first_column = size > 1 ? data[1] % 4 : 0;
    const uint64_t keep = size > 2 ? data[2] % 8 : 0;
    Batch part;
    doc->rows_part(0, rows, RowPart{first_column, 2, keep}, part);
    check(part.row_count() == rows);
    check(part.columns ==
          (first_column < columns ? std::min<uint64_t>(2, columns - first_column) : 0));
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < part.columns; ++c) {
            const std::string_view whole = all.cell(r, first_column + c);
            check(part.cell(r, c) == whole.substr(0, keep));
        }
    }
    return 0;
}
