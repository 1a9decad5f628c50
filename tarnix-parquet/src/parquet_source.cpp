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

bool negative_as_i64(const std::optional<std::string>& v) {
    if (!v || v->size() != 8) return false;
    return (static_cast<uint8_t>((*v)[7]) & 0x80) != 0;
}

}  // namespace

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
    const auto& meta = source->file_->metadata();
    const auto& schema = source->file_->schema();
    source->row_starts_.push_back(0);
    for (const auto& group : meta.row_groups) {
        for (const auto& chunk : group.columns)
            if (const char* name = refused_codec(chunk.meta_data.codec))
                return unsupported(std::string("codec non pris en charge : ") + name);
        source->row_starts_.push_back(source->row_starts_.back() +
                                      static_cast<uint64_t>(std::max<int64_t>(group.num_rows, 0)));
    }
    const size_t n = schema.fields.size();
    source->uuid_flags_ = std::make_unique<bool[]>(n);
    for (size_t f = 0; f < n; ++f) {
        const auto& field = schema.fields[f];
        const int first_leaf = schema.field_leaves[f].first;
        bool uuid = false;
        if (first_leaf < schema.field_leaves[f].second) {
            const int element = schema.leaves[first_leaf].schema_index;
            uuid = meta.schema[element].logical_type.kind == reader::LogicalType::Kind::Uuid;
        }
        source->uuid_.push_back(uuid);
        source->uuid_flags_[f] = uuid;
        csv_core::Column column;
        column.name = field.name;
        column.note = format::describe(field.type, uuid);
        column.kind = kind_of(field.type.id);
        if (field.type.id == TypeId::UInt64 && first_leaf < schema.field_leaves[f].second) {
            for (const auto& group : meta.row_groups) {
                if (static_cast<size_t>(first_leaf) >= group.columns.size()) continue;
                const auto& stats = group.columns[first_leaf].meta_data.statistics;
                if (stats && (negative_as_i64(stats->max_value) || negative_as_i64(stats->max)))
                    column.kind = csv_core::kKindText;
            }
        }
        source->columns_.push_back(std::move(column));
    }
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

csv_core::Status ParquetSource::measure_widths() {
    for (size_t g = 0; g + 1 < row_starts_.size(); ++g) {
        const uint64_t rows = row_starts_[g + 1] - row_starts_[g];
        if (rows == 0) continue;
        auto chunk = read(static_cast<int>(g),
                          RowSelection::range(0, static_cast<int64_t>(std::min(rows, kWindowRows))),
                          {}, static_cast<int64_t>(kWindowRows));
        if (!chunk) return chunk.error();
        const Chunk& c = chunk.value();
        for (size_t r = 0; r < c.rows(); ++r)
            for (size_t col = 0; col < columns_.size(); ++col)
                columns_[col].max_len =
                    std::max<uint64_t>(columns_[col].max_len, c.cell(r, col).size());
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
    const std::span<const bool> uuid(uuid_flags_.get(), uuid_.size());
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
    int64_t a = 0;
    int64_t b = 0;
    for (const auto& [bytes, f] : sizes) {
        (a <= b ? first : second).push_back(f);
        (a <= b ? a : b) += bytes;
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
    const Chunk& x = mine.value();
    const Chunk& y = other->value();
    if (x.rows() != y.rows())
        return csv_core::IoError{0, "columns of the row group disagree on their row count"};
    // Row by row, each column's cell from the side that read it.
    std::vector<std::pair<const Chunk*, size_t>> from(columns_.size());
    for (size_t i = 0; i < first.size(); ++i) from[static_cast<size_t>(first[i])] = {&x, i};
    for (size_t i = 0; i < second.size(); ++i) from[static_cast<size_t>(second[i])] = {&y, i};
    Chunk out;
    out.columns = columns_.size();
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

bool ParquetSource::changed_on_disk() const {
    return file_->file().changed();
}

std::optional<csv_core::FileIdentity> ParquetSource::file_identity() const {
    return file_->file().identity();
}

int ParquetSource::group_of(uint64_t row) const {
    const auto it = std::upper_bound(row_starts_.begin(), row_starts_.end(), row);
    return static_cast<int>(it - row_starts_.begin()) - 1;
}

void ParquetSource::remember_points(
    std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points) const {
    std::lock_guard lock(mutex_);
    if (remembered_.size() + points.size() > kRememberedRows) remembered_.clear();
    for (auto& [row, chunk] : points) remembered_[row] = std::move(chunk);
}

std::shared_ptr<const Chunk> ParquetSource::window(int group, uint64_t index) const {
    const Cache::Key key{Cache::ChunkKind::Window, static_cast<uint64_t>(group), index};
    {
        std::lock_guard lock(mutex_);
        if (auto hit = cache_.get(key)) return hit;
    }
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

void ParquetSource::rows(uint64_t start, uint64_t end, Batch& batch) const {
    batch.reset(columns_.size());
    end = std::min(end, row_starts_.back());
    if (start >= end) return;
    // Rows a chunk lacks (an unreadable part) are appended as empty cells.
    auto push = [&](const Chunk* chunk, size_t row, uint64_t id) {
        if (chunk && row < chunk->rows()) {
            chunk->push_to(row, id, batch);
        } else {
            batch.begin_row(id);
            for (size_t c = 0; c < batch.columns; ++c) batch.push_cell({});
        }
    };
    if (end - start > 16) {
        uint64_t row = start;
        while (row < end) {
            const int g = group_of(row);
            const uint64_t offset = row - row_starts_[g];
            const uint64_t index = offset / kWindowRows;
            const auto chunk = window(g, index);
            const uint64_t window_end =
                std::min({end, row_starts_[g + 1], row_starts_[g] + (index + 1) * kWindowRows});
            for (; row < window_end; ++row)
                push(chunk.get(), static_cast<size_t>(row - row_starts_[g] - index * kWindowRows),
                     row);
        }
        return;
    }
    uint64_t row = start;
    while (row < end) {
        const int g = group_of(row);
        const uint64_t run_end = std::min(end, row_starts_[g + 1]);
        const uint64_t first = row - row_starts_[g];
        // A cached window covering the whole run, or remembered rows for all of it.
        std::shared_ptr<const Chunk> cached;
        std::vector<std::shared_ptr<const Chunk>> known;
        {
            std::lock_guard lock(mutex_);
            const uint64_t index = first / kWindowRows;
            if ((run_end - 1 - row_starts_[g]) / kWindowRows == index)
                cached = cache_.get({Cache::ChunkKind::Window, static_cast<uint64_t>(g), index});
            if (!cached) {
                for (uint64_t r = row; r < run_end; ++r) {
                    const auto it = remembered_.find(r);
                    if (it == remembered_.end()) break;
                    known.push_back(it->second);
                }
            }
            if (cached) {
                for (uint64_t r = row; r < run_end; ++r)
                    push(cached.get(),
                         static_cast<size_t>(r - row_starts_[g] - index * kWindowRows), r);
            }
        }
        if (cached) {
            row = run_end;
            continue;
        }
        if (known.size() == run_end - row) {
            for (uint64_t r = row; r < run_end; ++r) push(known[r - row].get(), 0, r);
            row = run_end;
            continue;
        }
        auto chunk = read(
            g,
            RowSelection::range(static_cast<int64_t>(first), static_cast<int64_t>(run_end - row)),
            {}, static_cast<int64_t>(kWindowRows));
        std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points;
        for (uint64_t r = row; r < run_end; ++r) {
            const size_t at = static_cast<size_t>(r - row);
            if (chunk && at < chunk.value().rows()) {
                push(&chunk.value(), at, r);
                points.emplace_back(r, single(chunk.value(), at));
            } else {
                push(nullptr, 0, r);
            }
        }
        if (!points.empty()) remember_points(std::move(points));
        row = run_end;
    }
}

void ParquetSource::rows_at(std::span<const uint64_t> row_ids, Batch& batch) const {
    batch.reset(columns_.size());
    const uint64_t total = row_starts_.back();
    std::vector<std::shared_ptr<const Chunk>> found(row_ids.size());
    std::vector<size_t> found_row(row_ids.size(), 0);
    std::map<int, std::vector<uint64_t>> missing;  // by row group: offsets in the group
    {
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
    }
    std::map<uint64_t, std::shared_ptr<const Chunk>> fetched;
    for (auto& [g, offsets] : missing) {
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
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
        runs.push_back(static_cast<int64_t>(row_starts_[g + 1] - row_starts_[g] - at));
        auto chunk = read(g, RowSelection::from_runs(std::move(runs)), {},
                          static_cast<int64_t>(kWindowRows));
        if (!chunk || chunk.value().rows() != offsets.size()) continue;
        std::vector<std::pair<uint64_t, std::shared_ptr<const Chunk>>> points;
        for (size_t k = 0; k < offsets.size(); ++k) {
            auto one = single(chunk.value(), k);
            fetched[row_starts_[g] + offsets[k]] = one;
            points.emplace_back(row_starts_[g] + offsets[k], std::move(one));
        }
        remember_points(std::move(points));
    }
    for (size_t i = 0; i < row_ids.size(); ++i) {
        if (found[i]) {
            found[i]->push_to(found_row[i], row_ids[i], batch);
        } else if (const auto it = fetched.find(row_ids[i]); it != fetched.end()) {
            it->second->push_to(0, row_ids[i], batch);
        }
    }
}

namespace {

// Counts a job's scan for as long as it runs.
class ScanCount {
  public:
    explicit ScanCount(std::atomic<int>& count) : count_(count) { ++count_; }
    ~ScanCount() { --count_; }
    ScanCount(const ScanCount&) = delete;
    ScanCount& operator=(const ScanCount&) = delete;

  private:
    std::atomic<int>& count_;
};

// The bytes the text of a field of type `id` is made of (lowercase, as a search folds it), when
// its text is numbers or dates; null for text of any kind.
const char* alphabet_of(TypeId id) {
    switch (id) {
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
        case TypeId::Date32:
            return "-0123456789";
        case TypeId::Decimal128:
        case TypeId::Decimal256:
            return "-.0123456789";
        case TypeId::Float16:
        case TypeId::Float32:
        case TypeId::Float64:
            // With "NaN", "inf" and "-inf".
            return "-.0123456789afin";
        default:
            return nullptr;
    }
}

}  // namespace

void ParquetSource::scan_for(uint64_t start, uint64_t end, csv_core::AlphabetNeed need,
                             const csv_core::Prefilter* prefilter, csv_core::Visit visit) const {
    const ScanCount counted(scans_);
    const auto& fields = file_->schema().fields;
    std::vector<bool> skip(columns_.size(), false);
    bool any = false;
    for (size_t f = 0; f < columns_.size() && f < fields.size(); ++f) {
        const char* alphabet = alphabet_of(fields[f].type.id);
        if (alphabet && !(f < uuid_.size() && uuid_[f]) && !need(alphabet)) any = skip[f] = true;
    }
    scan_groups(start, end, std::nullopt, prefilter, visit, any ? &skip : nullptr);
}

void ParquetSource::scan(uint64_t start, uint64_t end, std::optional<size_t> column,
                         const csv_core::Prefilter* prefilter, csv_core::Visit visit) const {
    const ScanCount counted(scans_);
    scan_groups(start, end, column, prefilter, visit, nullptr);
}

void ParquetSource::scan_groups(uint64_t start, uint64_t end, std::optional<size_t> column,
                                const csv_core::Prefilter* prefilter, csv_core::Visit visit,
                                const std::vector<bool>* skip) const {
    end = std::min(end, row_starts_.back());
    if (start >= end) return;
    Batch batch;
    for (int g = group_of(start);
         g + 1 < static_cast<int>(row_starts_.size()) && row_starts_[g] < end; ++g) {
        const uint64_t from = std::max(start, row_starts_[g]);
        const uint64_t to = std::min(end, row_starts_[g + 1]);
        if (from >= to) continue;
        // Sampling (a few rows of one column, group after group) goes through the decoded
        // groups too: the group's column is decoded once and only the asked rows formatted, and the
        // pass that follows the sampling finds the last groups still decoded.
        if (visit_decoded(g, from, to, column, prefilter, batch, visit, skip)) return;
    }
}

namespace {

// Whether every value of a column of type `id` reads back from its text as exactly the double it
// converts to. Not so for 32-bit and 16-bit floats: their text is the shortest one for their own
// width, which reads as a different double; nor for decimals, written against their scale.
bool numbers_as_text(TypeId id) {
    switch (id) {
        case TypeId::Int8:
        case TypeId::Int16:
        case TypeId::Int32:
        case TypeId::Int64:
        case TypeId::UInt8:
        case TypeId::UInt16:
        case TypeId::UInt32:
        case TypeId::UInt64:
        case TypeId::Float64:
            return true;
        default:
            return false;
    }
}

template <class T>
void visit_values(const reader::Array& array, int64_t from, int64_t to, uint64_t first_row,
                  csv_core::NumberVisit& visit) {
    const T* values = array.data<T>();
    for (int64_t i = from; i < to; ++i) {
        const auto row = first_row + static_cast<uint64_t>(i - from);
        if (!array.is_valid(i)) {
            visit(row, nullptr);
            continue;
        }
        const auto value = static_cast<double>(values[i]);
        visit(row, &value);
    }
}

// Visits entries [from, to) of `array`, a column of integers or doubles, as rows from first_row.
void visit_numbers(const reader::Array& array, int64_t from, int64_t to, uint64_t first_row,
                   csv_core::NumberVisit& visit) {
    switch (array.type->id) {
        case TypeId::Int8:
            return visit_values<int8_t>(array, from, to, first_row, visit);
        case TypeId::Int16:
            return visit_values<int16_t>(array, from, to, first_row, visit);
        case TypeId::Int32:
            return visit_values<int32_t>(array, from, to, first_row, visit);
        case TypeId::Int64:
            return visit_values<int64_t>(array, from, to, first_row, visit);
        case TypeId::UInt8:
            return visit_values<uint8_t>(array, from, to, first_row, visit);
        case TypeId::UInt16:
            return visit_values<uint16_t>(array, from, to, first_row, visit);
        case TypeId::UInt32:
            return visit_values<uint32_t>(array, from, to, first_row, visit);
        case TypeId::UInt64:
            return visit_values<uint64_t>(array, from, to, first_row, visit);
        case TypeId::Float64:
            return visit_values<double>(array, from, to, first_row, visit);
        default:  // not offered: see numbers_as_text
            for (int64_t i = from; i < to; ++i)
                visit(first_row + static_cast<uint64_t>(i - from), nullptr);
    }
}

}  // namespace

bool ParquetSource::scan_numbers(uint64_t start, uint64_t end, size_t column,
                                 csv_core::NumberVisit visit) const {
    const ScanCount counted(scans_);
    const auto& fields = file_->schema().fields;
    if (column >= fields.size() || !numbers_as_text(fields[column].type.id)) return false;
    end = std::min(end, row_starts_.back());
    const std::vector<int> wanted{static_cast<int>(column)};
    for (uint64_t row = start; row < end;) {
        const int g = group_of(row);
        const uint64_t first = row_starts_[g];
        const uint64_t to = std::min(end, row_starts_[g + 1]);
        const auto decoded = groups_->get(g, wanted);
        const GroupColumns::Field& field = *decoded[0];
        while (row < to) {
            const uint64_t local = row - first;
            if (local >= field.end()) {  // rows the reader could not read: empty, as in scan
                for (; row < to; ++row) visit(row, nullptr);
                break;
            }
            const size_t b = field.batch_of(local);
            const uint64_t batch_end = std::min(to, first + field.starts[b + 1]);
            const auto base = static_cast<int64_t>(field.starts[b]);
            visit_numbers(field.batches[b].columns[0], static_cast<int64_t>(local) - base,
                          static_cast<int64_t>(batch_end - first) - base, row, visit);
            row = batch_end;
        }
    }
    return true;
}

GroupColumns::FieldPtr ParquetSource::decode_field(int group, int field) const {
    auto out = std::make_shared<GroupColumns::Field>();
    if (!readable(field)) return out;
    reader::ReadOptions options;
    options.fields = {field};
    // As few batches as the reader allows: each is one more boundary for the slices to cross.
    options.batch_size = std::max<int64_t>(file_->row_group_rows(group), 1);
    auto batches = file_->read_row_group(group, options);
    if (!batches) return out;
    while (true) {
        reader::RecordBatch records;
        auto more = batches.value()->next(records);
        // A batch that fails to decode ends the field: the rows after it read as empty.
        if (!more || !more.value() || records.columns.size() != 1) break;
        out->starts.push_back(out->end() + static_cast<uint64_t>(records.num_rows));
        out->batches.push_back(std::move(records));
    }
    return out;
}

bool ParquetSource::visit_decoded(int g, uint64_t from, uint64_t to, std::optional<size_t> column,
                                  const csv_core::Prefilter* prefilter, Batch& batch,
                                  csv_core::Visit visit, const std::vector<bool>* skip) const {
    constexpr uint64_t kBlockRows = 32768;
    std::vector<int> fields;
    if (column) {
        fields.push_back(static_cast<int>(*column));
    } else {
        for (size_t f = 0; f < columns_.size(); ++f) fields.push_back(static_cast<int>(f));
    }
    // Skipped fields are neither decoded nor written: their cells stay empty.
    std::vector<int> wanted;
    for (const int f : fields)
        if (!skip || !(*skip)[static_cast<size_t>(f)]) wanted.push_back(f);
    const auto got = groups_->get(g, wanted);
    std::vector<GroupColumns::FieldPtr> decoded(fields.size());
    for (size_t i = 0, k = 0; i < fields.size(); ++i)
        if (!skip || !(*skip)[static_cast<size_t>(fields[i])]) decoded[i] = got[k++];
    const uint64_t first = row_starts_[g];
    std::vector<std::optional<format::Cells>> cells(fields.size());
    std::vector<uint64_t> base(fields.size(), 0);
    std::string text;
    for (uint64_t row = from; row < to;) {
        // A block ends where any field's batch does, so one writer per field serves all of it.
        uint64_t block_end = std::min(to, row + kBlockRows);
        const uint64_t local = row - first;
        for (size_t i = 0; i < fields.size(); ++i) {
            cells[i].reset();
            if (!decoded[i]) continue;
            const GroupColumns::Field& field = *decoded[i];
            if (local >= field.end()) continue;
            const size_t b = field.batch_of(local);
            const auto f = static_cast<size_t>(fields[i]);
            cells[i].emplace(field.batches[b].columns[0], f < uuid_.size() && uuid_[f]);
            base[i] = field.starts[b];
            block_end = std::min(block_end, first + field.starts[b + 1]);
        }
        // Cells are written straight into one text; a row the prefilter rules out (it cannot
        // hold what the job looks for) is taken back at once, as the CSV scan never parses it.
        batch.reset(fields.size());
        text.clear();
        for (uint64_t r = row; r < block_end; ++r) {
            const size_t row_text = text.size();
            const size_t row_ends = batch.ends.size();
            for (size_t i = 0; i < fields.size(); ++i) {
                if (cells[i]) cells[i]->write(static_cast<int64_t>(r - first - base[i]), text);
                batch.ends.push_back(text.size());
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + row_text;
            if (prefilter &&
                (*prefilter)(csv_core::RawChunk{{bytes, text.size() - row_text}, false})) {
                text.resize(row_text);
                batch.ends.resize(row_ends);
                continue;
            }
            batch.begin_row(r);
        }
        batch.text.assign(text.begin(), text.end());
        if (batch.row_count() > 0 && visit(batch)) return true;
        row = block_end;
    }
    return false;
}

}  // namespace tarnix_parquet
