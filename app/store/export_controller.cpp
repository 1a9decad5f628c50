/*
 * Runs the export of the shown view to a CSV file as an engine job polled on the controller's
 * timer. exportView or exportTo admit a request, record the target and start the timer. While a
 * sort is pending or a filter is running the export waits, and each poll checks whether they ended
 * before it starts the engine job. Once the job runs, poll reads the engine status: done records
 * the rows written, running updates the progress, and any other status ends the job as cancelled
 * or failed. stopPolling resets waiting, running, progress and cancelling_, and every outcome is
 * reported on the status line through say.
 */
#include "export_controller.hpp"

#include <QDir>
#include <QFileInfo>

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "store_text.hpp"

namespace tarnix {

QString withExportWaiting(const StoreState& state, const QString& text) {
    // The suffix is appended only while an export waits for a sort or a filter, for example "X"
    // becomes "X · export en attente".
    return state.exports.waiting ? text + QStringLiteral(" · export en attente") : text;
}

ExportController::ExportController(StoreCore& core)
    : PolledJob(core, QStringLiteral("exportTimer"), 50), state_(core.state.exports) {}

bool ExportController::canExport() const {
    // This matches CsvDocumentStore::canExport: a table must be open and no longer loading.
    return core_.table() != nullptr && !core_.state.doc.isLoading;
}

bool ExportController::active() const {
    return state_.running || state_.waiting;
}

QString ExportController::suggestedPath() const {
    if (!core_.documentPath) return {};
    const QFileInfo file(*core_.documentPath);
    // completeBaseName drops only the last suffix, so "/d/ventes.brut.csv" gives "/d/ventes.brut
    // (vue).csv".
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(" (vue).csv"));
}

void ExportController::exportView() {
    // While an export runs or waits, the same command cancels it instead of starting another.
    if (active()) {
        cancel();
        return;
    }
    if (!canExport()) return;
    const std::optional<QString> target =
        core_.platform ? core_.platform->chooseExportTarget(suggestedPath()) : std::nullopt;
    // The panel is modal: the document may have closed while it was up.
    if (!target || !canExport()) return;
    exportTo(*target);
}

void ExportController::exportTo(const QString& path) {
    // A request made while another export is active is ignored, not queued.
    if (!canExport() || active()) return;
    if (!admitted()) return;
    target_ = path;
    // The last count goes back to -1 so a finished earlier export's rows are not shown as this
    // one's.
    core_.assign(state_.exportedRows, qint64{-1}, &CsvDocumentStore::exportedRowsChanged);
    core_.assign(state_.progress, 0.0, &CsvDocumentStore::exportProgressChanged);
    // The timer runs from now on: while a sort or a filter runs, it waits for their end.
    startTimer();
    // What is shown once a running sort or filter is applied is what gets exported.
    if (sortOrFilterRunning()) {
        core_.assign(state_.waiting, true, &CsvDocumentStore::exportWaitingChanged);
        // When a sort and a filter are both running, the sort is named.
        say(core_.state.sort.pending ? Said::WaitingForSort : Said::WaitingForFilter);
        return;
    }
    startJob();
}

bool ExportController::sortOrFilterRunning() const {
    // A sort counts as running for as long as a pending sort is set.
    return core_.state.sort.pending.has_value() || core_.state.filter.running;
}

void ExportController::startJob() {
    core_.assign(state_.waiting, false, &CsvDocumentStore::exportWaitingChanged);
    // The temporary UTF-8 copy of the path lives until the end of this statement, so the pointer
    // stays valid for the call.
    const int32_t started = tarnix_table_export_start(core_.table(), target_.toUtf8().constData());
    if (started != TARNIX_EXPORT_STARTED) {
        // On a refusal there is no job, so the timer stops and waiting is cleared before the
        // reason is shown.
        stopPolling();
        say(started == TARNIX_EXPORT_OWN_FILE ? Said::RefusedOwnFile : Said::RefusedPath);
        return;
    }
    core_.assign(state_.running, true, &CsvDocumentStore::exportRunningChanged);
    // Restarting the clock here makes the reported time cover the engine job only, not the wait.
    restartClock();
    // Polling at once shows the status without waiting for the first tick.
    poll();
}

void ExportController::poll() {
    TarnixTable* h = core_.table();
    // The timer stops once the document has closed or nothing is active any more.
    if (!h || !active()) {
        stopPolling();
        return;
    }
    if (state_.waiting) {
        // No engine job exists yet, so the engine's status is not read.
        if (!sortOrFilterRunning()) startJob();
        return;
    }
    switch (tarnix_table_export_status(h)) {
        case TARNIX_JOB_DONE:
            finish();
            break;
        case TARNIX_JOB_RUNNING:
            core_.assign(state_.progress, tarnix_table_export_progress(h),
                         &CsvDocumentStore::exportProgressChanged);
            // While a cancel is under way, the progress stays but the "Annulation" message is not
            // overwritten.
            if (!cancelling_) say(Said::Running);
            break;
        case TARNIX_JOB_WAITING:
            say(Said::Waiting);
            break;
        default: {
            stopPolling();
            // A null error text means the job was cancelled; otherwise the engine's message is
            // shown, and EngineText releases it when it leaves scope.
            const EngineText error(tarnix_table_export_error(h));
            if (error.isNull()) {
                say(Said::Cancelled);
            } else {
                say(Said::Failed, QString::fromUtf8(error.bytes()));
            }
            break;
        }
    }
}

void ExportController::finish() {
    // The elapsed time and the row count are read before stopPolling resets the job's state.
    const double e = elapsed();
    const qint64 rows = tarnix_table_export_rows(core_.table());
    stopPolling();
    core_.assign(state_.exportedRows, rows, &CsvDocumentStore::exportedRowsChanged);
    say(Said::Exported, groupedInteger(rows), e);
    core_.log(QStringLiteral("[tables] vue exportée : %1 lignes en %2 ms")
                  .arg(QString::number(rows), QString::number(wholeMillis(e))));
}

void ExportController::cancel() {
    if (!active()) return;
    // A waiting export, or one whose table is gone, has no engine job to cancel, so it is ended
    // here.
    if (!core_.table() || state_.waiting) {
        stopPolling();
        say(Said::Cancelled);
        return;
    }
    // The job may be renaming its finished file right now: its final status, seen by the
    // poll, says whether the export was cancelled or had completed.
    tarnix_table_export_cancel(core_.table());
    // cancelling_ keeps the "Annulation" message up until the final status arrives.
    cancelling_ = true;
    say(Said::Cancelling);
    // The immediate poll may already see the final status.
    poll();
}

void ExportController::stopPolling() {
    stopTimer();
    cancelling_ = false;
    core_.assign(state_.waiting, false, &CsvDocumentStore::exportWaitingChanged);
    core_.assign(state_.running, false, &CsvDocumentStore::exportRunningChanged);
    core_.assign(state_.progress, 0.0, &CsvDocumentStore::exportProgressChanged);
}

void ExportController::say(Said what, const QString& detail, double seconds) {
    // The index state is read only for the engine's Waiting status.
    const IndexState& index = core_.state.index;
    switch (what) {
        case Said::WaitingForSort:
            return core_.setStatus(QStringLiteral("Export en attente du tri"));
        case Said::WaitingForFilter:
            return core_.setStatus(QStringLiteral("Export en attente du filtre"));
        case Said::RefusedOwnFile:
            return core_.setStatus(QStringLiteral("Export refusé : c'est le fichier ouvert"));
        case Said::RefusedPath:
            return core_.setStatus(QStringLiteral("Export refusé : chemin invalide"));
        case Said::Running:
            return core_.setStatus(
                QStringLiteral("Export… %1 %").arg(truncatedPercent(state_.progress)));
        case Said::Waiting:
            // While the engine is still indexing, a waiting export shows the index progress
            // instead.
            return core_.setStatus(index.running
                                       ? QStringLiteral("Indexation %1 % · export en attente")
                                             .arg(truncatedPercent(index.progress))
                                       : QStringLiteral("Export en attente"));
        case Said::Cancelled:
            return core_.setStatus(QStringLiteral("Export annulé"));
        case Said::Failed:
            return core_.setStatus(QStringLiteral("Échec de l'export : %1").arg(detail));
        case Said::Exported:
            return core_.setStatus(
                QStringLiteral("Vue exportée dans « %1 » : %2 lignes en %3")
                    .arg(QFileInfo(target_).fileName(), detail, durationText(seconds)));
        case Said::Cancelling:
            return core_.setStatus(QStringLiteral("Annulation de l'export…"));
    }
}

}  // namespace tarnix
