#include "csv_core/utf16_source.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "csv_core/check.hpp"

namespace csv_core {
namespace {

using utf16::ByteOrder;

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

// The most UTF-8 bytes `body` bytes of UTF-16 can give: every unit of two bytes at most three
// (a surrogate pair, four bytes, gives four), a lone last byte a replacement character.
uint64_t largest_copy(uint64_t body) {
    return 3 * ((body + 1) / 2);
}

// Bytes of a block that reached the copy before a write failed: a write may have taken part of
// it, and the descriptor's offset says how much.
uint64_t landed_before_failure(int fd, uint64_t before, uint64_t block) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || static_cast<uint64_t>(at) < before) return 0;
    return std::min<uint64_t>(block, static_cast<uint64_t>(at) - before);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
}

}  // namespace

Result<std::unique_ptr<Utf16Source>> Utf16Source::open(const std::string& path, bool has_header,
                                                       const CacheDirectory& cache,
                                                       const std::string& copy_prefix,
                                                       uint8_t delimiter) {
    Result<DocumentBytes> original = DocumentBytes::map(path);
    if (!original.ok()) return original.error();
    const DocumentBytes& bytes = original.value();
    const std::optional<ByteOrder> order = utf16::byte_order_mark(
        {bytes.bytes(), static_cast<size_t>(std::min<uint64_t>(bytes.size(), 2))});
    if (!order) {
        return IoError{.message = "le fichier ne commence pas par une marque UTF-16",
                       .kind = ErrorKind::InvalidInput};
    }
    // Western text gives a copy of about half the file, other scripts up to one and a half
    // times: only the largest copy the file can give is sure to fit.
    const uint64_t needed = largest_copy(bytes.size() - 2);
    const Result<uint64_t> space = cache.free_space();
    if (!space.ok()) return space.error();
    if (needed > space.value()) {
        return IoError{.message =
                           "pas assez d'espace libre pour convertir ce fichier UTF-16 : sa "
                           "copie UTF-8 peut atteindre " +
                           french_size(needed) + " (le fichier fait " + french_size(bytes.size()) +
                           "), le dossier de cache " + cache.path() + " n'a que " +
                           french_size(space.value()) + " de libre"};
    }
    auto copy = CacheFile::create(cache, copy_prefix, ".csv");
    if (!copy.ok()) return copy.error();
    std::unique_ptr<Utf16Source> source(new Utf16Source(path, std::move(original).value(), *order,
                                                        std::move(copy).value(), has_header));
    source->delimiter_ = delimiter;
    source->thread_ = std::thread([s = source.get()] { s->transcode(); });
    return source;
}

Utf16Source::Utf16Source(std::string path, DocumentBytes original, ByteOrder order, CacheFile copy,
                         bool has_header)
    : path_(std::move(path)),
      original_(std::move(original)),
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
    ::pthread_setname_np(::pthread_self(), "utf16-copy");
    // 1. The copy, whole or up to its last whole row.
    const Status written = write_copy();
    if (stop_.load(std::memory_order_acquire)) return;
    // 2. Why it is not whole, said before the rows it holds are published, so that a reader who
    // sees the index complete also sees the reason.
    if (!written.ok()) {
        set_error("Lecture incomplète de " + path_ +
                  " : sa copie UTF-8 n'a pu être écrite en entier dans le dossier de cache " +
                  folder_of(copy_.path()) + " (" + system_error_text(written.error().code) +
                  ") ; seules les lignes copiées avant l'erreur sont lues");
    }
    // 3. The document over what was written.
    if (const Status opened = open_document(); !opened.ok()) {
        set_error("Lecture impossible de " + path_ + " : " + opened.error().message);
        failed_.store(true, std::memory_order_release);
    }
}

Status Utf16Source::open_document() {
    auto mapped = DocumentBytes::map_descriptor(copy_.fd(), copy_.path());
    if (!mapped.ok()) {
        return IoError{.message = "sa copie UTF-8 " + copy_.path() + " ne peut être lue (" +
                                  system_error_text(mapped.error().code) + ")"};
    }
    auto document =
        CsvDocument::open_progressive(std::move(mapped).value(), has_header_, delimiter_);
    if (!document.ok()) return document.error();
    std::lock_guard lock(reading_mutex_);
    owned_ = std::move(document).value();
    owned_->set_cell_reading(reading_);
    document_.store(owned_.get(), std::memory_order_release);
    return Ok{};
}

void Utf16Source::set_error(std::string reason) {
    // The first reason is the cause; what fails after it follows from it.
    if (error_set_.load(std::memory_order_relaxed)) return;
    error_ = std::move(reason);
    error_set_.store(true, std::memory_order_release);
}

Status Utf16Source::write_copy() {
    const uint8_t* bytes = original_.bytes();
    const uint64_t size = original_.size();
    // Read once from start to end: the map's random-access advice would turn off read-ahead.
    if (original_.is_mapped()) {
        ::madvise(const_cast<uint8_t*>(bytes), size, MADV_SEQUENTIAL);  // only a hint
    }
    std::vector<uint8_t> out(utf16::utf8_capacity(kBlock));
    uint64_t offset = 2;    // past the byte-order mark
    uint64_t copied = 0;    // bytes of the copy written
    uint64_t rows_end = 0;  // just past the last line end written
    while (offset < size && !stop_.load(std::memory_order_acquire)) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, size - offset));
        const bool last = offset + length == size;
        const utf16::Step step = utf16::to_utf8({bytes + offset, length}, order_, last, out.data());
        // The buffer holds a block's longest UTF-8 form; every step moves on (a block leaves at
        // most a unit cut by its end unread, the last one nothing), or the loop would not end.
        TARNIX_ASSERT(step.written <= out.size());
        TARNIX_ASSERT(step.read > 0 && (!last || step.read == length));
        const Status appended = copy_.append(out.data(), step.written);
        const uint64_t landed =
            appended.ok() ? step.written : landed_before_failure(copy_.fd(), copied, step.written);
        if (const void* end = landed > 0 ? ::memrchr(out.data(), '\n', landed) : nullptr) {
            rows_end =
                copied + static_cast<uint64_t>(static_cast<const uint8_t*>(end) - out.data()) + 1;
        }
        copied += landed;
        if (!appended.ok()) {
            // Cut after the last line end: the rows before it are whole (a line end inside a
            // quoted field may end the copy within a row, which then reads as cut short).
            (void)copy_.truncate(rows_end);
            return appended;
        }
        offset += step.read;
        transcoded_.store(offset, std::memory_order_release);
    }
    return Ok{};
}

std::vector<Column> Utf16Source::columns() const {
    const CsvDocument* d = document();
    return d != nullptr ? d->columns() : std::vector<Column>{};
}

uint64_t Utf16Source::column_count() const {
    const CsvDocument* d = document();
    return d != nullptr ? d->column_count() : 0;
}

void Utf16Source::visit_column_names(FunctionRef<void(std::string_view)> visit) const {
    if (const CsvDocument* d = document()) d->visit_column_names(visit);
}

void Utf16Source::visit_columns(FunctionRef<void(const Column&)> visit) const {
    if (const CsvDocument* d = document()) d->visit_columns(visit);
}

RowCount Utf16Source::row_count() const {
    if (const CsvDocument* d = document()) return d->row_count();
    return {.partial = !failed_.load(std::memory_order_acquire), .count = 0};
}

double Utf16Source::index_progress() const {
    if (const CsvDocument* d = document())
        return kTranscodeShare + (1.0 - kTranscodeShare) * d->index_progress();
    if (failed_.load(std::memory_order_acquire) || original_.size() <= 2) return 1.0;
    const double done = static_cast<double>(transcoded_.load(std::memory_order_acquire));
    return kTranscodeShare * std::min(1.0, done / static_cast<double>(original_.size()));
}

void Utf16Source::rows(uint64_t start, uint64_t end, Batch& batch) const {
    if (const CsvDocument* d = document()) return d->rows(start, end, batch);
    batch.reset(0);
}

void Utf16Source::rows_at(std::span<const uint64_t> row_ids, Batch& batch) const {
    if (const CsvDocument* d = document()) return d->rows_at(row_ids, batch);
    batch.reset(0);
}

void Utf16Source::rows_part(uint64_t start, uint64_t end, const RowPart& part, Batch& batch) const {
    if (const CsvDocument* d = document()) return d->rows_part(start, end, part, batch);
    batch.reset(0);
}

void Utf16Source::rows_at_part(std::span<const uint64_t> row_ids, const RowPart& part,
                               Batch& batch) const {
    if (const CsvDocument* d = document()) return d->rows_at_part(row_ids, part, batch);
    batch.reset(0);
}

void Utf16Source::scan(uint64_t start, uint64_t end, std::optional<size_t> column,
                       const Prefilter* prefilter, Visit visit) const {
    if (const CsvDocument* d = document()) d->scan(start, end, column, prefilter, visit);
}

bool Utf16Source::changed_on_disk() const {
    if (original_.changed_on_disk()) return true;
    const CsvDocument* d = document();
    return d != nullptr && d->changed_on_disk();
}

TextEncoding Utf16Source::detected_encoding() const {
    return order_ == ByteOrder::Little ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
}

CellReading Utf16Source::cell_reading() const {
    std::lock_guard lock(reading_mutex_);
    return reading_;
}

bool Utf16Source::set_cell_reading(CellReading reading) {
    std::lock_guard lock(reading_mutex_);
    reading_ = reading;
    if (document() != nullptr) owned_->set_cell_reading(reading);
    return true;
}

CellReading Utf16Source::detected_reading() const {
    const CsvDocument* d = document();
    return d != nullptr ? d->detected_reading() : CellReading::kIntl;
}

std::optional<uint8_t> Utf16Source::field_delimiter() const {
    if (const CsvDocument* d = document()) return d->field_delimiter();
    if (delimiter_ != 0) return delimiter_;
    return std::nullopt;
}

std::optional<std::string> Utf16Source::source_error() const {
    if (!error_set_.load(std::memory_order_acquire)) return std::nullopt;
    return error_;
}

}  // namespace csv_core
