// The Parquet source's opening and its row reads: windows of 8,192 rows formatted and cached,
// single rows remembered, large groups read on two threads. The whole-table scans for the jobs
// are in parquet_source_scan.cpp.

#include "tarnix_parquet/parquet_source.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>

namespace tarnix_parquet {

using csv_core::Batch;
using csv_core::IoError;
using reader::Codec;
using reader::RowSelection;
using reader::TypeId;

namespace {

// Refusals carry no system error number, so the C interface shows their message as it is.
IoError invalid(std::string message) {
    return IoError{0, std::move(message)};
}
IoError unsupported(std::string message) {
    return IoError{.message = std::move(message), .kind = csv_core::ErrorKind::Unsupported};
}

// A failure of the reader in words for people. The reader's own texts are diagnostics for
// developers, in English; what carries over is the system's error number, a lack of memory,
// or else `otherwise`.
std::string reader_failure(const IoError& error, const char* otherwise) {
    if (error.code != 0) return csv_core::system_error_text(error.code);
    if (error.kind == csv_core::ErrorKind::OutOfMemory) return "mémoire insuffisante";
    return otherwise;
}

// The file's first and last four bytes must both be the mark; a file that begins with it and
// ends otherwise was cut short, its footer lost.
std::optional<IoError> refuse_marks(const reader::RandomAccessFile& raw) {
    char head[4];
    char tail[4];
    if (raw.size() < 12 || !raw.read_at(raw.size() - 4, tail, 4) || !raw.read_at(0, head, 4))
        return invalid("fichier Parquet tronqué");
    if (std::memcmp(tail, "PARE", 4) == 0 || std::memcmp(head, "PARE", 4) == 0)
        return unsupported("fichier Parquet chiffré : non pris en charge");
    if (std::memcmp(head, "PAR1", 4) != 0)
        return invalid("fichier Parquet illisible : pas de marque PAR1 au début");
    if (std::memcmp(tail, "PAR1", 4) != 0)
        return invalid("fichier Parquet tronqué : pas de marque PAR1 à la fin");
    return std::nullopt;
}

const char* refused_codec(Codec codec) {
    switch (codec) {
        case Codec::Lzo:
            return "LZO";
        case Codec::Brotli:
            return "Brotli";
        case Codec::Lz4:
            return "LZ4";
        case Codec::Lz4Raw:
            return "LZ4_RAW";
        default:
            return nullptr;
    }
}

csv_core::ColumnKind kind_of(TypeId id) {
    switch (id) {
        case TypeId::Null:
            return csv_core::kKindEmpty;
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
            return csv_core::kKindInt;
        case TypeId::Float16:
        case TypeId::Float32:
        case TypeId::Float64:
            return csv_core::kKindFloat;
        default:
            return csv_core::kKindText;
    }
}

// Whether a plain-encoded 64-bit statistic has its top bit set: read as unsigned, above the
// signed range.
bool negative_as_i64(const std::optional<std::string>& value) {
    if (!value || value->size() != 8) return false;
    return (static_cast<uint8_t>((*value)[7]) & 0x80) != 0;
}

// Whether some row group's statistics for leaf column `leaf` reach above the signed range.
bool any_above_i64(const reader::FileMetaData& meta, int leaf) {
    bool above = false;
    for (const auto& group : meta.row_groups) {
        if (static_cast<size_t>(leaf) >= group.columns.size()) continue;
        const auto& stats = group.columns[leaf].meta_data.statistics;
        if (stats && (negative_as_i64(stats->max_value) || negative_as_i64(stats->max)))
            above = true;
    }
    return above;
}

// One chunk of `columns` cells a row from the halves read apart: column first[i] is column i of
// `x`, second[i] column i of `y`; row by row, each cell from the side that read it.
csv_core::Result<Chunk> join_halves(const Chunk& x, const Chunk& y, const std::vector<int>& first,
                                    const std::vector<int>& second, size_t columns) {
    if (x.rows() != y.rows())
        return csv_core::IoError{0, "columns of the row group disagree on their row count"};
    std::vector<std::pair<const Chunk*, size_t>> from(columns);
    for (size_t i = 0; i < first.size(); ++i) from[static_cast<size_t>(first[i])] = {&x, i};
    for (size_t i = 0; i < second.size(); ++i) from[static_cast<size_t>(second[i])] = {&y, i};
    Chunk out;
    out.columns = columns;
    out.text.reserve(x.text.size() + y.text.size());
    out.ends.reserve(x.ends.size() + y.ends.size());
    for (size_t r = 0; r < x.rows(); ++r) {
        for (const auto& [chunk, column] : from) {
            const std::string_view cell = chunk->cell(r, column);
            out.text.append(cell);
            if (out.text.size() > std::numeric_limits<uint32_t>::max())
                return unsupported("chunk of more than 4 GB of text");
            out.ends.push_back(static_cast<uint32_t>(out.text.size()));
        }
    }
    return out;
}

}  // namespace

// Remembered rows are copies: a remembered row must not hold its whole window's text alive.
std::shared_ptr<const Chunk> single(const Chunk& chunk, size_t row) {
    auto one = std::make_shared<Chunk>();
    one->columns = chunk.columns;
    const size_t first = row * chunk.columns;
    const uint32_t begin = first == 0 ? 0 : chunk.ends[first - 1];
    for (size_t c = 0; c < chunk.columns; ++c) one->ends.push_back(chunk.ends[first + c] - begin);
    const uint32_t end = chunk.columns == 0 ? begin : chunk.ends[first + chunk.columns - 1];
    one->text.assign(chunk.text, begin, end - begin);
    return one;
}

csv_core::Result<std::unique_ptr<ParquetSource>> ParquetSource::open(const std::string& path) {
    return open_with(path, kDefaultBudget);
}

csv_core::Result<std::unique_ptr<ParquetSource>> ParquetSource::open_with(const std::string& path,
                                                                          uint64_t budget) {
    auto opened = reader::open_file(path);
    if (!opened) return opened.error();
    const auto& raw = opened.value();
    if (std::optional<IoError> refused = refuse_marks(*raw)) return *std::move(refused);
    auto file = reader::ParquetFile::open(raw);
    if (!file) {
        return invalid("fichier Parquet illisible : " +
                       reader_failure(file.error(), "métadonnées du pied de fichier invalides"));
    }

    std::unique_ptr<ParquetSource> source(new ParquetSource());
    source->file_ = file.value();
    source->budget_ = budget;
    const ParquetSource* self = source.get();
    source->groups_ = std::make_unique<GroupColumns>(
        kGroupsKept, [self](int group, int field) { return self->decode_field(group, field); });
    if (std::optional<IoError> refused = source->take_row_groups()) return *std::move(refused);
    source->describe_columns();
    auto measured = source->measure_widths();
    if (!measured) {
        const bool too_much_text = measured.error().kind == csv_core::ErrorKind::Unsupported;
        return invalid(
            "fichier Parquet illisible : " +
            reader_failure(measured.error(), too_much_text
                                                 ? "plus de 4 Go de texte dans les premières lignes"
                                                 : "premières lignes illisibles"));
    }
    return source;
}

std::optional<IoError> ParquetSource::take_row_groups() {
    row_starts_.push_back(0);
    for (const auto& group : file_->metadata().row_groups) {
        // A codec the reader lacks would fail every window: the file is refused at once.
        for (const auto& chunk : group.columns)
            if (const char* name = refused_codec(chunk.meta_data.codec))
                return unsupported(std::string("codec non pris en charge : ") + name);
        row_starts_.push_back(row_starts_.back() +
                              static_cast<uint64_t>(std::max<int64_t>(group.num_rows, 0)));
    }
    return std::nullopt;
}

void ParquetSource::describe_columns() {
    const auto& meta = file_->metadata();
    const auto& schema = file_->schema();
    const size_t count = schema.fields.size();
    uuid_ = std::make_unique<bool[]>(count);
    for (size_t f = 0; f < count; ++f) {
        const auto& field = schema.fields[f];
        const auto [first_leaf, end_leaf] = schema.field_leaves[f];
        const bool has_leaf = first_leaf < end_leaf;
        const bool uuid =
            has_leaf && meta.schema[schema.leaves[first_leaf].schema_index].logical_type.kind ==
                            reader::LogicalType::Kind::Uuid;
        uuid_[f] = uuid;
        csv_core::Column column;
        column.name = field.name;
        column.note = format::describe(field.type, uuid);
        column.kind = kind_of(field.type.id);
        // Unsigned 64-bit values above the signed range would sort wrongly as numbers: such a
        // column is sorted as text, when the statistics show one.
        if (field.type.id == TypeId::UInt64 && has_leaf && any_above_i64(meta, first_leaf))
            column.kind = csv_core::kKindText;
        columns_.push_back(std::move(column));
    }
}

// Column widths come from the first window of the first group with rows (and the names); that
// window is cached, as the grid shows it first.
csv_core::Status ParquetSource::measure_widths() {
    for (size_t g = 0; g + 1 < row_starts_.size(); ++g) {
        const uint64_t rows = row_starts_[g + 1] - row_starts_[g];
        if (rows == 0) continue;
        auto chunk = read(static_cast<int>(g),
                          RowSelection::range(0, static_cast<int64_t>(std::min(rows, kWindowRows))),
                          {}, static_cast<int64_t>(kWindowRows));
        if (!chunk) return chunk.error();
        const Chunk& first = chunk.value();
        for (size_t r = 0; r < first.rows(); ++r)
            for (size_t col = 0; col < columns_.size(); ++col)
                columns_[col].max_len =
                    std::max<uint64_t>(columns_[col].max_len, first.cell(r, col).size());
        cache_.insert({Cache::ChunkKind::Window, g, 0},
                      std::make_shared<const Chunk>(std::move(chunk.value())), budget_);
        break;
    }
    for (auto& column : columns_)
        column.max_len = std::max<uint64_t>(column.max_len, column.name.size());
    return csv_core::Ok{};
}

csv_core::Result<Chunk> ParquetSource::read(int group, RowSelection rows, std::vector<int> fields,
                                            int64_t batch_size) const {
    // Rows of all columns are windows and single rows: neighbouring reads come back to the same
    // pages, so those reads keep them. A column read for the column cache reads each page once.
    const bool keep_pages = fields.empty();
    if (fields.empty()) {
        std::vector<int> first;
        std::vector<int> second;
        if (split_for_two_threads(group, first, second))
            return read_halves(group, rows, std::move(first), std::move(second), batch_size);
    }
    return read_fields(group, std::move(rows), std::move(fields), batch_size, keep_pages);
}

// Unsupported fields stay in the table (their cells empty) so the columns keep their places.
bool ParquetSource::readable(int field) const {
    const auto& fields = file_->schema().fields;
    return field >= 0 && static_cast<size_t>(field) < fields.size() &&
           fields[static_cast<size_t>(field)].type.id != TypeId::Unsupported;
}

csv_core::Result<Chunk> ParquetSource::read_fields(int group, RowSelection rows,
                                                   std::vector<int> fields, int64_t batch_size,
                                                   bool keep_pages) const {
    const size_t columns = fields.empty() ? columns_.size() : fields.size();
    // A field of a shape the reader cannot read shows empty cells; the others are read.
    std::vector<int> wanted;
    for (const int f : fields)
        if (readable(f)) wanted.push_back(f);
    if (!fields.empty() && wanted.empty()) {
        Chunk blank;
        blank.columns = columns;
        blank.ends.assign(static_cast<size_t>(rows.count(file_->row_group_rows(group))) * columns,
                          0);
        return blank;
    }
    reader::ReadOptions options;
    options.keep_pages = keep_pages;
    // Reads that keep pages are windows and single rows: a large page is decompressed only as
    // far as their rows, unless the guess falls short.
    options.partial_pages = keep_pages;
    options.fields = std::move(wanted);
    options.rows = std::move(rows);
    options.batch_size = batch_size;
    const std::span<const bool> uuid = uuid_fields();
    auto batches = file_->read_row_group(group, options);
    if (!batches) return batches.error();
    auto chunk = format::collect(*batches.value(), uuid, fields, columns);
    if (chunk || !options.partial_pages) return chunk;
    options.partial_pages = false;
    batches = file_->read_row_group(group, options);
    if (!batches) return batches.error();
    return format::collect(*batches.value(), uuid, fields, columns);
}

bool ParquetSource::split_for_two_threads(int group, std::vector<int>& first,
                                          std::vector<int>& second) const {
    // Decompressing and decoding a window's pages dominates its read: a group holding more than
    // this many bytes of pages is read by two threads, each taking about half of them.
    constexpr int64_t kSplitBytes = int64_t{4} << 20;
    const auto& meta = file_->metadata();
    const auto& schema = file_->schema();
    if (group < 0 || static_cast<size_t>(group) >= meta.row_groups.size() || columns_.size() < 2)
        return false;
    const auto& chunks = meta.row_groups[static_cast<size_t>(group)].columns;
    std::vector<std::pair<int64_t, int>> sizes;
    int64_t total = 0;
    for (size_t f = 0; f < columns_.size(); ++f) {
        int64_t bytes = 0;
        for (int leaf = schema.field_leaves[f].first; leaf < schema.field_leaves[f].second; ++leaf)
            if (static_cast<size_t>(leaf) < chunks.size())
                bytes += std::clamp<int64_t>(  // as stated by the file: kept within reason
                    chunks[static_cast<size_t>(leaf)].meta_data.total_uncompressed_size, 0,
                    int64_t{1} << 40);
        sizes.emplace_back(bytes, static_cast<int>(f));
        total += bytes;
    }
    if (total < kSplitBytes) return false;
    // Largest first, each to the lighter side.
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    int64_t first_bytes = 0;
    int64_t second_bytes = 0;
    for (const auto& [bytes, f] : sizes) {
        const bool to_first = first_bytes <= second_bytes;
        (to_first ? first : second).push_back(f);
        (to_first ? first_bytes : second_bytes) += bytes;
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    return !second.empty();
}

csv_core::Result<Chunk> ParquetSource::read_halves(int group, const RowSelection& rows,
                                                   std::vector<int> first, std::vector<int> second,
                                                   int64_t batch_size) const {
    std::optional<csv_core::Result<Chunk>> other;
    std::thread helper;
    try {
        helper = std::thread([&] {
            ::pthread_setname_np(::pthread_self(), "parquet-read");
            try {
                other.emplace(read_fields(group, rows, second, batch_size, true));
            } catch (...) {
                // Left empty: reported below.
            }
        });
    } catch (const std::system_error&) {
        // No second thread: one read of everything.
        return read_fields(group, rows, {}, batch_size, true);
    }
    std::optional<csv_core::Result<Chunk>> read_here;
    try {
        read_here.emplace(read_fields(group, rows, first, batch_size, true));
    } catch (...) {
        helper.join();  // never leave the helper running with references into this frame
        throw;
    }
    helper.join();
    auto& mine = *read_here;
    if (!mine) return mine.error();
    if (!other) {
        return IoError{.message = "out of memory", .kind = csv_core::ErrorKind::OutOfMemory};
    }
    if (!*other) return other->error();
    return join_halves(mine.value(), other->value(), first, second, columns_.size());
}

bool ParquetSource::changed_on_disk() const {
    return file_->file().changed();
}

std::optional<csv_core::FileIdentity> ParquetSource::file_identity() const {
    return file_->file().identity();
}

bool ParquetSource::is_uuid(size_t field) const {
    return field < columns_.size() && uuid_[field];
}

std::span<const bool> ParquetSource::uuid_fields() const {
    return {uuid_.get(), columns_.size()};
}

// The last group starting at or before `row` (empty groups share their start with the next).
int ParquetSource::group_of(uint64_t row) const {
    const auto it = std::upper_bound(row_starts_.begin(), row_starts_.end(), row);
    return static_cast<int>(it - row_starts_.begin()) - 1;
}

void ParquetSource::remember_points(
    std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points) const {
    std::lock_guard lock(mutex_);
    // Forgotten all at once when full: cheaper than ages, and jumps come in bursts anyway.
    if (remembered_.size() + points.size() > kRememberedRows) remembered_.clear();
    for (auto& [row, chunk] : points) remembered_[row] = std::move(chunk);
}

std::shared_ptr<const Chunk> ParquetSource::window(int group, uint64_t index) const {
    const Cache::Key key{Cache::ChunkKind::Window, static_cast<uint64_t>(group), index};
    {
        std::lock_guard lock(mutex_);
        if (auto hit = cache_.get(key)) return hit;
    }
    // The copy, when there is one, holds it as one read and one small frame: far cheaper than the
    // pages it was formatted from.
    if (copy_) {
        if (auto copied = copy_->read(group, index)) {
            auto shared = std::make_shared<const Chunk>(std::move(*copied));
            std::lock_guard lock(mutex_);
            cache_.insert(key, shared, budget_);
            return shared;
        }
    }
    const uint64_t group_rows = row_starts_[group + 1] - row_starts_[group];
    const uint64_t offset = index * kWindowRows;
    const uint64_t limit = std::min(kWindowRows, group_rows - offset);
    auto chunk =
        read(group, RowSelection::range(static_cast<int64_t>(offset), static_cast<int64_t>(limit)),
             {}, static_cast<int64_t>(kWindowRows));
    // A window that cannot be read is cached empty (its rows show empty cells): scrolling past
    // it must not read the broken pages again for every repaint.
    std::shared_ptr<const Chunk> shared;
    if (chunk) {
        shared = std::make_shared<const Chunk>(std::move(chunk.value()));
    } else {
        auto empty = std::make_shared<Chunk>();
        empty->columns = columns_.size();
        shared = std::move(empty);
    }
    std::lock_guard lock(mutex_);
    cache_.insert(key, shared, budget_);
    return shared;
}

std::optional<Chunk> ParquetSource::format_window(int group, uint64_t index,
                                                  const std::atomic<bool>& stop) const {
    const uint64_t from = row_starts_[group] + index * kWindowRows;
    const uint64_t to = std::min(row_starts_[group + 1], from + kWindowRows);
    if (from >= to) return std::nullopt;
    // The group's fields are decoded one at a time (then kept for the group's other windows), so
    // that a copy being stopped waits for one field's decoding at most, not a whole group's.
    for (size_t f = 0; f < columns_.size(); ++f) {
        if (stop.load()) return std::nullopt;
        const int field = static_cast<int>(f);
        groups_->get(group, std::span<const int>(&field, 1));
    }
    if (stop.load()) return std::nullopt;
    Chunk chunk;
    chunk.columns = columns_.size();
    chunk.ends.reserve((to - from) * chunk.columns);
    bool too_long = false;
    Batch batch;
    visit_decoded(group, from, to, std::nullopt, nullptr, batch, [&](const Batch& b) {
        const uint64_t base = chunk.text.size();
        if (base + b.text.size() > std::numeric_limits<uint32_t>::max()) {
            too_long = true;
            return true;
        }
        chunk.text.append(reinterpret_cast<const char*>(b.text.data()), b.text.size());
        const size_t first = chunk.ends.size();
        chunk.ends.resize(first + b.ends.size());
        for (size_t i = 0; i < b.ends.size(); ++i)
            chunk.ends[first + i] = static_cast<uint32_t>(base + b.ends[i]);
        return false;
    });
    if (too_long || chunk.rows() != to - from) return std::nullopt;
    return chunk;
}

bool ParquetSource::windows_slow(uint64_t page_bytes) const {
    const auto& groups = file_->metadata().row_groups;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t leaf = 0; leaf < groups[g].columns.size(); ++leaf) {
            const auto bytes = static_cast<uint64_t>(
                std::max<int64_t>(groups[g].columns[leaf].meta_data.total_uncompressed_size, 0));
            const reader::OffsetIndex* index =
                file_->offset_index(static_cast<int>(g), static_cast<int>(leaf));
            const uint64_t pages =
                index && !index->page_locations.empty() ? index->page_locations.size() : 1;
            if (bytes / pages > page_bytes) return true;
        }
    }
    return false;
}

uint64_t ParquetSource::uncompressed_bytes() const {
    uint64_t total = 0;
    for (const auto& group : file_->metadata().row_groups)
        for (const auto& chunk : group.columns)
            total += static_cast<uint64_t>(
                std::clamp<int64_t>(chunk.meta_data.total_uncompressed_size, 0, int64_t{1} << 40));
    return total;
}

void ParquetSource::copy_windows(std::unique_ptr<ScratchFile> file) {
    if (copy_ || !file) return;
    std::vector<uint64_t> windows;
    for (size_t g = 0; g + 1 < row_starts_.size(); ++g)
        windows.push_back((row_starts_[g + 1] - row_starts_[g] + kWindowRows - 1) / kWindowRows);
    copy_ = std::make_unique<WindowCopy>(
        std::move(file), std::move(windows), columns_.size(),
        [this](int group, uint64_t index, const std::atomic<bool>& stop) {
            return format_window(group, index, stop);
        },
        [this] { return scans_.load() > 0; },
        // The decoded groups served the copy; no reader may need them again for long.
        [this] { groups_->clear(); });
}

namespace {

// Appends row `row` of `chunk` as `id`; a row the chunk lacks (an unreadable part) is appended
// as empty cells.
void push_row(const Chunk* chunk, size_t row, uint64_t id, Batch& batch) {
    if (chunk && row < chunk->rows()) {
        chunk->push_to(row, id, batch);
        return;
    }
    batch.begin_row(id);
    for (size_t c = 0; c < batch.columns; ++c) batch.push_cell({});
}

// The selection of the sorted, distinct `offsets` in a group of `group_rows` rows: skip and
// select runs, neighbouring offsets in one run.
std::vector<int64_t> runs_of(const std::vector<uint64_t>& offsets, uint64_t group_rows) {
    std::vector<int64_t> runs;
    uint64_t at = 0;
    for (size_t i = 0; i < offsets.size();) {
        size_t j = i;
        while (j + 1 < offsets.size() && offsets[j + 1] == offsets[j] + 1) ++j;
        runs.push_back(static_cast<int64_t>(offsets[i] - at));
        runs.push_back(static_cast<int64_t>(offsets[j] - offsets[i] + 1));
        at = offsets[j] + 1;
        i = j + 1;
    }
    runs.push_back(static_cast<int64_t>(group_rows - at));
    return runs;
}

}  // namespace

void ParquetSource::rows(uint64_t start, uint64_t end, Batch& batch) const {
    batch.reset(columns_.size());
    end = std::min(end, row_starts_.back());
    if (start >= end) return;
    // More than a few rows is scrolling: whole windows are read, which the next reads share.
    // A few rows (a jump to a row) are read alone and remembered one by one.
    if (end - start > 16) {
        rows_by_window(start, end, batch);
    } else {
        few_rows(start, end, batch);
    }
}

void ParquetSource::rows_by_window(uint64_t start, uint64_t end, Batch& batch) const {
    uint64_t row = start;
    while (row < end) {
        const int g = group_of(row);
        const uint64_t index = (row - row_starts_[g]) / kWindowRows;
        const uint64_t window_start = row_starts_[g] + index * kWindowRows;
        const auto chunk = window(g, index);
        const uint64_t window_end =
            std::min({end, row_starts_[g + 1], row_starts_[g] + (index + 1) * kWindowRows});
        for (; row < window_end; ++row) {
            push_row(chunk.get(), static_cast<size_t>(row - window_start), row, batch);
        }
    }
}

void ParquetSource::few_rows(uint64_t start, uint64_t end, Batch& batch) const {
    uint64_t row = start;
    while (row < end) {
        const int g = group_of(row);
        const uint64_t run_end = std::min(end, row_starts_[g + 1]);
        if (!push_known_rows(g, row, run_end, batch)) read_rows(g, row, run_end, batch);
        row = run_end;
    }
}

bool ParquetSource::push_known_rows(int g, uint64_t from, uint64_t to, Batch& batch) const {
    std::vector<std::shared_ptr<const Chunk>> known;
    {
        std::lock_guard lock(mutex_);
        const uint64_t index = (from - row_starts_[g]) / kWindowRows;
        const uint64_t window_start = row_starts_[g] + index * kWindowRows;
        // A cached window covering the whole run, or else remembered rows for all of it.
        std::shared_ptr<const Chunk> cached;
        if ((to - 1 - row_starts_[g]) / kWindowRows == index)
            cached = cache_.get({Cache::ChunkKind::Window, static_cast<uint64_t>(g), index});
        if (cached) {
            for (uint64_t r = from; r < to; ++r)
                push_row(cached.get(), static_cast<size_t>(r - window_start), r, batch);
            return true;
        }
        for (uint64_t r = from; r < to; ++r) {
            const auto it = remembered_.find(r);
            if (it == remembered_.end()) break;
            known.push_back(it->second);
        }
    }
    if (known.size() != to - from) return false;
    for (uint64_t r = from; r < to; ++r) push_row(known[r - from].get(), 0, r, batch);
    return true;
}

void ParquetSource::read_rows(int g, uint64_t from, uint64_t to, Batch& batch) const {
    auto chunk = read(g,
                      RowSelection::range(static_cast<int64_t>(from - row_starts_[g]),
                                          static_cast<int64_t>(to - from)),
                      {}, static_cast<int64_t>(kWindowRows));
    std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points;
    for (uint64_t r = from; r < to; ++r) {
        const size_t at = static_cast<size_t>(r - from);
        if (chunk && at < chunk.value().rows()) {
            push_row(&chunk.value(), at, r, batch);
            points.emplace_back(r, single(chunk.value(), at));
        } else {
            push_row(nullptr, 0, r, batch);
        }
    }
    if (!points.empty()) remember_points(std::move(points));
}

void ParquetSource::rows_at(std::span<const uint64_t> row_ids, Batch& batch) const {
    batch.reset(columns_.size());
    std::vector<std::shared_ptr<const Chunk>> found(row_ids.size());
    std::vector<size_t> found_row(row_ids.size(), 0);
    const auto missing = find_known_rows(row_ids, found, found_row);
    std::map<uint64_t, std::shared_ptr<const Chunk>> fetched;
    for (const auto& [g, offsets] : missing) fetch_rows(g, offsets, fetched);
    for (size_t i = 0; i < row_ids.size(); ++i) {
        if (found[i]) {
            found[i]->push_to(found_row[i], row_ids[i], batch);
        } else if (const auto it = fetched.find(row_ids[i]); it != fetched.end()) {
            it->second->push_to(0, row_ids[i], batch);
        }
    }
}

std::map<int, std::vector<uint64_t>> ParquetSource::find_known_rows(
    std::span<const uint64_t> row_ids, std::vector<std::shared_ptr<const Chunk>>& found,
    std::vector<size_t>& found_row) const {
    const uint64_t total = row_starts_.back();
    std::map<int, std::vector<uint64_t>> missing;
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < row_ids.size(); ++i) {
        const uint64_t r = row_ids[i];
        if (r >= total) continue;
        if (const auto it = remembered_.find(r); it != remembered_.end()) {
            found[i] = it->second;
            continue;
        }
        const int g = group_of(r);
        const uint64_t offset = r - row_starts_[g];
        const auto index = offset / kWindowRows;
        if (auto hit = cache_.get({Cache::ChunkKind::Window, static_cast<uint64_t>(g), index});
            hit && offset - index * kWindowRows < hit->rows()) {
            found[i] = hit;
            found_row[i] = offset - index * kWindowRows;
            continue;
        }
        missing[g].push_back(offset);
    }
    return missing;
}

void ParquetSource::fetch_rows(int g, std::vector<uint64_t> offsets,
                               std::map<uint64_t, std::shared_ptr<const Chunk>>& fetched) const {
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // One read of the group for all of them.
    auto chunk =
        read(g, RowSelection::from_runs(runs_of(offsets, row_starts_[g + 1] - row_starts_[g])), {},
             static_cast<int64_t>(kWindowRows));
    if (!chunk || chunk.value().rows() != offsets.size()) return;
    std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points;
    for (size_t k = 0; k < offsets.size(); ++k) {
        auto one = single(chunk.value(), k);
        fetched[row_starts_[g] + offsets[k]] = one;
        points.emplace_back(row_starts_[g] + offsets[k], std::move(one));
    }
    remember_points(std::move(points));
}

}  // namespace tarnix_parquet
