// Exporting the shown view: the save panel, waiting for a sort or a filter still running, the
// engine's export job polled on its timer, and its status texts.

#include <QDir>
#include <QFileInfo>

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {

QString CsvDocumentStore::suggestedExportPath() const {
    // There is no suggestion without a document path. completeBaseName strips only the last
    // suffix, so "ventes.v2.csv" becomes "ventes.v2 (vue).csv" in the same folder.
    if (!documentPath_) return {};
    const QFileInfo file(*documentPath_);
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(" (vue).csv"));
}

void CsvDocumentStore::exportView() {
    // The same action toggles: while an export is waiting or running, calling it cancels that
    // export.
    if (exportActive()) {
        cancelExport();
        return;
    }
    if (!canExport()) return;
    const std::optional<QString> target =
        platform_ ? platform_->chooseExportTarget(suggestedExportPath()) : std::nullopt;
    // The panel is modal: the document may have closed while it was up.
    if (!target || !canExport()) return;
    exportViewTo(*target);
}

void CsvDocumentStore::exportViewTo(const QString& path) {
    if (!canExport() || exportActive()) return;
    if (checkChangedOnDisk()) return;
    exportTarget_ = path;
    // The value -1 marks that no row count exists yet for this export.
    assign(exportedRows_, qint64{-1}, &CsvDocumentStore::exportedRowsChanged);
    assign(exportProgress_, 0.0, &CsvDocumentStore::exportProgressChanged);
    // The timer starts even when the export must wait, because pollExport is what notices the end
    // of the sort or filter and then starts the job.
    exportTimer_.start();
    // What is shown once a running sort or filter is applied is what gets exported.
    if (sortOrFilterRunning()) {
        assign(exportWaiting_, true, &CsvDocumentStore::exportWaitingChanged);
        setStatus(pendingSort_ ? QStringLiteral("Export en attente du tri")
                               : QStringLiteral("Export en attente du filtre"));
        return;
    }
    startExportJob();
}

bool CsvDocumentStore::sortOrFilterRunning() const {
    return pendingSort_.has_value() || filterRunning_;
}

QString CsvDocumentStore::withExportWaiting(const QString& text) const {
    return exportWaiting_ ? text + QStringLiteral(" · export en attente") : text;
}

void CsvDocumentStore::startExportJob() {
    // The waiting flag is cleared first, so a refused start leaves no export pending.
    assign(exportWaiting_, false, &CsvDocumentStore::exportWaitingChanged);
    const int32_t started =
        tarnix_table_export_start(handle_.get(), exportTarget_.toUtf8().constData());
    if (started != TARNIX_EXPORT_STARTED) {
        stopExportPolling();
        setStatus(started == TARNIX_EXPORT_OWN_FILE
                      ? QStringLiteral("Export refusé : c'est le fichier ouvert")
                      : QStringLiteral("Export refusé : chemin invalide"));
        return;
    }
    assign(exportRunning_, true, &CsvDocumentStore::exportRunningChanged);
    exportStarted_ = nowSeconds();
    // The first poll runs at once, so the status updates without waiting for a timer tick.
    pollExport();
}

void CsvDocumentStore::pollExport() {
    if (!handle_ || !exportActive()) {
        stopExportPolling();
        return;
    }
    // While waiting there is no engine job yet; each tick only checks whether the sort or filter
    // has ended.
    if (exportWaiting_) {
        if (!sortOrFilterRunning()) startExportJob();
        return;
    }
    TarnixTable* h = handle_.get();
    switch (tarnix_table_export_status(h)) {
        case TARNIX_JOB_DONE:
            finishExport();
            break;
        case TARNIX_JOB_RUNNING:
            assign(exportProgress_, tarnix_table_export_progress(h),
                   &CsvDocumentStore::exportProgressChanged);
            // Progress keeps updating during a cancel, but the "Annulation" status is not
            // overwritten.
            if (exportCancelling_) break;
            setStatus(QStringLiteral("Export… %1 %").arg(truncatedPercent(exportProgress_)));
            break;
        case TARNIX_JOB_WAITING:
            setStatus(isIndexing_ ? QStringLiteral("Indexation %1 % · export en attente")
                                        .arg(truncatedPercent(indexProgress_))
                                  : QStringLiteral("Export en attente"));
            break;
        // Any other status ends the job. A null error text is read as a cancellation, and a
        // non-null one as a failure message.
        default: {
            stopExportPolling();
            const EngineText error(tarnix_table_export_error(h));
            setStatus(error.isNull() ? QStringLiteral("Export annulé")
                                     : QStringLiteral("Échec de l'export : %1")
                                           .arg(QString::fromUtf8(error.bytes())));
            break;
        }
    }
}

void CsvDocumentStore::finishExport() {
    // Elapsed time counts from startExportJob, so time spent waiting for a sort or filter is left
    // out.
    const double e = nowSeconds() - exportStarted_;
    // The row count is read before stopExportPolling resets the export state.
    const qint64 rows = tarnix_table_export_rows(handle_.get());
    stopExportPolling();
    assign(exportedRows_, rows, &CsvDocumentStore::exportedRowsChanged);
    setStatus(QStringLiteral("Vue exportée dans « %1 » : %2 lignes en %3")
                  .arg(QFileInfo(exportTarget_).fileName(), groupedInteger(rows), durationText(e)));
    log(QStringLiteral("[tables] vue exportée : %1 lignes en %2 ms")
            .arg(QString::number(rows), QString::number(wholeMillis(e))));
}

void CsvDocumentStore::cancelExport() {
    if (!exportActive()) return;
    // With no handle, or while waiting, no engine job exists, so stopping the timer and state is
    // enough.
    if (!handle_ || exportWaiting_) {
        stopExportPolling();
        setStatus(QStringLiteral("Export annulé"));
        return;
    }
    // The job may be renaming its finished file right now: its final status, seen by the
    // poll, says whether the export was cancelled or had completed.
    tarnix_table_export_cancel(handle_.get());
    // exportCancelling_ keeps the progress ticks from replacing the cancel status until
    // stopExportPolling clears the flag.
    exportCancelling_ = true;
    setStatus(QStringLiteral("Annulation de l'export…"));
    pollExport();
}

void CsvDocumentStore::stopExportPolling() {
    exportTimer_.stop();
    exportCancelling_ = false;
    assign(exportWaiting_, false, &CsvDocumentStore::exportWaitingChanged);
    assign(exportRunning_, false, &CsvDocumentStore::exportRunningChanged);
    assign(exportProgress_, 0.0, &CsvDocumentStore::exportProgressChanged);
}

}  // namespace tarnix
