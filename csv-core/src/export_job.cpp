// The export job's thread: the view's rows in batches under the read lock, CSV rows copied as
// their raw bytes in runs and re-encoded only when edited, other sources written cell by cell.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <span>

#include "csv_core/document.hpp"
#include "csv_core/export.hpp"
#include "csv_encode.hpp"
#include "file_writer.hpp"
#include "replacement_file.hpp"

namespace csv_core::exporting {
namespace {

// Display positions per batch: the read lock is taken once per batch.
constexpr uint64_t kBatchRows = 65536;
// A sorted view's batches are larger: its rows are located in file order within a batch, and
// the more rows a batch holds, the more of them share one walk from an index checkpoint.
constexpr uint64_t kSortedBatchRows = 1048576;
// Runs longer than this find their end through the index rather than by walking row by row.
constexpr uint64_t kWalkRows = 32;

// The cancel marker: an error without a message.
IoError cancelled_error() {
    return IoError{.message = {}, .kind = ErrorKind::Io};
}

// Hands out the view's source rows batch by batch.
class RowFeed {
  public:
    RowFeed(const ExportRows& view, uint64_t row_count) : view_(view) {
        switch (view.kind) {
            case ExportRows::Kind::All:
                total_ = row_count;
                break;
            case ExportRows::Kind::Masked:
                total_ = view.mask ? view.mask->len() : 0;
                break;
            case ExportRows::Kind::Ordered:
                total_ = view.order ? view.order->size() : 0;
                break;
        }
    }
    bool done() const { return cursor_ >= total_; }
    double fraction() const {
        return total_ == 0 ? 1.0 : static_cast<double>(cursor_) / static_cast<double>(total_);
    }
    void next(std::vector<uint64_t>& out) {
        out.clear();
        const uint64_t batch =
            view_.kind == ExportRows::Kind::Ordered ? kSortedBatchRows : kBatchRows;
        const uint64_t end = std::min(total_, cursor_ + batch);
        switch (view_.kind) {
            case ExportRows::Kind::All:
                for (uint64_t r = cursor_; r < end; ++r) out.push_back(r);
                break;
            case ExportRows::Kind::Masked:
                view_.mask->ones(cursor_, end, [&](uint64_t r) { out.push_back(r); });
                break;
            case ExportRows::Kind::Ordered:
                out.assign(view_.order->begin() + static_cast<ptrdiff_t>(cursor_),
                           view_.order->begin() + static_cast<ptrdiff_t>(end));
                break;
        }
        cursor_ = end;
    }

  private:
    const ExportRows& view_;
    uint64_t total_ = 0;
    uint64_t cursor_ = 0;
};

std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Rows of a CSV document: unedited runs copied from the file, edited rows encoded like a save.
class CsvRows {
  public:
    CsvRows(FileWriter& out, std::string terminator)
        : out_(out), terminator_(std::move(terminator)) {}

    // The line terminator of the document's first row, or LF.
    static std::string terminator_of(const CsvDocument& doc) {
        const auto core = doc.core();
        const std::optional<uint64_t> first = core->locate(0);
        if (!first) return "\n";
        RowBuf row;
        parse_row(core->bytes(), core->size(), *first, core->delimiter, row);
        if (row.next_start == row.row_end) return "\n";
        return {reinterpret_cast<const char*>(core->bytes()) + row.row_end,
                row.next_start - row.row_end};
    }

    // The header rows as they stand in the file (a byte-order mark included).
    Status header(const CsvDocument& doc) {
        if (doc.header_rows() == 0) return Ok{};
        const uint64_t end = doc.locate(doc.header_rows()).value_or(doc.core()->size());
        return copy(doc, 0, end);
    }

    // Writes the listed data rows; the count of those found.
    Result<uint64_t> rows(const CsvDocument& doc, std::span<const uint64_t> rows) {
        split(doc, rows);
        locate(doc);
        return write(doc);
    }

  private:
    using RowRun = CsvDocument::RowRun;

    // Cuts the rows into runs of consecutive unedited rows; each edited row is a run of its own.
    void split(const CsvDocument& doc, std::span<const uint64_t> rows) {
        runs_.clear();
        edited_.clear();
        const uint64_t header = doc.header_rows();
        for (size_t i = 0; i < rows.size();) {
            const uint64_t physical = rows[i] + header;
            if (doc.edits_for(physical) != nullptr) {
                runs_.push_back({.first = physical, .count = 1});
                edited_.push_back(1);
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < rows.size() && rows[j] == rows[j - 1] + 1 &&
                   doc.edits_for(rows[j] + header) == nullptr) {
                ++j;
            }
            runs_.push_back({.first = physical, .count = j - i});
            edited_.push_back(0);
            i = j;
        }
    }

    // Finds the bytes of every run: long runs through the index at both ends, short ones (the
    // single rows of a sorted view) in file order with one walk per stretch of the file.
    void locate(const CsvDocument& doc) {
        const uint64_t size = doc.core()->size();
        wanted_.clear();
        for (size_t k = 0; k < runs_.size(); ++k) {
            RowRun& run = runs_[k];
            if (edited_[k] != 0 || run.count <= kWalkRows) {
                wanted_.emplace_back(run.first, k);
                continue;
            }
            const std::optional<uint64_t> start = doc.locate(run.first);
            run.start = start.value_or(size);
            run.end = start ? doc.locate(run.first + run.count).value_or(size) : size;
        }
        if (!std::is_sorted(wanted_.begin(), wanted_.end())) {
            std::sort(wanted_.begin(), wanted_.end());
        }
        walked_.clear();
        for (const auto& [first, k] : wanted_) walked_.push_back(runs_[k]);
        doc.locate_runs(walked_);
        for (size_t w = 0; w < wanted_.size(); ++w) runs_[wanted_[w].second] = walked_[w];
    }

    // Writes the runs in the view's order; runs that follow each other in the file go out as
    // one piece.
    Result<uint64_t> write(const CsvDocument& doc) {
        uint64_t written = 0;
        uint64_t piece_start = 0;
        uint64_t piece_end = 0;
        for (size_t k = 0; k < runs_.size(); ++k) {
            const RowRun& run = runs_[k];
            if (run.start == run.end) continue;  // not in the file
            written += run.count;
            const bool edited = edited_[k] != 0;
            if (!edited && piece_end > piece_start && run.start == piece_end) {
                piece_end = run.end;
                continue;
            }
            if (Status s = copy(doc, piece_start, piece_end); !s.ok()) return s.error();
            piece_start = edited ? 0 : run.start;
            piece_end = edited ? 0 : run.end;
            if (!edited) continue;
            if (Status s = encode(doc, run); !s.ok()) return s.error();
        }
        if (Status s = copy(doc, piece_start, piece_end); !s.ok()) return s.error();
        return written;
    }

    Status encode(const CsvDocument& doc, const RowRun& run) {
        const auto core = doc.core();
        parse_row(core->bytes(), core->size(), run.start, core->delimiter, row_);
        encode_row(core->bytes(), row_, *doc.edits_for(run.first), core->delimiter, encoded_);
        if (row_.next_start == row_.row_end) encoded_ += terminator_;
        return out_.write(as_bytes(encoded_));
    }

    // Copies [start, end) of the file, then a terminator when the file's last row had none.
    Status copy(const CsvDocument& doc, uint64_t start, uint64_t end) {
        if (start >= end) return Ok{};
        const auto core = doc.core();
        auto sink = [&](std::span<const uint8_t> bytes) { return out_.write(bytes); };
        auto through_sink = [&](uint64_t a, uint64_t b) { return doc.copy_span(a, b, sink); };
        const int fd = core->data.fd();
        Status s = fd >= 0 && end - start >= kWriteBuffer
                       ? out_.copy_from(fd, start, end, through_sink)
                       : through_sink(start, end);
        if (!s.ok()) return s;
        const uint8_t last = core->bytes()[end - 1];
        if (end == core->size() && last != kLf && last != kCr)
            return out_.write(as_bytes(terminator_));
        return Ok{};
    }

    FileWriter& out_;
    std::string terminator_;
    RowBuf row_;
    std::string encoded_;
    std::vector<RowRun> runs_;
    std::vector<uint8_t> edited_;                      // per run
    std::vector<std::pair<uint64_t, size_t>> wanted_;  // first row, run
    std::vector<RowRun> walked_;
};

// Rows of any other source: cell texts joined by commas, quoted when needed, LF after each row.
// The rows are formatted by the source's scans over stretches of rows in file order, the way its
// jobs read it (whole row groups decoded once, blocks of rows formatted at a time), rather than
// looked up one by one; a sorted view's batch is gathered in file order, then written in the
// view's order.
class CellRows {
  public:
    explicit CellRows(FileWriter& out) : out_(out) {}

    Status header(const TableSource& source) {
        line_.clear();
        const std::vector<Column> columns = source.columns();
        for (size_t c = 0; c < columns.size(); ++c) append(c, columns[c].name, line_);
        line_.push_back('\n');
        return out_.write(as_bytes(line_));
    }

    Result<uint64_t> rows(const TableSource& source, std::span<const uint64_t> rows) {
        if (std::is_sorted(rows.begin(), rows.end())) return in_file_order(source, rows);
        return in_view_order(source, rows);
    }

  private:
    // Rows closer than this are read by one scan, the rows between them skipped.
    static constexpr uint64_t kScanGap = 64;

    Result<uint64_t> in_file_order(const TableSource& source, std::span<const uint64_t> rows) {
        uint64_t written = 0;
        Status failed = Ok{};
        gather(source, rows, [&](size_t, const Batch& batch, size_t i) {
            line_.clear();
            append_row(batch, i, line_);
            failed = out_.write(as_bytes(line_));
            ++written;
            return failed.ok();
        });
        if (!failed.ok()) return failed.error();
        return written;
    }

    Result<uint64_t> in_view_order(const TableSource& source, std::span<const uint64_t> rows) {
        order_.clear();
        for (size_t k = 0; k < rows.size(); ++k) order_.emplace_back(rows[k], k);
        std::sort(order_.begin(), order_.end());
        sorted_.clear();
        for (const auto& [row, k] : order_) sorted_.push_back(row);
        lines_.clear();
        spans_.assign(rows.size(), {0, 0});
        gather(source, sorted_, [&](size_t s, const Batch& batch, size_t i) {
            const size_t start = lines_.size();
            append_row(batch, i, lines_);
            spans_[order_[s].second] = {start, lines_.size()};
            return true;
        });
        uint64_t written = 0;
        for (const auto& [start, end] : spans_) {
            if (start == end) continue;  // not in the source
            const std::string_view line(lines_.data() + start, end - start);
            if (Status s = out_.write(as_bytes(line)); !s.ok()) return s.error();
            ++written;
        }
        return written;
    }

    // Calls `row(index in rows, batch, row in batch)` for each of `rows` (ascending) the source
    // delivers; `row` returns false to stop.
    template <typename RowFn>
    void gather(const TableSource& source, std::span<const uint64_t> rows, RowFn row) {
        size_t next = 0;
        bool stopped = false;
        for (size_t i = 0; i < rows.size() && !stopped;) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] - rows[j] <= kScanGap) ++j;
            source.scan(rows[i], rows[j] + 1, std::nullopt, nullptr, [&](const Batch& batch) {
                for (size_t b = 0; b < batch.row_count() && !stopped; ++b) {
                    const uint64_t id = batch.row_id(b);
                    while (next < rows.size() && rows[next] < id) ++next;
                    if (next < rows.size() && rows[next] == id) stopped = !row(next, batch, b);
                }
                return stopped;
            });
            i = j + 1;
        }
    }

    void append_row(const Batch& batch, size_t i, std::string& out) {
        for (size_t c = 0; c < batch.columns; ++c) append(c, batch.cell(i, c), out);
        out.push_back('\n');
    }

    static void append(size_t column, std::string_view value, std::string& out) {
        if (column > 0) out.push_back(',');
        if (needs_quotes(value, ',')) {
            append_quoted(value, out);
        } else {
            out.append(value);
        }
    }

    FileWriter& out_;
    std::string line_;
    std::vector<std::pair<uint64_t, size_t>> order_;  // source row, place in the view's batch
    std::vector<uint64_t> sorted_;
    std::string lines_;
    std::vector<std::pair<size_t, size_t>> spans_;  // each row's line in lines_, view order
};

}  // namespace

ExportJob::ExportJob(Passkey, ExportRows rows, std::string target)
    : rows_(std::move(rows)), target_(std::move(target)) {}

std::shared_ptr<ExportJob> ExportJob::start(SharedSource source, ExportRows rows,
                                            std::string target) {
    auto job = std::make_shared<ExportJob>(Passkey{}, std::move(rows), std::move(target));
    if (!source) {
        job->state_.finish(JobStatus::Cancelled);
        return job;
    }
    // The thread holds the job and the source until it ends.
    const bool started = start_named_thread("table-export", [job, source] { job->run(*source); });
    if (!started) job->state_.finish(JobStatus::Cancelled);
    return job;
}

std::optional<uint64_t> ExportJob::rows_written() const {
    const auto written = written_.get();
    return written ? std::optional<uint64_t>(*written) : std::nullopt;
}

std::optional<IoError> ExportJob::error() const {
    std::lock_guard lock(error_mutex_);
    return error_;
}

void ExportJob::run(const LockedSource& source) {
    Result<uint64_t> written = cancelled_error();
    try {
        written = write_temp(source);
    } catch (const std::bad_alloc&) {
        written = IoError{.message = "mémoire insuffisante", .kind = ErrorKind::OutOfMemory};
    } catch (const std::exception&) {
        // The library's own words would be English and say nothing to the user.
        written = IoError{.message = "erreur inattendue pendant l'écriture", .kind = ErrorKind::Io};
    }
    if (!written.ok()) {
        if (!written.error().message.empty()) {
            std::lock_guard lock(error_mutex_);
            error_ = written.error();
        }
        state_.finish(JobStatus::Cancelled);
        return;
    }
    written_.set(std::make_shared<const uint64_t>(written.value()));
    state_.finish(JobStatus::Done);
}

Result<uint64_t> ExportJob::write_temp(const LockedSource& source) {
    const std::optional<uint64_t> row_count = state_.wait_exact(source);
    if (!row_count) return cancelled_error();
    // The temporary goes unless it replaces the target: a failure or a cancel leaves the target
    // as it was. An existing target keeps its permissions.
    Result<std::unique_ptr<ReplacementFile>> temp = ReplacementFile::create(target_);
    if (!temp.ok()) return temp.error();
    Result<uint64_t> written = write_rows(source, *row_count, temp.value()->writer());
    if (written.ok() && state_.cancelled()) return cancelled_error();
    if (!written.ok()) return written;
    if (Status s = temp.value()->commit(); !s.ok()) return s.error();
    return written;
}

Result<uint64_t> ExportJob::write_rows(const LockedSource& source, uint64_t row_count,
                                       FileWriter& out) {
    std::optional<CsvRows> csv;
    CellRows cells(out);
    {
        std::shared_lock lock(source.lock);
        const auto* doc = dynamic_cast<const CsvDocument*>(source.source.get());
        Status s = Ok{};
        if (doc) {
            csv.emplace(out, CsvRows::terminator_of(*doc));
            s = csv->header(*doc);
        } else {
            s = cells.header(*source.source);
        }
        if (!s.ok()) return s.error();
    }
    const IoError changed{.message = "the file changed on disk", .kind = ErrorKind::ChangedOnDisk};
    RowFeed feed(rows_, row_count);
    std::vector<uint64_t> rows;
    uint64_t written = 0;
    while (!feed.done()) {
        if (state_.cancelled()) return cancelled_error();
        feed.next(rows);
        std::shared_lock lock(source.lock);
        const TableSource& table = *source.source;
        // Rows of a file changed under the index are not what the view shows.
        if (table.changed_on_disk()) return changed;
        const auto* doc = dynamic_cast<const CsvDocument*>(&table);
        Result<uint64_t> batch = csv && doc ? csv->rows(*doc, rows) : cells.rows(table, rows);
        if (!batch.ok()) return batch.error();
        written += batch.value();
        lock.unlock();
        state_.set_progress(feed.fraction());
    }
    return written;
}

}  // namespace csv_core::exporting
