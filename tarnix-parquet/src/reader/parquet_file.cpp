// Opening a Parquet file: the marks at both ends, the footer, the schema mapped to fields, the row
// groups checked against it, and the page indexes read up front (a bad index costs a warning,
// not the file). Also the file's accessors and row selections.

#include "tarnix_parquet/reader/parquet_file.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "decode_meta.hpp"
#include "file_impl.hpp"

namespace tarnix_parquet::reader {

namespace {

// The mark a plain Parquet file carries in its first four bytes and its last four; read_footer
// requires it at both ends.
constexpr uint8_t kMagic[4] = {'P', 'A', 'R', '1'};
// Tested before kMagic, at either end, so that an encrypted file gets its own message rather than
// "not a Parquet file".
constexpr uint8_t kEncryptedMagic[4] = {'P', 'A', 'R', 'E'};

// Reads the page indexes in one go when they sit together (as writers put them, before the
// footer); this bounds the single read.
constexpr uint64_t kMaxIndexSpan = 256u << 20;

// "a.b.c" for messages.
std::string join_path(const std::vector<std::string>& path) {
    // An empty path gives an empty string; {"a", "b", "c"} gives "a.b.c".
    std::string s;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i > 0) s += '.';
        s += path[i];
    }
    return s;
}

// Where the offset index or the column index of one column chunk lies.
struct IndexRange {
    // Indexes into impl.page_index; offset and length have already been checked to lie inside the
    // file by index_ranges.
    int row_group;
    int leaf;
    bool is_offset_index;
    uint64_t offset;
    uint64_t length;
};

// The offset index must describe pages in order inside the file, starting at row 0 and with
// increasing first rows inside the row group.
bool offset_index_usable(const OffsetIndex& index, int64_t rows, uint64_t file_size,
                         std::string& why) {
    // Both start at -1, so the first page passes the strictly increasing tests below; row 0 for it
    // is required separately.
    int64_t prev_row = -1;
    int64_t prev_offset = -1;
    for (size_t i = 0; i < index.page_locations.size(); ++i) {
        const PageLocation& p = index.page_locations[i];
        if (i == 0 && p.first_row_index != 0) {
            why = "the first page starts at row " + std::to_string(p.first_row_index);
            return false;
        }
        // First rows must rise strictly and stay below the group's row count. max(rows, 1) lets a
        // group of zero rows still have its one page at row 0. With rows = 100, pages at 0, 40 and
        // 80 pass, and a page at 100 fails.
        if (p.first_row_index <= prev_row || p.first_row_index >= std::max<int64_t>(rows, 1)) {
            why =
                "page " + std::to_string(i) + " starts at row " + std::to_string(p.first_row_index);
            return false;
        }
        // Offsets must rise strictly. The size is compared with file_size minus the offset, after
        // the offset is known to be within the file, so the sum cannot overflow: with file_size
        // 1000, offset 900 and size 200, 200 > 100 fails.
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

// Where each column chunk's page indexes lie; one that lies outside the file is left out with a
// warning (the chunk is then read by its page headers).
std::vector<IndexRange> index_ranges(ParquetFile::Impl& impl) {
    const uint64_t file_size = impl.file->size();
    std::vector<IndexRange> ranges;
    for (size_t g = 0; g < impl.metadata.row_groups.size(); ++g) {
        const RowGroup& group = impl.metadata.row_groups[g];
        for (size_t c = 0; c < group.columns.size(); ++c) {
            const ColumnChunk& chunk = group.columns[c];
            // A chunk with no offset or no length for an index is passed over without a warning;
            // only an index that is present but out of bounds is warned about.
            auto add = [&](const std::optional<int64_t>& offset,
                           const std::optional<int32_t>& length, bool is_offset_index) {
                if (!offset || !length) return;
                // The same overflow-free bounds test as in offset_index_usable: the offset is
                // checked against the file size before it is subtracted.
                if (*offset < 0 || *length <= 0 || static_cast<uint64_t>(*offset) > file_size ||
                    static_cast<uint64_t>(*length) > file_size - static_cast<uint64_t>(*offset)) {
                    impl.warnings.push_back(
                        impl.column_name(static_cast<int>(g), static_cast<int>(c)) +
                        ": page index outside the file, ignored");
                    return;
                }
                // Ranges come in row group order, then column order, with a chunk's offset index
                // before its column index.
                ranges.push_back({static_cast<int>(g), static_cast<int>(c), is_offset_index,
                                  static_cast<uint64_t>(*offset), static_cast<uint64_t>(*length)});
            };
            add(chunk.offset_index_offset, chunk.offset_index_length, true);
            add(chunk.column_index_offset, chunk.column_index_length, false);
        }
    }
    return ranges;
}

// Keeps a decoded offset index when the reader can trust it for seeking.
void store_offset_index(ParquetFile::Impl& impl, const IndexRange& range,
                        std::span<const uint8_t> bytes) {
    // Three outcomes: a decode failure, a decoded index that fails the checks, or a kept index.
    // Only the last returns early; the first two end in the one warning below.
    auto index = decode_offset_index(bytes);
    std::string why;
    if (!index) {
        why = index.error().message;
    } else if (!offset_index_usable(index.value(),
                                    impl.metadata.row_groups[range.row_group].num_rows,
                                    impl.file->size(), why)) {
        why = "offset index: " + why;
    } else {
        impl.page_index[range.row_group][range.leaf].offset_index = std::move(index).value();
        return;
    }
    impl.warnings.push_back(impl.column_name(range.row_group, range.leaf) + ": " + why +
                            "; pages are found by reading their headers");
}

// A column index is kept whenever it decodes; it gets no further checks against the file.
void store_column_index(ParquetFile::Impl& impl, const IndexRange& range,
                        std::span<const uint8_t> bytes) {
    auto index = decode_column_index(bytes);
    if (!index) {
        impl.warnings.push_back(impl.column_name(range.row_group, range.leaf) + ": " +
                                index.error().message + "; column index ignored");
        return;
    }
    impl.page_index[range.row_group][range.leaf].column_index = std::move(index).value();
}

// A page index that cannot be read or decoded only costs its use: a warning, not a failure.
void load_page_indexes(ParquetFile::Impl& impl) {
    // Every range ends inside the file, so high cannot overflow. Indexes at bytes 1000 to 1500 and
    // 5000 to 5200 give low 1000, high 5200 and a single read of 4200 bytes.
    const std::vector<IndexRange> ranges = index_ranges(impl);
    if (ranges.empty()) return;
    uint64_t low = UINT64_MAX;
    uint64_t high = 0;
    for (const IndexRange& range : ranges) {
        low = std::min(low, range.offset);
        high = std::max(high, range.offset + range.length);
    }
    std::vector<uint8_t> all;
    const bool one_read = high - low <= kMaxIndexSpan;
    if (one_read) {
        all.resize(high - low);
        // When the single read fails, every index is dropped with one warning; there is no retry
        // range by range.
        if (auto status = impl.file->read_at(low, all.data(), all.size()); !status) {
            impl.warnings.push_back("page indexes unreadable: " + status.error().message);
            return;
        }
    }
    // Reused for each range when they are read one by one; `bytes` points into it and is consumed
    // before the next resize.
    std::vector<uint8_t> single;
    for (const IndexRange& range : ranges) {
        std::span<const uint8_t> bytes;
        if (one_read) {
            // low is the smallest offset, so range.offset - low never wraps, and the range ends by
            // high, inside `all`.
            bytes = std::span<const uint8_t>(all.data() + (range.offset - low), range.length);
        } else {
            single.resize(range.length);
            if (auto status = impl.file->read_at(range.offset, single.data(), single.size());
                !status) {
                impl.warnings.push_back(impl.column_name(range.row_group, range.leaf) +
                                        ": page index unreadable: " + status.error().message);
                // Only this chunk's index is lost; the others are still read.
                continue;
            }
            bytes = single;
        }
        if (range.is_offset_index) {
            store_offset_index(impl, range, bytes);
        } else {
            store_column_index(impl, range, bytes);
        }
    }
}

}  // namespace

// A leaf outside the schema is shown as "#n", and a negative row group leaves out the group. A
// leaf at path {"a", "b"} in group 2 gives "column 'a.b' (row group 2)".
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
    // Kept apart: the message needs the name after the file has moved into the attempt.
    const std::string name = file->name();
    // Only a failed allocation is turned into an error here; any other exception passes on to the
    // caller.
    try {
        return open_file_impl(std::move(file), options);
    } catch (const std::bad_alloc&) {
        return Error{.message = name + ": out of memory while reading the metadata",
                     .kind = csv_core::ErrorKind::OutOfMemory};
    }
}

namespace {

// The footer's bytes, once the marks at both ends say the file is a plain Parquet file.
Result<std::vector<uint8_t>> read_footer(const RandomAccessFile& file) {
    const std::string& name = file.name();
    const uint64_t size = file.size();
    // 12 bytes: the leading mark, the four-byte footer length and the trailing mark.
    if (size < 12) {
        return Error{0, name + ": not a Parquet file (" + std::to_string(size) +
                            " bytes, too short for the header and footer)"};
    }
    uint8_t head[4];
    uint8_t tail[8];  // the footer's length, then the mark
    if (auto status = file.read_at(0, head, 4); !status) return status.error();
    if (auto status = file.read_at(size - 8, tail, 8); !status) return status.error();
    if (std::memcmp(tail + 4, kEncryptedMagic, 4) == 0 ||
        std::memcmp(head, kEncryptedMagic, 4) == 0) {
        return Error{0, name +
                            ": encrypted Parquet file (encrypted footer, magic PARE); "
                            "encrypted files are not supported"};
    }
    if (std::memcmp(tail + 4, kMagic, 4) != 0 || std::memcmp(head, kMagic, 4) != 0) {
        return Error{0, name + ": not a Parquet file (no PAR1 magic at the start and end)"};
    }
    uint32_t footer_length;
    std::memcpy(&footer_length, tail, 4);
    // The footer must fit between the two marks. In a 100-byte file it may be at most 88 bytes,
    // and it then starts at byte 100 - 8 - 88 = 4.
    if (footer_length == 0 || footer_length > size - 12) {
        return Error{0, name + ": footer length " + std::to_string(footer_length) +
                            " does not fit in a file of " + std::to_string(size) + " bytes"};
    }
    std::vector<uint8_t> footer(footer_length);
    if (auto status = file.read_at(size - 8 - footer_length, footer.data(), footer_length);
        !status) {
        return status.error();
    }
    return footer;
}

// The first row of each row group, once each is checked to have a chunk per leaf column.
Status count_rows(ParquetFile::Impl& impl, const std::string& name) {
    // The check is needed because later code indexes group.columns by leaf. Row groups with zero
    // rows are allowed.
    const size_t leaves = impl.schema->leaves.size();
    int64_t rows = 0;
    for (size_t g = 0; g < impl.metadata.row_groups.size(); ++g) {
        const RowGroup& group = impl.metadata.row_groups[g];
        if (group.columns.size() != leaves) {
            return Error{0, name + ": row group " + std::to_string(g) + " has " +
                                std::to_string(group.columns.size()) + " column chunks for " +
                                std::to_string(leaves) + " columns in the schema"};
        }
        // Tested before the addition, so the running total never overflows.
        if (group.num_rows > INT64_MAX - rows) {
            return Error{0, name + ": row counts overflow"};
        }
        // first_rows gets one entry per group plus the total at the end, so it holds one more
        // entry than there are groups; find_row_group and row_group_first_row rely on that.
        impl.first_rows.push_back(rows);
        rows += group.num_rows;
    }
    impl.first_rows.push_back(rows);
    impl.num_rows = rows;
    // The groups' counts are what is read; a different total in the footer is only noted.
    if (rows != impl.metadata.num_rows) {
        impl.warnings.push_back("the footer counts " + std::to_string(impl.metadata.num_rows) +
                                " rows but its row groups hold " + std::to_string(rows));
    }
    return csv_core::Ok{};
}

Result<std::shared_ptr<const ParquetFile>> open_file_impl(
    std::shared_ptr<const RandomAccessFile> file, const OpenOptions& options) {
    // Taken before `file` is moved into impl, for the messages below.
    const std::string name = file->name();
    auto footer = read_footer(*file);
    if (!footer) return footer.error();
    auto meta = decode_file_metadata(footer.value());
    if (!meta) return Error{0, name + ": " + meta.error().message};

    // The order matters: count_rows needs the mapped schema's leaves, and page_index must hold a
    // slot for every group and leaf before load_page_indexes writes into it.
    auto impl = std::make_unique<ParquetFile::Impl>();
    impl->file = std::move(file);
    impl->metadata = std::move(meta).value();
    auto mapped = map_schema(impl->metadata.schema);
    if (!mapped) return Error{0, name + ": " + mapped.error().message};
    impl->schema = std::move(mapped.value().schema);
    impl->plans = std::move(mapped.value().plans);
    if (auto status = count_rows(*impl, name); !status) return status.error();
    // One ChunkPageIndex per group and leaf, so store_offset_index and store_column_index can
    // index it directly by the range's group and leaf.
    impl->page_index.assign(impl->metadata.row_groups.size(),
                            std::vector<ChunkPageIndex>(impl->schema->leaves.size()));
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
// A group number outside the file counts as zero rows.
int64_t ParquetFile::row_group_rows(int row_group) const {
    if (row_group < 0 || row_group >= num_row_groups()) return 0;
    return impl_->metadata.row_groups[row_group].num_rows;
}
int64_t ParquetFile::row_group_first_row(int row_group) const {
    // A group number outside the file gives the total row count, the row just after the last
    // group.
    if (row_group < 0 || row_group >= num_row_groups()) return impl_->num_rows;
    return impl_->first_rows[static_cast<size_t>(row_group)];
}

// Searches first_rows without its final total. With first_rows {0, 100, 100, 250} (group 1 empty),
// row 100 gives index 3, so g = 2 and offset 0; row 99 gives g = 0 and offset 99. A row outside
// the file returns -1 and leaves `offset` unchanged.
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

// Null when the position is out of range or when the index was absent, unreadable or dropped by
// load_page_indexes; otherwise the pointer stays valid as long as the file.
const ColumnIndex* ParquetFile::column_index(int row_group, int leaf) const {
    if (row_group < 0 || row_group >= num_row_groups() || leaf < 0 ||
        static_cast<size_t>(leaf) >= impl_->schema->leaves.size()) {
        return nullptr;
    }
    const auto& slot = impl_->page_index[row_group][leaf].column_index;
    return slot ? &*slot : nullptr;
}

// Null in the same cases as column_index; a kept offset index has passed offset_index_usable.
const OffsetIndex* ParquetFile::offset_index(int row_group, int leaf) const {
    if (row_group < 0 || row_group >= num_row_groups() || leaf < 0 ||
        static_cast<size_t>(leaf) >= impl_->schema->leaves.size()) {
        return nullptr;
    }
    const auto& slot = impl_->page_index[row_group][leaf].offset_index;
    return slot ? &*slot : nullptr;
}

// Two runs: skip `offset` rows, then select `limit` rows. A negative offset becomes 0, and a
// negative limit selects to the end.
RowSelection RowSelection::range(int64_t offset, int64_t limit) {
    RowSelection s;
    s.all_ = false;
    s.runs_ = {std::max<int64_t>(offset, 0), limit < 0 ? INT64_MAX : limit};
    return s;
}

// Negative runs become 0; an empty run still keeps its place in the skip, select order.
RowSelection RowSelection::from_runs(std::vector<int64_t> runs) {
    RowSelection s;
    s.all_ = false;
    for (int64_t& r : runs) r = std::max<int64_t>(r, 0);
    s.runs_ = std::move(runs);
    return s;
}

// Runs alternate skip, select, skip, ...: the odd ones count.
int64_t RowSelection::count(int64_t rows) const {
    // Runs {10, 5, 3, 20} over 30 rows: skip 10, select 5, skip 3, then select min(20, 12) = 12,
    // giving 17. Rows after the last run are not selected.
    if (all_) return rows;
    int64_t at = 0, selected = 0;
    for (size_t i = 0; i < runs_.size() && at < rows; ++i) {
        const int64_t run = std::min(runs_[i], rows - at);
        if (i % 2 == 1) selected += run;
        at += run;
    }
    return selected;
}

}  // namespace tarnix_parquet::reader
