/*
 * Builds a CSV document from mapped or in-memory bytes: it skips a byte-order mark, picks the
 * delimiter, scans the opening part of the data on the calling thread into row checkpoints, reads
 * the header, and hands any remaining mapped bytes to a background indexer. The DocumentCore
 * shared with that indexer holds the checkpoints under a shared lock and the progress counters as
 * atomics. Readers find a row by jumping to its checkpoint and skipping rows forward, then parse
 * it. Cell edits kept per physical row take precedence over the file's text.
 */
#include "csv_core/document.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "indexer.hpp"

namespace csv_core {
namespace {

constexpr uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};

// A BOM counts only when all three bytes are present, so data shorter than three bytes never has
// one.
uint32_t bom_length(const DocumentBytes& data) {
    const bool has_bom = data.size() >= 3 && std::equal(kBom, kBom + 3, data.bytes());
    return has_bom ? 3 : 0;
}

// Spreadsheet-style name of a column: A … Z, AA, AB, …
std::string letter_name(uint64_t n) {
    std::string name;
    while (true) {
        // Bijective base 26: 25 gives "Z", 26 gives "AA" (A, then n = 1 - 1 = 0, A), and 27 gives
        // "AB".
        name.insert(name.begin(), static_cast<char>('A' + n % 26));
        if (n < 26) break;
        n = n / 26 - 1;
    }
    return name;
}

}  // namespace

std::optional<uint64_t> DocumentCore::checkpoint(uint64_t k) const {
    std::shared_lock lock(checkpoint_lock);
    // A checkpoint the scan has not recorded yet gives nullopt.
    if (k >= checkpoints.size()) return std::nullopt;
    return checkpoints[k];
}

std::optional<uint64_t> DocumentCore::locate(uint64_t physical_row) const {
    if (physical_row >= rows_seen.load(std::memory_order_acquire)) return std::nullopt;
    // Row k times kCheckpointRows plus r starts at checkpoint k, and then r rows are skipped from
    // there, so a lookup costs at most kCheckpointRows minus one row skips.
    std::optional<uint64_t> offset = checkpoint(physical_row / kCheckpointRows);
    if (!offset) return std::nullopt;
    uint64_t p = *offset;
    for (uint64_t skip = physical_row % kCheckpointRows; skip > 0; --skip) {
        p = skip_row(bytes(), size(), p, delimiter);
    }
    return p;
}

Result<std::unique_ptr<CsvDocument>> CsvDocument::build(DocumentBytes data, bool has_header,
                                                        std::optional<std::string> path,
                                                        uint8_t delimiter) {
    std::unique_ptr<CsvDocument> doc(new CsvDocument());
    doc->path_ = std::move(path);
    auto core = std::make_shared<DocumentCore>();
    const uint64_t length = data.size();
    const uint8_t* bytes = data.bytes();
    // Skip a byte-order mark and detect the delimiter.
    core->bom_len = bom_length(data);
    // The sample is clamped to what follows the BOM, so a short file gives a short sample rather
    // than a read past its end.
    const std::span<const uint8_t> sample(
        bytes + core->bom_len, std::min<uint64_t>(length - core->bom_len, kDelimiterSample));
    core->delimiter = delimiter != 0 ? delimiter : detect_delimiter(sample);
    doc->encoding_ = detect_text_encoding(sample);
    // Scan the first MiB on this thread (all of it for bytes held in memory).
    const uint64_t first_end =
        data.is_mapped() ? std::min(length, core->bom_len + kFirstScan) : length;
    RowScanner scanner;
    std::vector<uint64_t> checkpoints;
    // This same scanner is later passed to the indexer, carrying the state of this first scan.
    scanner.step({bytes + core->bom_len, first_end - core->bom_len}, core->bom_len, core->delimiter,
                 checkpoints);
    // The header row, parsed against the whole data so a long header is not cut. A file's
    // header is bounded: one hostile row must not take the machine's memory.
    if (has_header && scanner.rows_started > 0) {
        auto names =
            HeaderNames::read(bytes, length, core->bom_len, core->delimiter, data.is_mapped());
        if (!names.ok()) return names.error();
        doc->header_ = std::move(names).value();
        doc->header_rows_ = 1;
    }
    // The indexer gets a descriptor of its own for its positioned reads.
    int index_fd = -1;
    // The descriptor is duplicated only when bytes remain to scan; if duplication fails it stays
    // -1 and no indexer starts.
    if (data.is_mapped() && first_end < length) index_fd = ::fcntl(data.fd(), F_DUPFD_CLOEXEC, 0);
    // Publish what the first scan found in the shared core.
    core->data = std::move(data);
    core->checkpoints = std::move(checkpoints);
    // These stores come before start_indexer, so the indexer thread begins with the first scan's
    // counts already in the core.
    core->rows_seen.store(scanner.rows_started, std::memory_order_release);
    core->scanned.store(first_end, std::memory_order_release);
    core->max_fields.store(scanner.max_fields(), std::memory_order_release);
    core->complete.store(first_end >= length, std::memory_order_release);
    // The indexer takes the rest; without one the document is complete as it stands.
    if (index_fd >= 0) doc->indexer_ = detail::start_indexer(core, index_fd, first_end, scanner);
    if (!doc->indexer_.joinable()) core->complete.store(true, std::memory_order_release);
    doc->core_ = std::move(core);
    return doc;
}

Result<std::unique_ptr<CsvDocument>> CsvDocument::open_progressive(const std::string& path,
                                                                   bool has_header) {
    Result<DocumentBytes> data = DocumentBytes::map(path);
    if (!data.ok()) return data.error();
    return build(std::move(data).value(), has_header, path);
}

Result<std::unique_ptr<CsvDocument>> CsvDocument::open_progressive(const std::string& path,
                                                                   bool has_header,
                                                                   uint8_t delimiter) {
    // A delimiter of 0 means it is detected from the data; any other value must be an accepted
    // choice, and it is checked before the file is opened.
    if (delimiter != 0 && !is_delimiter_choice(delimiter)) {
        return IoError{.message = kDelimiterRefused, .kind = ErrorKind::InvalidInput};
    }
    Result<DocumentBytes> data = DocumentBytes::map(path);
    if (!data.ok()) return data.error();
    return build(std::move(data).value(), has_header, path, delimiter);
}

Result<std::unique_ptr<CsvDocument>> CsvDocument::open_progressive(DocumentBytes mapped,
                                                                   bool has_header,
                                                                   uint8_t delimiter) {
    return build(std::move(mapped), has_header, std::nullopt, delimiter);
}

Result<std::unique_ptr<CsvDocument>> CsvDocument::open(const std::string& path, bool has_header) {
    auto doc = open_progressive(path, has_header);
    // This is the blocking variant: it returns only after the indexer has finished, so its counts
    // are final.
    if (doc.ok()) doc.value()->wait_indexed();
    return doc;
}

std::unique_ptr<CsvDocument> CsvDocument::from_bytes(std::vector<uint8_t> bytes, bool has_header,
                                                     std::optional<std::string> path) {
    // Bytes in memory are not bounded, so the build cannot refuse them.
    return std::move(
        build(DocumentBytes::owned(std::move(bytes)), has_header, std::move(path)).value());
}

CsvDocument::~CsvDocument() {
    // The indexer holds its own reference to the core and ends before its next block.
    if (core_) core_->stop.store(true, std::memory_order_release);
    // Detaching instead of joining means the destructor does not wait for the block in progress.
    if (indexer_.joinable()) indexer_.detach();
}

void CsvDocument::wait_indexed() {
    if (indexer_.joinable()) indexer_.join();
}

bool CsvDocument::index_complete() const {
    return core_->complete.load(std::memory_order_acquire);
}

bool CsvDocument::changed_on_disk() const {
    return core_->data.changed_on_disk();
}

std::optional<FileIdentity> CsvDocument::file_identity() const {
    return core_->data.identity();
}

uint64_t CsvDocument::file_size() const {
    return core_->size();
}

uint64_t CsvDocument::column_count() const {
    return std::min(core_->max_fields.load(std::memory_order_acquire), kMaxColumns);
}

RowCount CsvDocument::row_count() const {
    const bool partial = !index_complete();
    const uint64_t seen = core_->rows_seen.load(std::memory_order_acquire);
    // The header row is subtracted with a floor of zero, so a file holding only its header counts
    // 0 rows rather than underflowing.
    return {partial, seen - std::min(seen, header_rows_)};
}

double CsvDocument::index_progress() const {
    const uint64_t length = core_->size();
    // An empty file or a finished index reports 1.0; otherwise the result is scanned bytes over
    // file size, capped at 1.0.
    if (length == 0 || index_complete()) return 1.0;
    const double done = static_cast<double>(core_->scanned.load(std::memory_order_acquire));
    return std::min(1.0, done / static_cast<double>(length));
}

std::string CsvDocument::header(uint64_t column) const {
    // Without a header, columns are named by letter, so column 0 is "A".
    if (header_rows_ == 0) return letter_name(column);
    return std::string(header_.name(column));
}

std::optional<uint64_t> CsvDocument::locate(uint64_t physical_row) const {
    return core_->locate(physical_row);
}

const CellEdits* CsvDocument::edits_for(uint64_t physical_row) const {
    if (edits_.empty()) return nullptr;
    const auto it = edits_.find(physical_row);
    return it == edits_.end() ? nullptr : &it->second;
}

std::string CsvDocument::cell(uint64_t row, uint64_t column) const {
    // Rows past the current count, which may still grow during indexing, give an empty string; row
    // numbers exclude the header, hence the offset below.
    if (row >= row_count().count) return {};
    const uint64_t physical = row + header_rows_;
    if (const CellEdits* edits = edits_for(physical)) {
        for (const auto& [c, value] : *edits) {
            // An edited value is returned as stored, without reading the file.
            if (c == column) return value;
        }
    }
    const std::optional<uint64_t> start = locate(physical);
    // A row whose checkpoint is not available yet reads as empty.
    if (!start) return {};
    RowBuf buf;
    parse_row(core_->bytes(), core_->size(), *start, core_->delimiter, buf);
    return std::string(buf.field(column));
}

}  // namespace csv_core
