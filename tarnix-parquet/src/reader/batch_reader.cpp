// Reading a row group as record batches: the selected rows in runs, every leaf column read by its
// own column reader, and the leaves assembled into one array per field. A failure leaves the
// reader failed, so a caller cannot go on past a batch it never saw.

#include <algorithm>
#include <new>
#include <utility>

#include "assemble.hpp"
#include "column_reader.hpp"
#include "file_impl.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

namespace tarnix_parquet::reader {

namespace {

// Most rows a batch may hold, whatever is asked: bounds the memory of one batch.
constexpr int64_t kMaxBatchSize = int64_t{1} << 22;

// A run of selected rows.
struct Range {
    int64_t start;
    int64_t count;
};

// The selected rows of a group of `rows` rows, as runs (neighbouring runs joined).
std::vector<Range> selected_ranges(const RowSelection& selection, int64_t rows) {
    std::vector<Range> out;
    if (selection.selects_all()) {
        if (rows > 0) out.push_back({0, rows});
        return out;
    }
    int64_t at = 0;
    const auto& runs = selection.runs();
    for (size_t i = 0; i < runs.size() && at < rows; ++i) {
        const int64_t count = std::min(runs[i], rows - at);
        const bool selects = i % 2 == 1;  // runs alternate: skip, select, skip, ...
        if (selects && count > 0) {
            if (!out.empty() && out.back().start + out.back().count == at) {
                out.back().count += count;
            } else {
                out.push_back({at, count});
            }
        }
        at += count;
    }
    return out;
}

// Sizes a leaf's buffers for `rows` rows from what earlier batches held per row. The value
// buffers leave with each batch; new ones come from the pool.
void reserve(LeafBatch& leaf_batch, const LeafColumn& leaf, int64_t rows, double entries_per_row,
             double bytes_per_row, BufferPool& pool) {
    const auto entries = static_cast<size_t>(static_cast<double>(rows) * entries_per_row) + 16;
    if (leaf.max_definition_level > 0) leaf_batch.def.reserve(entries * 2);
    if (leaf.max_repetition_level > 0) leaf_batch.rep.reserve(entries * 2);
    const int width = physical_width(leaf.physical_type, leaf.type_length);
    // A buffer too small is swapped for a pooled one (keeping what it holds) rather than grown.
    auto refill = [&](Buffer& buffer, size_t capacity) {
        if (buffer.capacity() >= capacity) return;
        Buffer fresh = pool.take(capacity);
        fresh.append(buffer.data(), buffer.size());
        pool.give(std::move(buffer));
        buffer = std::move(fresh);
    };
    if (width > 0) {
        refill(leaf_batch.values.data, entries * static_cast<size_t>(width));
    } else {
        refill(leaf_batch.values.offsets, (entries + 1) * sizeof(int64_t));
        refill(leaf_batch.values.data,
               static_cast<size_t>(static_cast<double>(rows) * bytes_per_row) + 64);
    }
}

}  // namespace

struct BatchReader::Impl {
    // The leaves of one top-level field, each read by its own column reader.
    struct FieldReader {
        int field = 0;
        int first_leaf = 0;
        std::vector<std::unique_ptr<ColumnReader>> columns;
        std::vector<LeafBatch> batches;
        // Per leaf, from the batches read so far: level pairs and value bytes per row, to size
        // the next batch's buffers once instead of growing them.
        std::vector<double> entries_per_row;
        std::vector<double> bytes_per_row;
    };

    std::shared_ptr<const ParquetFile> keep;
    const ParquetFile::Impl* file = nullptr;
    int row_group = 0;
    int64_t batch_size = 0;
    Decompressor codecs;
    BufferPool pool;
    std::vector<FieldReader> fields;
    std::vector<Range> ranges;
    size_t range_index = 0;
    int64_t range_done = 0;  // rows of ranges[range_index] already delivered
    int64_t selected = 0;
    int64_t delivered = 0;
    bool failed = false;
    std::string failure;

    Result<bool> next(RecordBatch& batch);

  private:
    // Up to batch_size selected rows from where the selection stands, as runs of the row group.
    std::vector<Range> next_pieces() const;
    // Reads `pieces` from every leaf; the first leaf may cut them short (see read_leaf).
    Status read_leaves(std::vector<Range>& pieces);
    Status read_leaf(FieldReader& field, size_t column, std::vector<Range>& pieces, bool lead);
    // Turns the leaves read into one array per field, each `rows` long.
    Status assemble_batch(int64_t rows, RecordBatch& batch);
    // Moves the selection on by the rows delivered.
    void pass_rows(int64_t rows);
    // A failed reader stays failed: every later call gives the same error.
    Error fail(const Error& error);
};

Result<bool> BatchReader::Impl::next(RecordBatch& batch) {
    if (failed) return Error{0, failure};
    // The batch being replaced gives its buffers back for this one.
    for (Array& array : batch.columns) pool.recycle(array);
    batch.num_rows = 0;
    batch.fields.clear();
    batch.columns.clear();
    if (delivered >= selected) return false;

    std::vector<Range> pieces = next_pieces();
    if (auto status = read_leaves(pieces); !status) return fail(status.error());
    int64_t rows = 0;
    for (const Range& piece : pieces) rows += piece.count;
    if (auto status = assemble_batch(rows, batch); !status) return fail(status.error());
    pass_rows(rows);
    delivered += rows;
    return true;
}

Error BatchReader::Impl::fail(const Error& error) {
    failed = true;
    failure = error.message;
    return error;
}

std::vector<Range> BatchReader::Impl::next_pieces() const {
    std::vector<Range> pieces;
    int64_t want = batch_size;
    size_t index = range_index;
    int64_t done = range_done;
    while (want > 0 && index < ranges.size()) {
        const int64_t count = std::min(want, ranges[index].count - done);
        pieces.push_back({ranges[index].start + done, count});
        want -= count;
        done += count;
        if (done == ranges[index].count) {
            ++index;
            done = 0;
        }
    }
    return pieces;
}

// The first leaf read decides how many rows fit (long lists may cut a batch short); every other
// leaf then reads exactly those rows.
Status BatchReader::Impl::read_leaves(std::vector<Range>& pieces) {
    bool lead = true;
    for (FieldReader& field : fields) {
        for (size_t column = 0; column < field.columns.size(); ++column) {
            if (auto status = read_leaf(field, column, pieces, lead); !status) return status;
            lead = false;
        }
    }
    return csv_core::Ok{};
}

Status BatchReader::Impl::read_leaf(FieldReader& field, size_t column, std::vector<Range>& pieces,
                                    bool lead) {
    ColumnReader& reader = *field.columns[column];
    LeafBatch& leaf_batch = field.batches[column];
    const LeafColumn& leaf = file->schema->leaves[static_cast<size_t>(field.first_leaf) + column];
    leaf_batch.clear(leaf.physical_type == PhysicalType::ByteArray);
    int64_t want = 0;
    for (const Range& piece : pieces) want += piece.count;
    reserve(leaf_batch, leaf, want, field.entries_per_row[column], field.bytes_per_row[column],
            pool);
    int64_t read_rows = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
        Range& piece = pieces[p];
        if (piece.start > reader.row()) {
            if (auto status = reader.skip(piece.start - reader.row()); !status) return status;
        }
        int64_t got = 0;
        const int64_t soft_entries = lead ? kSoftEntriesPerBatch : 0;
        if (auto status = reader.read(piece.count, soft_entries, leaf_batch, got); !status) {
            return status;
        }
        read_rows += got;
        if (got < piece.count) {
            if (!lead) {
                return Error{
                    0, file->column_name(row_group, field.first_leaf + static_cast<int>(column)) +
                           ": ended " + std::to_string(piece.count - got) + " rows early"};
            }
            piece.count = got;
            pieces.resize(p + 1);
            break;
        }
    }
    if (read_rows > 0) {
        field.entries_per_row[column] =
            static_cast<double>(leaf_batch.entries) / static_cast<double>(read_rows);
        field.bytes_per_row[column] =
            static_cast<double>(leaf_batch.values.data.size()) / static_cast<double>(read_rows);
    }
    return csv_core::Ok{};
}

Status BatchReader::Impl::assemble_batch(int64_t rows, RecordBatch& batch) {
    batch.num_rows = rows;
    batch.fields.reserve(fields.size());
    batch.columns.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldReader& field = fields[i];
        const std::string what = file->column_name(row_group, field.first_leaf);
        if (auto status = assemble_field(file->plans[field.field], file->schema, field.batches,
                                         field.first_leaf, pool, batch.columns[i],
                                         "field '" + file->schema->fields[field.field].name +
                                             "' (row group " + std::to_string(row_group) + ")");
            !status) {
            return status;
        }
        if (batch.columns[i].length != rows) {
            return Error{0, what + ": " + std::to_string(batch.columns[i].length) + " values for " +
                                std::to_string(rows) + " rows"};
        }
        batch.fields.push_back(field.field);
    }
    return csv_core::Ok{};
}

void BatchReader::Impl::pass_rows(int64_t rows) {
    int64_t left = rows;
    while (left > 0 && range_index < ranges.size()) {
        const int64_t count = std::min(left, ranges[range_index].count - range_done);
        left -= count;
        range_done += count;
        if (range_done == ranges[range_index].count) {
            ++range_index;
            range_done = 0;
        }
    }
}

BatchReader::BatchReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BatchReader::~BatchReader() = default;

Result<bool> BatchReader::next(RecordBatch& batch) {
    // A file can ask for more memory than there is (a page header's size is the writer's word):
    // that fails this reader, not the program.
    try {
        return impl_->next(batch);
    } catch (const std::bad_alloc&) {
        impl_->failed = true;
        impl_->failure =
            "out of memory while reading row group " + std::to_string(impl_->row_group);
        return Error{0, impl_->failure};
    }
}

int64_t BatchReader::rows_selected() const {
    return impl_->selected;
}
int64_t BatchReader::rows_delivered() const {
    return impl_->delivered;
}

namespace {

// The fields a read asks for (every readable one when it lists none), each checked.
Result<std::vector<int>> fields_to_read(const Schema& schema, const std::vector<int>& asked,
                                        const std::string& file_name) {
    std::vector<int> wanted = asked;
    if (wanted.empty()) {
        for (size_t i = 0; i < schema.fields.size(); ++i) {
            if (schema.fields[i].type.id != TypeId::Unsupported) {
                wanted.push_back(static_cast<int>(i));
            }
        }
    }
    for (const int field : wanted) {
        if (field < 0 || static_cast<size_t>(field) >= schema.fields.size()) {
            return Error{0, file_name + ": no field " + std::to_string(field) +
                                " (the schema has " + std::to_string(schema.fields.size()) + ")"};
        }
        const Field& chosen = schema.fields[field];
        if (chosen.type.id == TypeId::Unsupported) {
            return Error{0, file_name + ": field '" + chosen.name +
                                "' cannot be read: " + chosen.type.unsupported};
        }
    }
    return wanted;
}

}  // namespace

Result<std::unique_ptr<BatchReader>> ParquetFile::read_row_group(int row_group,
                                                                 const ReadOptions& options) const {
    if (row_group < 0 || row_group >= num_row_groups()) {
        return Error{0, file().name() + ": no row group " + std::to_string(row_group) +
                            " (the file has " + std::to_string(num_row_groups()) + ")"};
    }
    auto wanted = fields_to_read(schema(), options.fields, file().name());
    if (!wanted) return wanted.error();
    try {
        auto impl = std::make_unique<BatchReader::Impl>();
        impl->keep = shared_from_this();
        impl->file = impl_.get();
        impl->row_group = row_group;
        impl->batch_size = std::clamp<int64_t>(options.batch_size, 1, kMaxBatchSize);
        impl->ranges = selected_ranges(options.rows, row_group_rows(row_group));
        for (const Range& range : impl->ranges) impl->selected += range.count;
        // With partial pages, no page needs decompressing past the last selected row.
        const int64_t row_limit = options.partial_pages && !impl->ranges.empty()
                                      ? impl->ranges.back().start + impl->ranges.back().count
                                      : -1;
        for (const int field : wanted.value()) {
            BatchReader::Impl::FieldReader reader;
            reader.field = field;
            const auto [first, last] = schema().field_leaves[field];
            reader.first_leaf = first;
            for (int leaf = first; leaf < last; ++leaf) {
                reader.columns.push_back(std::make_unique<ColumnReader>(
                    *impl_, row_group, leaf, impl->codecs, options.keep_pages, row_limit));
            }
            reader.batches.resize(static_cast<size_t>(last - first));
            reader.entries_per_row.assign(reader.batches.size(), 1.0);
            reader.bytes_per_row.assign(reader.batches.size(), 0.0);
            impl->fields.push_back(std::move(reader));
        }
        return std::make_unique<BatchReader>(std::move(impl));
    } catch (const std::bad_alloc&) {
        return Error{0, file().name() + ": out of memory"};
    }
}

}  // namespace tarnix_parquet::reader
