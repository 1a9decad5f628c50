#include "tarnix_parquet/reader/parquet_file.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "decode_meta.hpp"
#include "file_impl.hpp"

namespace tarnix_parquet::reader {

namespace {

constexpr uint8_t kMagic[4] = {'P', 'A', 'R', '1'};
constexpr uint8_t kEncryptedMagic[4] = {'P', 'A', 'R', 'E'};

// Reads the page indexes in one go when they sit together (as writers put them, before the
// footer); this bounds the single read.
constexpr uint64_t kMaxIndexSpan = 256u << 20;

std::string join_path(const std::vector<std::string>& path) {
    std::string s;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i > 0) s += '.';
        s += path[i];
    }
    return s;
}

struct IndexRange {
    int row_group;
    int leaf;
    bool is_offset_index;
    uint64_t offset;
    uint64_t length;
};

// The offset index must describe pages in order inside the file, starting at row 0 and with
// increasing first rows inside the row group.
bool offset_index_usable(const OffsetIndex& oi, int64_t rows, uint64_t file_size,
                         std::string& why) {
    int64_t prev_row = -1;
    int64_t prev_offset = -1;
    for (size_t i = 0; i < oi.page_locations.size(); ++i) {
        const PageLocation& p = oi.page_locations[i];
        if (i == 0 && p.first_row_index != 0) {
            why = "the first page starts at row " + std::to_string(p.first_row_index);
            return false;
        }
        if (p.first_row_index <= prev_row || p.first_row_index >= std::max<int64_t>(rows, 1)) {
            why =
                "page " + std::to_string(i) + " starts at row " + std::to_string(p.first_row_index);
            return false;
        }
        if (p.offset <= prev_offset || p.offset < 0 || p.compressed_page_size <= 0 ||
            static_cast<uint64_t>(p.offset) > file_size ||
            static_cast<uint64_t>(p.compressed_page_size) >
                file_size - static_cast<uint64_t>(p.offset)) {
            why = "page " + std::to_string(i) + " lies outside the file";
            return false;
        }
        prev_row = p.first_row_index;
        prev_offset = p.offset;
    }
    return true;
}

void load_page_indexes(ParquetFile::Impl& impl) {
    const uint64_t file_size = impl.file->size();
    std::vector<IndexRange> ranges;
    for (size_t g = 0; g < impl.metadata.row_groups.size(); ++g) {
        const RowGroup& rg = impl.metadata.row_groups[g];
        for (size_t c = 0; c < rg.columns.size(); ++c) {
            const ColumnChunk& cc = rg.columns[c];
            auto add = [&](const std::optional<int64_t>& off, const std::optional<int32_t>& len,
                           bool is_offset) {
                if (!off || !len) return;
                if (*off < 0 || *len <= 0 || static_cast<uint64_t>(*off) > file_size ||
                    static_cast<uint64_t>(*len) > file_size - static_cast<uint64_t>(*off)) {
                    impl.warnings.push_back(
                        impl.column_name(static_cast<int>(g), static_cast<int>(c)) +
                        ": page index outside the file, ignored");
                    return;
                }
                ranges.push_back({static_cast<int>(g), static_cast<int>(c), is_offset,
                                  static_cast<uint64_t>(*off), static_cast<uint64_t>(*len)});
            };
            add(cc.offset_index_offset, cc.offset_index_length, true);
            add(cc.column_index_offset, cc.column_index_length, false);
        }
    }
    if (ranges.empty()) return;
    uint64_t lo = UINT64_MAX, hi = 0;
    for (const IndexRange& r : ranges) {
        lo = std::min(lo, r.offset);
        hi = std::max(hi, r.offset + r.length);
    }
    std::vector<uint8_t> span;
    const bool one_read = hi - lo <= kMaxIndexSpan;
    if (one_read) {
        span.resize(hi - lo);
        auto st = impl.file->read_at(lo, span.data(), span.size());
        if (!st) {
            impl.warnings.push_back("page indexes unreadable: " + st.error().message);
            return;
        }
    }
    std::vector<uint8_t> single;
    for (const IndexRange& r : ranges) {
        std::span<const uint8_t> bytes;
        if (one_read) {
            bytes = std::span<const uint8_t>(span.data() + (r.offset - lo), r.length);
        } else {
            single.resize(r.length);
            auto st = impl.file->read_at(r.offset, single.data(), single.size());
            if (!st) {
                impl.warnings.push_back(impl.column_name(r.row_group, r.leaf) +
                                        ": page index unreadable: " + st.error().message);
                continue;
            }
            bytes = single;
        }
        ChunkPageIndex& slot = impl.page_index[r.row_group][r.leaf];
        if (r.is_offset_index) {
            auto oi = decode_offset_index(bytes);
            std::string why;
            if (!oi) {
                why = oi.error().message;
            } else if (!offset_index_usable(oi.value(),
                                            impl.metadata.row_groups[r.row_group].num_rows,
                                            impl.file->size(), why)) {
                why = "offset index: " + why;
            } else {
                slot.offset_index = std::move(oi).value();
                continue;
            }
            impl.warnings.push_back(impl.column_name(r.row_group, r.leaf) + ": " + why +
                                    "; pages are found by reading their headers");
        } else {
            auto ci = decode_column_index(bytes);
            if (!ci) {
                impl.warnings.push_back(impl.column_name(r.row_group, r.leaf) + ": " +
                                        ci.error().message + "; column index ignored");
                continue;
            }
            slot.column_index = std::move(ci).value();
        }
    }
}

}  // namespace

std::string ParquetFile::Impl::column_name(int row_group, int leaf) const {
    std::string name = "column '";
    if (leaf >= 0 && static_cast<size_t>(leaf) < schema->leaves.size()) {
        name += join_path(schema->leaves[leaf].path);
    } else {
        name += "#" + std::to_string(leaf);
    }
    name += "'";
    if (row_group >= 0) name += " (row group " + std::to_string(row_group) + ")";
    return name;
}

Result<std::shared_ptr<const ParquetFile>> ParquetFile::open(const std::string& path,
                                                             const OpenOptions& options) {
    auto file = open_file(path);
    if (!file) return file.error();
    return open(std::move(file).value(), options);
}

namespace {

Result<std::shared_ptr<const ParquetFile>> open_file_impl(
    std::shared_ptr<const RandomAccessFile> file, const OpenOptions& options);

}  // namespace

Result<std::shared_ptr<const ParquetFile>> ParquetFile::open(
    std::shared_ptr<const RandomAccessFile> file, const OpenOptions& options) {
    const std::string name = file->name();
    try {
        return open_file_impl(std::move(file), options);
    } catch (const std::bad_alloc&) {
        return Error{.message = name + ": out of memory while reading the metadata",
                     .kind = csv_core::ErrorKind::OutOfMemory};
    }
}

namespace {

Result<std::shared_ptr<const ParquetFile>> open_file_impl(
    std::shared_ptr<const RandomAccessFile> file, const OpenOptions& options) {
    const std::string& name = file->name();
    const uint64_t size = file->size();
    if (size < 12) {
        return Error{0, name + ": not a Parquet file (" + std::to_string(size) +
                            " bytes, too short for the header and footer)"};
    }
    uint8_t head[4];
    uint8_t tail[8];
    if (auto st = file->read_at(0, head, 4); !st) return st.error();
    if (auto st = file->read_at(size - 8, tail, 8); !st) return st.error();
    if (std::memcmp(tail + 4, kEncryptedMagic, 4) == 0 ||
        std::memcmp(head, kEncryptedMagic, 4) == 0) {
        return Error{0, name +
                            ": encrypted Parquet file (encrypted footer, magic PARE); "
                            "encrypted files are not supported"};
    }
    if (std::memcmp(tail + 4, kMagic, 4) != 0 || std::memcmp(head, kMagic, 4) != 0) {
        return Error{0, name + ": not a Parquet file (no PAR1 magic at the start and end)"};
    }
    uint32_t footer_len;
    std::memcpy(&footer_len, tail, 4);
    if (footer_len == 0 || footer_len > size - 12) {
        return Error{0, name + ": footer length " + std::to_string(footer_len) +
                            " does not fit in a file of " + std::to_string(size) + " bytes"};
    }
    std::vector<uint8_t> footer(footer_len);
    if (auto st = file->read_at(size - 8 - footer_len, footer.data(), footer_len); !st) {
        return st.error();
    }
    auto meta = decode_file_metadata(footer);
    if (!meta) return Error{0, name + ": " + meta.error().message};

    auto impl = std::make_unique<ParquetFile::Impl>();
    impl->file = std::move(file);
    impl->metadata = std::move(meta).value();
    auto mapped = map_schema(impl->metadata.schema);
    if (!mapped) return Error{0, name + ": " + mapped.error().message};
    impl->schema = std::move(mapped.value().schema);
    impl->plans = std::move(mapped.value().plans);

    const size_t leaves = impl->schema->leaves.size();
    int64_t rows = 0;
    for (size_t g = 0; g < impl->metadata.row_groups.size(); ++g) {
        const RowGroup& rg = impl->metadata.row_groups[g];
        if (rg.columns.size() != leaves) {
            return Error{0, name + ": row group " + std::to_string(g) + " has " +
                                std::to_string(rg.columns.size()) + " column chunks for " +
                                std::to_string(leaves) + " columns in the schema"};
        }
        if (rg.num_rows > INT64_MAX - rows) {
            return Error{0, name + ": row counts overflow"};
        }
        impl->first_rows.push_back(rows);
        rows += rg.num_rows;
    }
    impl->first_rows.push_back(rows);
    impl->num_rows = rows;
    if (rows != impl->metadata.num_rows) {
        impl->warnings.push_back("the footer counts " + std::to_string(impl->metadata.num_rows) +
                                 " rows but its row groups hold " + std::to_string(rows));
    }
    impl->page_index.assign(impl->metadata.row_groups.size(), std::vector<ChunkPageIndex>(leaves));
    if (options.read_page_index) load_page_indexes(*impl);
    return std::shared_ptr<const ParquetFile>(std::make_shared<ParquetFile>(std::move(impl)));
}

}  // namespace

ParquetFile::ParquetFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ParquetFile::~ParquetFile() = default;

const FileMetaData& ParquetFile::metadata() const {
    return impl_->metadata;
}
const Schema& ParquetFile::schema() const {
    return *impl_->schema;
}
int64_t ParquetFile::num_rows() const {
    return impl_->num_rows;
}
int ParquetFile::num_row_groups() const {
    return static_cast<int>(impl_->metadata.row_groups.size());
}
int64_t ParquetFile::row_group_rows(int row_group) const {
    if (row_group < 0 || row_group >= num_row_groups()) return 0;
    return impl_->metadata.row_groups[row_group].num_rows;
}
int64_t ParquetFile::row_group_first_row(int row_group) const {
    if (row_group < 0 || row_group >= num_row_groups()) return impl_->num_rows;
    return impl_->first_rows[static_cast<size_t>(row_group)];
}

int ParquetFile::find_row_group(int64_t row, int64_t& offset) const {
    const auto& first = impl_->first_rows;
    if (row < 0 || row >= impl_->num_rows) return -1;
    // The last row group starting at or before `row` (empty row groups are passed over).
    const auto it = std::upper_bound(first.begin(), first.end() - 1, row);
    const auto g = static_cast<int>(it - first.begin()) - 1;
    offset = row - first[static_cast<size_t>(g)];
    return g;
}

const RandomAccessFile& ParquetFile::file() const {
    return *impl_->file;
}
const std::vector<std::string>& ParquetFile::warnings() const {
    return impl_->warnings;
}

const ColumnIndex* ParquetFile::column_index(int row_group, int leaf) const {
    if (row_group < 0 || row_group >= num_row_groups() || leaf < 0 ||
        static_cast<size_t>(leaf) >= impl_->schema->leaves.size()) {
        return nullptr;
    }
    const auto& slot = impl_->page_index[row_group][leaf].column_index;
    return slot ? &*slot : nullptr;
}

const OffsetIndex* ParquetFile::offset_index(int row_group, int leaf) const {
    if (row_group < 0 || row_group >= num_row_groups() || leaf < 0 ||
        static_cast<size_t>(leaf) >= impl_->schema->leaves.size()) {
        return nullptr;
    }
    const auto& slot = impl_->page_index[row_group][leaf].offset_index;
    return slot ? &*slot : nullptr;
}

RowSelection RowSelection::range(int64_t offset, int64_t limit) {
    RowSelection s;
    s.all_ = false;
    s.runs_ = {std::max<int64_t>(offset, 0), limit < 0 ? INT64_MAX : limit};
    return s;
}

RowSelection RowSelection::from_runs(std::vector<int64_t> runs) {
    RowSelection s;
    s.all_ = false;
    for (int64_t& r : runs) r = std::max<int64_t>(r, 0);
    s.runs_ = std::move(runs);
    return s;
}

int64_t RowSelection::count(int64_t rows) const {
    if (all_) return rows;
    int64_t at = 0, selected = 0;
    for (size_t i = 0; i < runs_.size() && at < rows; ++i) {
        const int64_t n = std::min(runs_[i], rows - at);
        if (i % 2 == 1) selected += n;
        at += n;
    }
    return selected;
}

}  // namespace tarnix_parquet::reader
