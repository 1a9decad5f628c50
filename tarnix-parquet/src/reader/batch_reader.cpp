#include <algorithm>
#include <new>
#include <utility>

#include "assemble.hpp"
#include "column_reader.hpp"
#include "file_impl.hpp"
#include "tarnix_parquet/reader/parquet_file.hpp"

namespace tarnix_parquet::reader {

namespace {

constexpr int64_t kMaxBatchSize = int64_t{1} << 22;

// A run of selected rows.
struct Range {
    int64_t start;
    int64_t count;
};

std::vector<Range> selected_ranges(const RowSelection& selection, int64_t rows) {
    std::vector<Range> out;
    if (selection.selects_all()) {
        if (rows > 0) out.push_back({0, rows});
        return out;
    }
    int64_t at = 0;
    const auto& runs = selection.runs();
    for (size_t i = 0; i < runs.size() && at < rows; ++i) {
        const int64_t n = std::min(runs[i], rows - at);
        if (i % 2 == 1 && n > 0) {
            if (!out.empty() && out.back().start + out.back().count == at) {
                out.back().count += n;
            } else {
                out.push_back({at, n});
            }
        }
        at += n;
    }
    return out;
}

// Sizes a leaf's buffers for `rows` rows from what earlier batches held per row. The value
// buffers leave with each batch; new ones come from the pool.
void reserve(LeafBatch& lb, const LeafColumn& leaf, int64_t rows, double entries_per_row,
             double bytes_per_row, BufferPool& pool) {
    const auto entries = static_cast<size_t>(static_cast<double>(rows) * entries_per_row) + 16;
    if (leaf.max_definition_level > 0) lb.def.reserve(entries * 2);
    if (leaf.max_repetition_level > 0) lb.rep.reserve(entries * 2);
    const int width = physical_width(leaf.physical_type, leaf.type_length);
    auto refill = [&](Buffer& b, size_t capacity) {
        if (b.capacity() >= capacity) return;
        Buffer fresh = pool.take(capacity);
        fresh.append(b.data(), b.size());
        pool.give(std::move(b));
        b = std::move(fresh);
    };
    if (width > 0) {
        refill(lb.values.data, entries * static_cast<size_t>(width));
    } else {
        refill(lb.values.offsets, (entries + 1) * sizeof(int64_t));
        refill(lb.values.data, static_cast<size_t>(static_cast<double>(rows) * bytes_per_row) + 64);
    }
}

}  // namespace

struct BatchReader::Impl {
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
};

Result<bool> BatchReader::Impl::next(RecordBatch& batch) {
    if (failed) return Error{0, failure};
    // The batch being replaced gives its buffers back for this one.
    for (Array& a : batch.columns) pool.recycle(a);
    batch.num_rows = 0;
    batch.fields.clear();
    batch.columns.clear();
    if (delivered >= selected) return false;

    // The pieces of this batch: up to batch_size selected rows.
    std::vector<Range> pieces;
    {
        int64_t want = batch_size;
        size_t ri = range_index;
        int64_t done = range_done;
        while (want > 0 && ri < ranges.size()) {
            const int64_t n = std::min(want, ranges[ri].count - done);
            pieces.push_back({ranges[ri].start + done, n});
            want -= n;
            done += n;
            if (done == ranges[ri].count) {
                ++ri;
                done = 0;
            }
        }
    }

    auto fail = [&](const Error& e) -> Result<bool> {
        failed = true;
        failure = e.message;
        return e;
    };

    // The first leaf read decides how many rows fit (long lists may cut a batch short); every
    // other leaf then reads exactly those rows.
    bool lead = true;
    for (FieldReader& f : fields) {
        for (size_t c = 0; c < f.columns.size(); ++c) {
            ColumnReader& col = *f.columns[c];
            LeafBatch& lb = f.batches[c];
            const LeafColumn& leaf = file->schema->leaves[static_cast<size_t>(f.first_leaf) + c];
            lb.clear(leaf.physical_type == PhysicalType::ByteArray);
            int64_t want = 0;
            for (const Range& piece : pieces) want += piece.count;
            reserve(lb, leaf, want, f.entries_per_row[c], f.bytes_per_row[c], pool);
            int64_t read_rows = 0;
            for (size_t p = 0; p < pieces.size(); ++p) {
                Range& piece = pieces[p];
                if (piece.start > col.row()) {
                    if (auto st = col.skip(piece.start - col.row()); !st) return fail(st.error());
                }
                int64_t got = 0;
                if (auto st = col.read(piece.count, lead ? kSoftEntriesPerBatch : 0, lb, got);
                    !st) {
                    return fail(st.error());
                }
                read_rows += got;
                if (got < piece.count) {
                    if (!lead) {
                        return fail(Error{
                            0, file->column_name(row_group, f.first_leaf + static_cast<int>(c)) +
                                   ": ended " + std::to_string(piece.count - got) + " rows early"});
                    }
                    piece.count = got;
                    pieces.resize(p + 1);
                    break;
                }
            }
            lead = false;
            if (read_rows > 0) {
                f.entries_per_row[c] =
                    static_cast<double>(lb.entries) / static_cast<double>(read_rows);
                f.bytes_per_row[c] =
                    static_cast<double>(lb.values.data.size()) / static_cast<double>(read_rows);
            }
        }
    }
    int64_t rows = 0;
    for (const Range& r : pieces) rows += r.count;

    batch.num_rows = rows;
    batch.fields.reserve(fields.size());
    batch.columns.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldReader& f = fields[i];
        const std::string what = file->column_name(row_group, f.first_leaf);
        if (auto st = assemble_field(file->plans[f.field], file->schema, f.batches, f.first_leaf,
                                     pool, batch.columns[i],
                                     "field '" + file->schema->fields[f.field].name +
                                         "' (row group " + std::to_string(row_group) + ")");
            !st) {
            return fail(st.error());
        }
        if (batch.columns[i].length != rows) {
            return fail(Error{0, what + ": " + std::to_string(batch.columns[i].length) +
                                     " values for " + std::to_string(rows) + " rows"});
        }
        batch.fields.push_back(f.field);
    }

    // Move the selection on by the rows delivered.
    int64_t left = rows;
    while (left > 0 && range_index < ranges.size()) {
        const int64_t n = std::min(left, ranges[range_index].count - range_done);
        left -= n;
        range_done += n;
        if (range_done == ranges[range_index].count) {
            ++range_index;
            range_done = 0;
        }
    }
    delivered += rows;
    return true;
}

BatchReader::BatchReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BatchReader::~BatchReader() = default;

Result<bool> BatchReader::next(RecordBatch& batch) {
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

Result<std::unique_ptr<BatchReader>> ParquetFile::read_row_group(int row_group,
                                                                 const ReadOptions& options) const {
    if (row_group < 0 || row_group >= num_row_groups()) {
        return Error{0, file().name() + ": no row group " + std::to_string(row_group) +
                            " (the file has " + std::to_string(num_row_groups()) + ")"};
    }
    const Schema& s = schema();
    std::vector<int> wanted = options.fields;
    if (wanted.empty()) {
        for (size_t i = 0; i < s.fields.size(); ++i) {
            if (s.fields[i].type.id != TypeId::Unsupported) wanted.push_back(static_cast<int>(i));
        }
    }
    for (int f : wanted) {
        if (f < 0 || static_cast<size_t>(f) >= s.fields.size()) {
            return Error{0, file().name() + ": no field " + std::to_string(f) +
                                " (the schema has " + std::to_string(s.fields.size()) + ")"};
        }
        if (s.fields[f].type.id == TypeId::Unsupported) {
            return Error{0, file().name() + ": field '" + s.fields[f].name +
                                "' cannot be read: " + s.fields[f].type.unsupported};
        }
    }
    try {
        auto impl = std::make_unique<BatchReader::Impl>();
        impl->keep = shared_from_this();
        impl->file = impl_.get();
        impl->row_group = row_group;
        impl->batch_size = std::clamp<int64_t>(options.batch_size, 1, kMaxBatchSize);
        const int64_t rows = row_group_rows(row_group);
        impl->ranges = selected_ranges(options.rows, rows);
        for (const Range& r : impl->ranges) impl->selected += r.count;
        const int64_t row_limit = options.partial_pages && !impl->ranges.empty()
                                      ? impl->ranges.back().start + impl->ranges.back().count
                                      : -1;
        for (int f : wanted) {
            BatchReader::Impl::FieldReader fr;
            fr.field = f;
            const auto [first, last] = s.field_leaves[f];
            fr.first_leaf = first;
            for (int leaf = first; leaf < last; ++leaf) {
                fr.columns.push_back(std::make_unique<ColumnReader>(
                    *impl_, row_group, leaf, impl->codecs, options.keep_pages, row_limit));
            }
            fr.batches.resize(static_cast<size_t>(last - first));
            fr.entries_per_row.assign(fr.batches.size(), 1.0);
            fr.bytes_per_row.assign(fr.batches.size(), 0.0);
            impl->fields.push_back(std::move(fr));
        }
        return std::make_unique<BatchReader>(std::move(impl));
    } catch (const std::bad_alloc&) {
        return Error{0, file().name() + ": out of memory"};
    }
}

}  // namespace tarnix_parquet::reader
