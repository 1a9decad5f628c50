/*
 * Follows the engine's background indexing of the open table on a 100 ms timer. begin() records
 * whether indexing still runs and starts the timer. Each poll() hands the new row and column
 * counts to the document and updates the progress and the status line. On completion it calls
 * finish(), which marks the index done and reports the row count and the time taken. afterPoll
 * runs last in every poll that finds a table, after the status line is set.
 */
#include "index_controller.hpp"

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "store_text.hpp"

namespace tarnix {

IndexController::IndexController(StoreCore& core, StoreDocument& document)
    : PolledJob(core, QStringLiteral("indexTimer"), 100),
      document_(document),
      state_(core.state.index) {}

void IndexController::begin(bool complete) {
    core_.assign(state_.running, !complete, &CsvDocumentStore::isIndexingChanged);
    core_.assign(state_.progress, tarnix_csv_index_progress(core_.table()),
                 &CsvDocumentStore::indexProgressChanged);
    // The status line says the table opened first; the index's progress follows on the timer.
    if (!complete) beginPolling(false);
}

void IndexController::poll() {
    TarnixTable* h = core_.table();
    if (!h) {
        stopTimer();
        return;
    }
    // A file changed under the indexer: its counts no longer describe the file, and the status
    // line says so instead of the progress.
    if (core_.checkChangedOnDisk()) {
        // Indexing stops here without finish(): the progress keeps its last value and no
        // completion summary is logged.
        stopTimer();
        core_.assign(state_.running, false, &CsvDocumentStore::isIndexingChanged);
        return;
    }
    const bool complete = tarnix_csv_index_complete(h) != 0;
    const qint64 rows = tarnix_csv_row_count(h);
    const qint64 columns = tarnix_csv_column_count(h);
    document_.followIndex(rows, columns);
    core_.assign(state_.progress, tarnix_csv_index_progress(h),
                 &CsvDocumentStore::indexProgressChanged);
    // The document's source error is read before finish(), so say() can show it in place of the
    // row count.
    if (complete) {
        document_.readSourceError();
        finish(elapsed());
    } else {
        say(Said::Progress, 0);
    }
    if (afterPoll) afterPoll(complete);
}

void IndexController::finish(double seconds) {
    stopTimer();
    core_.assign(state_.running, false, &CsvDocumentStore::isIndexingChanged);
    core_.assign(state_.progress, 1.0, &CsvDocumentStore::indexProgressChanged);
    document_.finishIndex();
    say(Said::Complete, seconds);
}

void IndexController::say(Said what, double seconds) {
    const DocumentState& doc = core_.state.doc;
    if (what == Said::Progress) {
        // Truncated rather than rounded: a progress of 0.996 shows 99 %.
        const qint64 p = truncatedPercent(state_.progress);
        core_.setStatus(
            QStringLiteral("Indexation %1 %").arg(p) +
            (core_.state.sort.pending ? QStringLiteral(" · tri en attente") : QString()));
        ticks_ += 1;
        // Logs on every tenth progress tick; with the 100 ms timer that is about once a second
        // while indexing runs.
        if (core_.hasLogSink() && ticks_ % 10 == 0) {
            core_.log(QStringLiteral("[tables] index %1 % : %2 lignes").arg(p).arg(doc.rowCount));
        }
        return;
    }
    // The reason a table holds less than its file outlasts the count of what it holds.
    core_.setStatus(doc.sourceError.isEmpty()
                        ? QStringLiteral("%1 lignes indexées en %2 s")
                              .arg(groupedInteger(doc.rowCount), oneDecimal(seconds))
                        : doc.sourceError);
    core_.log(QStringLiteral("[tables] index complet : %1 lignes × %2 colonnes en %3 s")
                  .arg(QString::number(doc.rowCount), QString::number(doc.columnCount),
                       oneDecimal(seconds)));
}

// A closing document leaves the progress at 1.0, the same value finish() sets, not at 0.
void IndexController::close() {
    stopTimer();
    core_.assign(state_.running, false, &CsvDocumentStore::isIndexingChanged);
    core_.assign(state_.progress, 1.0, &CsvDocumentStore::indexProgressChanged);
}

}  // namespace tarnix
