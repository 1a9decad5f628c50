// ExportController: exports the shown view to a new CSV file: the save panel, waiting for a sort
// or a filter still running, then the engine's export job.
#pragma once

#include <QString>

#include "polled_job.hpp"

namespace tarnix {

// `text` followed by a note that an export waits, when one does (for the sort's and the filter's
// progress, which the export waits for).
QString withExportWaiting(const StoreState& state, const QString& text);

class ExportController final : public PolledJob {
  public:
    explicit ExportController(StoreCore& core);

    // While an export runs or waits, cancels it; else asks the export panel for a target and
    // exports there.
    void exportView();
    // Exports to `path` once no sort or filter runs any more.
    void exportTo(const QString& path);
    void cancel();
    bool canExport() const;
    bool active() const;
    // "<name> (vue).csv" in the open file's folder; empty without a document.
    QString suggestedPath() const;
    // Forgets the export of a closing document (freeing the table cancels its job).
    void close() override { stopPolling(); }

  private:
    enum class Said {
        WaitingForSort,
        WaitingForFilter,
        RefusedOwnFile,
        RefusedPath,
        Running,
        Waiting,
        Cancelled,
        Failed,
        Exported,
        Cancelling
    };

    bool sortOrFilterRunning() const;
    void startJob();
    void poll() override;
    void finish();
    void stopPolling();
    // The status line of each moment of an export, built here only; `detail` is the engine's
    // error or the rows written.
    void say(Said what, const QString& detail = {}, double seconds = 0);

    ExportState& state_;
    QString target_;
    bool cancelling_ = false;
};

}  // namespace tarnix
