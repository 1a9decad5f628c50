/*
 * Computes one column's statistics through the engine's stats job, polled every 50 ms. show()
 * picks the column, clearing another column's result, and start() launches the job. poll() updates
 * the progress until the job is done. finish() then reads the JSON result into the state, sets the
 * status line and logs a summary. reread() decodes the last result again, and close() cancels the
 * job and resets every field.
 */
#include "stats_controller.hpp"

#include <algorithm>

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "engine_json.hpp"
#include "store_text.hpp"

namespace tarnix {

StatsController::StatsController(StoreCore& core)
    : PolledJob(core, QStringLiteral("statsTimer"), 50), state_(core.state.stats) {}

void StatsController::show(qint64 column) {
    if (!core_.table() || column < 0 || column >= core_.state.doc.columnCount) return;
    // Another column's figures must not stand in for this one's while they are computed.
    if (state_.column != column)
        core_.assign(state_.result, std::nullopt, &CsvDocumentStore::statsChanged);
    core_.assign(state_.column, column, &CsvDocumentStore::statsColumnChanged);
    // The token grows on every call, even for the column already shown.
    core_.increment(state_.token, &CsvDocumentStore::statsTokenChanged);
    start();
}

void StatsController::start() {
    if (!core_.table() || !state_.column) return;
    const qint64 column = *state_.column;
    // When launch() refuses, running stays false and any result still held stays in place.
    launch([column](TarnixTable* table) { return tarnix_table_stats_start(table, column) == 0; },
           [this] {
               core_.assign(state_.running, true, &CsvDocumentStore::statsRunningChanged);
               core_.assign(state_.progress, 0.0, &CsvDocumentStore::statsProgressChanged);
           });
}

void StatsController::poll() {
    TarnixTable* h = core_.table();
    if (!h || !state_.running || !state_.column) {
        stopTimer();
        return;
    }
    switch (tarnix_table_stats_status(h)) {
        case TARNIX_JOB_WAITING:
        // A job still queued and a running one are handled alike: both only update the progress.
        case TARNIX_JOB_RUNNING:
            core_.assign(state_.progress, tarnix_table_stats_progress(h),
                         &CsvDocumentStore::statsProgressChanged);
            break;
        case TARNIX_JOB_DONE:
            finish(*state_.column);
            break;
        default:
            // Any other status stops polling with running false, and the last result, if any, is
            // kept.
            stopPolling();
            break;
    }
}

void StatsController::finish(qint64 c) {
    stopPolling();
    core_.assign(state_.progress, 1.0, &CsvDocumentStore::statsProgressChanged);
    readResult(c);
    // Read after readResult(), so the time shown includes decoding the result.
    const double e = elapsed();
    say(c, e);
    const std::optional<ColumnStatistics>& stats = state_.result;
    // With no result at all (nothing decoded and nothing kept), the log line is skipped.
    if (!stats) return;
    QStringList top;
    // Up to three top values, written as value=count pairs joined by spaces: "a=10 b=7 c=3".
    for (qsizetype i = 0; i < std::min<qsizetype>(3, stats->top.size()); ++i) {
        top.append(stats->top.at(i).value + QLatin1Char('=') +
                   QString::number(stats->top.at(i).count));
    }
    core_.log(QStringLiteral("[tables] stats colonne %1 : %2 lignes, %3 renseignées, %4 vides, "
                             "%5 distinctes%6, top %7 en %8 ms")
                  .arg(QString::number(c), QString::number(stats->rows),
                       QString::number(stats->count), QString::number(stats->empty),
                       QString::number(stats->distinct),
                       stats->distinctExact ? QString() : QStringLiteral(" (estimation)"),
                       top.join(QLatin1Char(' ')), QString::number(wholeMillis(e))));
}

void StatsController::say(qint64 c, double seconds) {
    const QStringList& headers = core_.state.doc.headers;
    // The header names the column even when it is empty; only a column past the headers is
    // named by its number.
    const QString name =
        c < headers.size() ? headers.at(c) : QStringLiteral("colonne %1").arg(c + 1);
    core_.setStatus(QStringLiteral("Statistiques de ") + name + QStringLiteral(" en ") +
                    durationText(seconds));
}

void StatsController::readResult(qint64 c) {
    const EngineText text(tarnix_table_stats_json(core_.table()));
    // A result that does not decode leaves the current one in place.
    if (std::optional<ColumnStatistics> decoded = decodeStatistics(text.bytes(), c)) {
        core_.assign(state_.result, std::move(decoded), &CsvDocumentStore::statsChanged);
    }
}

void StatsController::reread() {
    // Only a finished result is read again; while a job runs, or with no column, nothing happens.
    if (state_.result && !state_.running && state_.column) readResult(*state_.column);
}

void StatsController::stopPolling() {
    stopTimer();
    core_.assign(state_.running, false, &CsvDocumentStore::statsRunningChanged);
}

void StatsController::close() {
    stopTimer();
    // The engine's job is cancelled only when a column is set, because start() launches a job only
    // when one is.
    if (core_.table() && state_.column) tarnix_table_stats_cancel(core_.table());
    core_.assign(state_.column, std::nullopt, &CsvDocumentStore::statsColumnChanged);
    core_.assign(state_.result, std::nullopt, &CsvDocumentStore::statsChanged);
    core_.assign(state_.running, false, &CsvDocumentStore::statsRunningChanged);
    core_.assign(state_.progress, 0.0, &CsvDocumentStore::statsProgressChanged);
}

}  // namespace tarnix
