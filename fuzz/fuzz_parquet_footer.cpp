// Fuzzes Parquet metadata. The first byte picks what the rest is:
//   0, 4, ...  a footer, wrapped into a file and opened (schema mapping, page indexes at open),
//              then every field of the first row group read in small batches
//   1          a page header
//   2          a column index
//   3          an offset index
// Checks that an opened file's metadata and the arrays read from it are consistent.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode_meta.hpp"
#include "parquet_writer.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

namespace {

using namespace tarnix_parquet::reader;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void open_and_read(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = {'P', 'A', 'R', '1'};
    file.insert(file.end(), data, data + size);
    const auto len = static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(len >> (8 * i)));
    file.insert(file.end(), {'P', 'A', 'R', '1'});
    auto opened = ParquetFile::open(memory_file(std::move(file)));
    if (!opened) {
        check(!opened.error().message.empty());
        return;
    }
    const ParquetFile& f = *opened.value();
    const Schema& schema = f.schema();
    check(schema.field_leaves.size() == schema.fields.size());
    for (const Field& field : schema.fields) check(!field.type.describe().empty());
    for (int g = 0; g < f.num_row_groups(); ++g) {
        check(f.metadata().row_groups[g].columns.size() == schema.leaves.size());
        for (size_t l = 0; l < schema.leaves.size(); ++l) {
            if (const OffsetIndex* oi = f.offset_index(g, static_cast<int>(l))) {
                for (size_t p = 1; p < oi->page_locations.size(); ++p) {
                    check(oi->page_locations[p].first_row_index >
                          oi->page_locations[p - 1].first_row_index);
                }
            }
        }
    }
    if (f.num_row_groups() == 0) return;
    ReadOptions options;
    options.batch_size = 7;
    auto reader = f.read_row_group(0, options);
    if (!reader) return;
    RecordBatch batch;
    for (int i = 0; i < 64; ++i) {
        auto more = reader.value()->next(batch);
        if (!more || !more.value()) break;
        check(batch.num_rows > 0 && batch.num_rows <= 7);
        for (const Array& a : batch.columns) {
            std::string why;
            check(a.length == batch.num_rows);
            check(tarnix_parquet::testkit::check_array(a, why));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 4;
    const std::span<const uint8_t> body(data + 1, size - 1);
    switch (mode) {
        case 0:
            open_and_read(body.data(), body.size());
            break;
        case 1: {
            size_t header_size = 0;
            auto h = decode_page_header(body, header_size);
            if (h) check(header_size <= body.size());
            break;
        }
        case 2: {
            auto ci = decode_column_index(body);
            if (ci) check(ci.value().min_values.size() == ci.value().null_pages.size());
            break;
        }
        default:
            (void)decode_offset_index(body);
            break;
    }
    return 0;
}
