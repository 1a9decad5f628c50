// Column statistics: the engine's statistics job over the shown rows, polled until its JSON
// result can be decoded.

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {

// Each call bumps the token, even when the same column is shown again. The old figures are kept
// when the column is the same, so they stay visible until new ones decode.
void CsvDocumentStore::showStats(qint64 column) {
    if (!handle_ || column < 0 || column >= columnCount_) return;
    // Another column's figures must not stand in for this one's while they are computed.
    if (statsColumn_ != column) assign(stats_, std::nullopt, &CsvDocumentStore::statsChanged);
    assign(statsColumn_, column, &CsvDocumentStore::statsColumnChanged);
    increment(statsToken_, &CsvDocumentStore::statsTokenChanged);
    startStats();
}

// Needs a chosen column. If the engine refuses the job, the running flag stays false and no timer
// starts.
void CsvDocumentStore::startStats() {
    if (!handle_ || !statsColumn_) return;
    if (checkChangedOnDisk()) return;
    if (tarnix_table_stats_start(handle_.get(), *statsColumn_) != 0) return;
    assign(statsRunning_, true, &CsvDocumentStore::statsRunningChanged);
    assign(statsProgress_, 0.0, &CsvDocumentStore::statsProgressChanged);
    statsStarted_ = nowSeconds();
    statsTimer_.start();
    pollStats();
}

void CsvDocumentStore::pollStats() {
    if (!handle_ || !statsRunning_ || !statsColumn_) {
        statsTimer_.stop();
        return;
    }
    TarnixTable* h = handle_.get();
    // Waiting and running are treated alike: only the progress is reported.
    switch (tarnix_table_stats_status(h)) {
        case TARNIX_JOB_WAITING:
        case TARNIX_JOB_RUNNING:
            assign(statsProgress_, tarnix_table_stats_progress(h),
                   &CsvDocumentStore::statsProgressChanged);
            break;
        case TARNIX_JOB_DONE:
            finishStats(*statsColumn_);
            break;
        // Any other status stops polling but keeps whatever figures stats_ already holds.
        default:
            stopStatsPolling();
            break;
    }
}

// Polling stops before decoding, so no further tick reaches this method for the same job.
void CsvDocumentStore::finishStats(qint64 c) {
    stopStatsPolling();
    assign(statsProgress_, 1.0, &CsvDocumentStore::statsProgressChanged);
    {
        const EngineText text(tarnix_table_stats_json(handle_.get()));
        // When decoding fails, stats_ keeps its earlier value, and the status is still set.
        if (std::optional<ColumnStatistics> decoded = decodeStatistics(text.bytes(), c)) {
            assign(stats_, std::move(decoded), &CsvDocumentStore::statsChanged);
        }
    }
    const double e = nowSeconds() - statsStarted_;
    // The header names the column even when it is empty; only a column past the headers is
    // named by its number.
    const QString name =
        c < headers_.size() ? headers_.at(c) : QStringLiteral("colonne %1").arg(c + 1);
    setStatus(QStringLiteral("Statistiques de ") + name + QStringLiteral(" en ") + durationText(e));
    // The log line is written only when figures exist.
    if (!stats_) return;
    QStringList top;
    // Up to three frequent values as "value=count", for example "a=10 b=7 c=3".
    for (qsizetype i = 0; i < std::min<qsizetype>(3, stats_->top.size()); ++i) {
        top.append(stats_->top.at(i).value + QLatin1Char('=') +
                   QString::number(stats_->top.at(i).count));
    }
    log(QStringLiteral("[tables] stats colonne %1 : %2 lignes, %3 renseignées, %4 vides, "
                       "%5 distinctes%6, top %7 en %8 ms")
            .arg(QString::number(c), QString::number(stats_->rows), QString::number(stats_->count),
                 QString::number(stats_->empty), QString::number(stats_->distinct),
                 stats_->distinctExact ? QString() : QStringLiteral(" (estimation)"),
                 top.join(QLatin1Char(' ')), QString::number(wholeMillis(e))));
}

// The column and its figures stay, so the panel keeps showing the last result.
void CsvDocumentStore::stopStatsPolling() {
    statsTimer_.stop();
    assign(statsRunning_, false, &CsvDocumentStore::statsRunningChanged);
}

void CsvDocumentStore::closeStats() {
    statsTimer_.stop();
    // The engine job is cancelled only while a column is chosen. The state is reset either way.
    if (handle_ && statsColumn_) tarnix_table_stats_cancel(handle_.get());
    assign(statsColumn_, std::nullopt, &CsvDocumentStore::statsColumnChanged);
    assign(stats_, std::nullopt, &CsvDocumentStore::statsChanged);
    assign(statsRunning_, false, &CsvDocumentStore::statsRunningChanged);
    assign(statsProgress_, 0.0, &CsvDocumentStore::statsProgressChanged);
}

}  // namespace tarnix
