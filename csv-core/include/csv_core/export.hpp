#pragma once
// The export job: writes a table's rows, in the order of a view, to a new CSV file through a
// temporary file that is synced and renamed over the target.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "csv_core/job.hpp"
#include "csv_core/mask.hpp"
#include "csv_core/source.hpp"

namespace csv_core {
class FileWriter;
}

namespace csv_core::exporting {

// Which rows are written, in which order: every row in file order, the set rows of a mask in file
// order, or an explicit list of source rows.
struct ExportRows {
    enum class Kind : uint8_t { All, Masked, Ordered };
    Kind kind = Kind::All;
    std::shared_ptr<const RowMask> mask;                 // Masked
    std::shared_ptr<const std::vector<uint64_t>> order;  // Ordered
};

class ExportJob {
    struct Passkey {};

  public:
    ExportJob(Passkey, ExportRows rows, std::string target);

    // Starts the job on its own thread. A null source ends it cancelled at once.
    static std::shared_ptr<ExportJob> start(SharedSource source, ExportRows rows,
                                            std::string target);

    // Stops the job at its next batch; the temporary file is removed and the target left as it
    // was.
    void cancel() { state_.cancel(); }
    JobStatus status() const { return state_.status(); }
    double progress() const { return state_.progress(); }
    // Rows written, once done.
    std::optional<uint64_t> rows_written() const;
    // Why the job ended cancelled without being asked to, or nothing. A system error's message
    // may name the temporary file; callers speaking to people name the target instead.
    std::optional<IoError> error() const;
    const std::string& target() const { return target_; }

  private:
    void run(const LockedSource& source);
    // Writes the view into a temporary file and moves it over the target; the rows written, or
    // the error that stopped it (an empty message when cancelled).
    Result<uint64_t> write_temp(const LockedSource& source);
    // Writes the header and the `row_count` rows of the view into `out`.
    Result<uint64_t> write_rows(const LockedSource& source, uint64_t row_count, FileWriter& out);

    JobState state_;
    ExportRows rows_;
    std::string target_;
    SetOnce<uint64_t> written_;
    mutable std::mutex error_mutex_;
    std::optional<IoError> error_;  // under error_mutex_
};

}  // namespace csv_core::exporting
