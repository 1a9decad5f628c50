#include "utf16_source.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace tarnix_tables {
namespace {

using csv_core::IoError;
using csv_core::utf16::ByteOrder;

// Input transcoded per step: large enough that the writes cost little, small enough that a close
// waits for little.
constexpr size_t kBlock = size_t{4} << 20;

// A size as people read it in French: "850 octets", "12,4 Ko", "3,1 Go".
std::string french_size(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"Ko", "Mo", "Go", "To"};
    if (bytes < 1024) return std::to_string(bytes) + " octets";
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

}  // namespace

csv_core::Result<std::unique_ptr<Utf16Source>> Utf16Source::open(const std::string& path,
                                                                 bool has_header,
                                                                 const std::string& cache_directory,
                                                                 const std::string& copy_prefix) {
    csv_core::Result<csv_core::DocumentBytes> original = csv_core::DocumentBytes::map(path);
    if (!original.ok()) return original.error();
    const csv_core::DocumentBytes& bytes = original.value();
    const std::optional<ByteOrder> order = csv_core::utf16::byte_order_mark(
        {bytes.bytes(), static_cast<size_t>(std::min<uint64_t>(bytes.size(), 2))});
    if (!order) {
        return IoError{.message = "le fichier ne commence pas par une marque UTF-16",
                       .kind = csv_core::ErrorKind::InvalidInput};
    }
    // The UTF-8 copy of Western text is about half the file, of other scripts up to one and a
    // half times: the file's own size is the bound told to the user.
    const csv_core::Result<uint64_t> space = free_space(cache_directory);
    if (!space.ok()) return space.error();
    if (bytes.size() > space.value()) {
        return IoError{.message =
                           "pas assez d'espace libre pour convertir ce fichier UTF-16 : il "
                           "fait " +
                           french_size(bytes.size()) + ", le dossier de cache " + cache_directory +
                           " n'a que " + french_size(space.value()) + " de libre"};
    }
    auto copy = CacheFile::create(cache_directory, copy_prefix, ".csv");
    if (!copy.ok()) return copy.error();
    std::unique_ptr<Utf16Source> source(
        new Utf16Source(std::move(original).value(), *order, std::move(copy).value(), has_header));
    source->thread_ = std::thread([s = source.get()] { s->transcode(); });
    return source;
}

Utf16Source::Utf16Source(csv_core::DocumentBytes original, ByteOrder order, CacheFile copy,
                         bool has_header)
    : original_(std::move(original)),
      order_(order),
      copy_(std::move(copy)),
      has_header_(has_header) {}

Utf16Source::~Utf16Source() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    // The document (and its indexer, which keeps its own map of the copy) goes before the copy's
    // name is removed; the bytes stay readable to anything still mapping them.
    document_.store(nullptr, std::memory_order_release);
    owned_.reset();
}

void Utf16Source::transcode() {
    if (const csv_core::Status written = write_copy(); !written.ok()) {
        failed_.store(true, std::memory_order_release);
        return;
    }
    if (stop_.load(std::memory_order_acquire)) return;
    auto document = csv_core::CsvDocument::open_progressive(copy_.path(), has_header_);
    if (!document.ok()) {
        failed_.store(true, std::memory_order_release);
        return;
    }
    owned_ = std::move(document).value();
    document_.store(owned_.get(), std::memory_order_release);
}

csv_core::Status Utf16Source::write_copy() {
    const uint8_t* bytes = original_.bytes();
    const uint64_t size = original_.size();
    // Read once from start to end: the map's random-access advice would turn off read-ahead.
    if (original_.is_mapped()) {
        ::madvise(const_cast<uint8_t*>(bytes), size, MADV_SEQUENTIAL);  // only a hint
    }
    std::vector<uint8_t> out(csv_core::utf16::utf8_capacity(kBlock));
    uint64_t offset = 2;  // past the byte-order mark
    while (offset < size && !stop_.load(std::memory_order_acquire)) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, size - offset));
        const bool last = offset + length == size;
        const csv_core::utf16::Step step =
            csv_core::utf16::to_utf8({bytes + offset, length}, order_, last, out.data());
        if (auto appended = copy_.append(out.data(), step.written); !appended.ok()) return appended;
        offset += step.read;
        transcoded_.store(offset, std::memory_order_release);
    }
    return csv_core::Ok{};
}

std::vector<csv_core::Column> Utf16Source::columns() const {
    const csv_core::CsvDocument* d = document();
    return d != nullptr ? d->columns() : std::vector<csv_core::Column>{};
}

uint64_t Utf16Source::column_count() const {
    const csv_core::CsvDocument* d = document();
    return d != nullptr ? d->column_count() : 0;
}

void Utf16Source::visit_column_names(csv_core::FunctionRef<void(std::string_view)> visit) const {
    if (const csv_core::CsvDocument* d = document()) d->visit_column_names(visit);
}

void Utf16Source::visit_columns(csv_core::FunctionRef<void(const csv_core::Column&)> visit) const {
    if (const csv_core::CsvDocument* d = document()) d->visit_columns(visit);
}

csv_core::RowCount Utf16Source::row_count() const {
    if (const csv_core::CsvDocument* d = document()) return d->row_count();
    return {.partial = !failed_.load(std::memory_order_acquire), .count = 0};
}

double Utf16Source::index_progress() const {
    if (const csv_core::CsvDocument* d = document())
        return kTranscodeShare + (1.0 - kTranscodeShare) * d->index_progress();
    if (failed_.load(std::memory_order_acquire) || original_.size() <= 2) return 1.0;
    const double done = static_cast<double>(transcoded_.load(std::memory_order_acquire));
    return kTranscodeShare * std::min(1.0, done / static_cast<double>(original_.size()));
}

void Utf16Source::rows(uint64_t start, uint64_t end, csv_core::Batch& batch) const {
    if (const csv_core::CsvDocument* d = document()) return d->rows(start, end, batch);
    batch.reset(0);
}

void Utf16Source::rows_at(std::span<const uint64_t> row_ids, csv_core::Batch& batch) const {
    if (const csv_core::CsvDocument* d = document()) return d->rows_at(row_ids, batch);
    batch.reset(0);
}

void Utf16Source::rows_part(uint64_t start, uint64_t end, const csv_core::RowPart& part,
                            csv_core::Batch& batch) const {
    if (const csv_core::CsvDocument* d = document()) return d->rows_part(start, end, part, batch);
    batch.reset(0);
}

void Utf16Source::rows_at_part(std::span<const uint64_t> row_ids, const csv_core::RowPart& part,
                               csv_core::Batch& batch) const {
    if (const csv_core::CsvDocument* d = document()) return d->rows_at_part(row_ids, part, batch);
    batch.reset(0);
}

void Utf16Source::scan(uint64_t start, uint64_t end, std::optional<size_t> column,
                       const csv_core::Prefilter* prefilter, csv_core::Visit visit) const {
    if (const csv_core::CsvDocument* d = document()) d->scan(start, end, column, prefilter, visit);
}

bool Utf16Source::changed_on_disk() const {
    return original_.changed_on_disk();
}

csv_core::TextEncoding Utf16Source::detected_encoding() const {
    return order_ == ByteOrder::Little ? csv_core::TextEncoding::Utf16Le
                                       : csv_core::TextEncoding::Utf16Be;
}

}  // namespace tarnix_tables
