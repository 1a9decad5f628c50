// Writing a CSV document with its edits applied, and saving it in place atomically.

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "csv_core/document.hpp"
#include "csv_encode.hpp"
#include "file_writer.hpp"
#include "replacement_file.hpp"

namespace csv_core {
namespace {

constexpr uint64_t kCopyBlock = 4194304;

// Writes the document into the temporary's writer (not yet synced).
Status write_temp_file(const CsvDocument& doc, FileWriter& writer, std::vector<RowDelta>& deltas) {
    auto sink = [&](std::span<const uint8_t> bytes) { return writer.write(bytes); };
    auto copy_through_sink = [&](uint64_t start, uint64_t end) {
        return doc.copy_span(start, end, sink);
    };
    auto copy = [&](uint64_t start, uint64_t end) -> Status {
        const int from = doc.core()->data.fd();
        if (from < 0 || end - start < kWriteBuffer) return copy_through_sink(start, end);
        return writer.copy_from(from, start, end, copy_through_sink);
    };
    auto written = doc.write_to(sink, copy);
    if (!written.ok()) return written.error();
    deltas = std::move(written).value();
    return Ok{};
}

// Drops the last reference to a replaced core on a short-lived thread: unmapping and closing a
// file that the save has just unlinked makes the kernel free its whole page cache, which takes
// a while for a large file and need not hold up the save.
void release_in_background(std::shared_ptr<DocumentCore> old) {
    if (old.use_count() != 1) return;
    try {
        std::thread([old = std::move(old)]() mutable {
            ::pthread_setname_np(::pthread_self(), "csv-release");
            old.reset();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: `old` is released here instead.
    }
}

}  // namespace

Status CsvDocument::copy_span(uint64_t start, uint64_t end, ByteSink sink) const {
    if (start >= end) return Ok{};
    const DocumentBytes& data = core_->data;
    if (!data.is_mapped() || end - start <= kCopyBlock) {
        return sink({data.bytes() + start, end - start});
    }
    std::vector<uint8_t> block(kCopyBlock);
    for (uint64_t p = start; p < end;) {
        const uint64_t len = std::min(kCopyBlock, end - p);
        if (Status s = read_exact_at(data.fd(), block.data(), len, p); !s.ok()) return s;
        if (Status s = sink({block.data(), len}); !s.ok()) return s;
        p += len;
    }
    return Ok{};
}

Result<std::vector<RowDelta>> CsvDocument::write_to(ByteSink sink) const {
    return write_to(sink,
                    [&](uint64_t start, uint64_t end) { return copy_span(start, end, sink); });
}

Result<std::vector<RowDelta>> CsvDocument::write_to(ByteSink sink, SpanCopy copy) const {
    const uint8_t* data = core_->bytes();
    const uint64_t size = core_->size();
    std::vector<RowDelta> deltas;
    RowBuf row;
    std::string encoded;
    uint64_t p = 0;
    for (const auto& [physical, cells] : edits_) {
        const std::optional<uint64_t> start = locate(physical);
        if (!start) continue;
        if (Status s = copy(p, *start); !s.ok()) return s.error();
        parse_row(data, size, *start, core_->delimiter, row);
        const uint64_t length = encode_row(data, row, cells, core_->delimiter, encoded);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(encoded.data()),
                                             encoded.size());
        if (Status s = sink(bytes); !s.ok()) return s.error();
        deltas.push_back(
            {physical, static_cast<int64_t>(length) - static_cast<int64_t>(row.row_end - *start)});
        p = row.next_start;
    }
    if (Status s = copy(p, size); !s.ok()) return s.error();
    return deltas;
}

std::vector<uint8_t> CsvDocument::to_bytes() const {
    std::vector<uint8_t> out;
    out.reserve(core_->size() + 16);
    (void)write_to([&](std::span<const uint8_t> bytes) -> Status {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return Ok{};
    });
    return out;
}

Status CsvDocument::save() {
    if (!path_) return IoError{.message = "no path", .kind = ErrorKind::InvalidInput};
    if (edits_.empty()) {
        dirty_ = false;
        return Ok{};
    }
    return write_and_adopt(*path_, true);
}

Status CsvDocument::save_as(const std::string& path) {
    Status s = write_and_adopt(path, false);
    if (s.ok()) path_ = path;
    return s;
}

Status CsvDocument::check_unchanged(const std::string& target, bool path_must_match) const {
    const IoError changed{.message = "changed on disk", .kind = ErrorKind::ChangedOnDisk};
    // The unchanged stretches are copied from the file: once it changed they are not ours.
    if (core_->data.changed_on_disk()) return changed;
    // Another file moved over the path since we read ours: saving would silently replace it.
    // A path that names nothing any more is fine: the save puts the document back there.
    const std::optional<FileIdentity>& ours = core_->data.identity();
    if (path_must_match && ours) {
        const std::optional<FileIdentity> now = FileIdentity::of_path(target);
        if (now && !now->same_file(*ours)) return changed;
    }
    return Ok{};
}

Status CsvDocument::write_and_adopt(const std::string& target, bool path_must_match) {
    // The checkpoints must be final before they can be shifted.
    if (!index_complete()) {
        return IoError{.message = "index incomplete", .kind = ErrorKind::IndexIncomplete};
    }
    if (Status s = check_unchanged(target, path_must_match); !s.ok()) return s;
    // Write a temporary file next to the target; dropped unless it replaces the target, so on
    // failure nothing half-written stays behind and the document is unchanged.
    Result<std::unique_ptr<ReplacementFile>> temp = ReplacementFile::create(target);
    if (!temp.ok()) return temp.error();
    std::vector<RowDelta> deltas;
    Status written = write_temp_file(*this, temp.value()->writer(), deltas);
    // A change that landed while we copied would have put its bytes (or the fill of vanished
    // pages) into the copy: look again before the copy replaces anything.
    if (written.ok()) written = check_unchanged(target, path_must_match);
    // Sync it and replace the target in one step.
    if (written.ok()) written = temp.value()->commit();
    if (!written.ok()) return written;
    // Read the new file from now on.
    Result<DocumentBytes> data = DocumentBytes::map(target);
    if (!data.ok()) return data.error();
    // Take the new bytes with the checkpoints shifted by the rewritten rows; the edits are now
    // in the file.
    adopt(std::move(data).value(), deltas);
    return Ok{};
}

void CsvDocument::adopt(DocumentBytes data, const std::vector<RowDelta>& deltas) {
    std::vector<uint64_t> checkpoints;
    {
        std::shared_lock lock(core_->checkpoint_lock);
        checkpoints = core_->checkpoints;
    }
    // Checkpoint k starts physical row 32k: it moves by the deltas of the rows before it.
    size_t d = 0;
    int64_t shift = 0;
    for (size_t k = 0; k < checkpoints.size(); ++k) {
        while (d < deltas.size() && deltas[d].physical_row < k * kCheckpointRows) {
            shift += deltas[d++].delta;
        }
        checkpoints[k] = static_cast<uint64_t>(static_cast<int64_t>(checkpoints[k]) + shift);
    }
    uint64_t columns = core_->max_fields.load(std::memory_order_acquire);
    for (const auto& [physical, cells] : edits_) {
        for (const auto& [column, value] : cells) columns = std::max(columns, column + 1);
    }
    auto core = std::make_shared<DocumentCore>();
    core->bom_len = core_->bom_len;
    core->delimiter = core_->delimiter;
    core->checkpoints = std::move(checkpoints);
    core->rows_seen.store(core_->rows_seen.load(std::memory_order_acquire));
    core->scanned.store(data.size());
    core->max_fields.store(columns);
    core->complete.store(true);
    core->data = std::move(data);
    // Jobs still reading the old core keep it alive; otherwise it goes now, off this thread.
    release_in_background(std::exchange(core_, std::move(core)));
    edits_.clear();
    ++edit_generation_;
    dirty_ = false;
}

}  // namespace csv_core
