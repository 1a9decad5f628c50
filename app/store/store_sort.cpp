// Sorting: cycling a column through ascending, descending and file order, running the engine's
// sort job and switching the grid to the new order once it is done.

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {

// Cycles a column through ascending, descending and file order. A pending sort is read before the
// applied one, so clicks made while a job runs advance from the last request. Example: column 2 is
// sorted ascending and column 2 descending is pending, so the next click on column 2 returns to
// file order. A click on another column always starts that column ascending.
void CsvDocumentStore::toggleSort(qint64 column) {
    if (column < 0 || column >= columnCount_) return;
    const std::optional<CsvSort> current = pendingSort_ ? pendingSort_ : sort_;
    if (!current || current->column != column) {
        applySort(CsvSort{column, true});
    } else if (current->ascending) {
        applySort(CsvSort{column, false});
    } else {
        applySort(std::nullopt);
    }
}

// A sort is requested only with a table handle and while not loading. Clearing cancels the engine
// job and stops polling. It resets the shown order only if a sort had actually been applied.
void CsvDocumentStore::applySort(std::optional<CsvSort> requested) {
    if (!handle_ || isLoading_) return;
    TarnixTable* h = handle_.get();
    if (!requested) {
        const bool hadPending = pendingSort_.has_value();
        tarnix_table_sort_cancel(h);
        stopSortPolling();
        // The cancelled status is used only when a job was pending and no sort was yet applied.
        // Otherwise the grid is back in, or already was in, file order.
        setStatus(hadPending && !sort_ ? QStringLiteral("Tri annulé")
                                       : QStringLiteral("Ordre du fichier"));
        if (sort_) {
            assign(sort_, std::nullopt, &CsvDocumentStore::sortChanged);
            orderChanged();
        }
        return;
    }
    // When checkChangedOnDisk reports true, no job starts and the current order is kept.
    if (checkChangedOnDisk()) return;
    // On a large table the grid falls back to file order while the new sort runs, rather than
    // keeping an order that is about to be replaced after a long wait.
    if (sort_ && rowCount_ > largeTableRows) {
        tarnix_table_sort_cancel(h);
        assign(sort_, std::nullopt, &CsvDocumentStore::sortChanged);
        orderChanged();
    }
    // A nonzero result means the engine did not start the job. No pending state or timer is set
    // then.
    if (tarnix_table_sort_start(h, requested->column, requested->ascending ? 1 : 0) != 0) return;
    assign(pendingSort_, requested, &CsvDocumentStore::pendingSortChanged);
    assign(sortProgress_, 0.0, &CsvDocumentStore::sortProgressChanged);
    // The start time feeds the elapsed time reported when the job is done. The immediate poll
    // updates the status without waiting for the first timer tick.
    sortStarted_ = nowSeconds();
    sortTimer_.start();
    pollSort();
}

// Driven by sortTimer_. Without a handle or a pending sort there is nothing to follow, so polling
// stops.
void CsvDocumentStore::pollSort() {
    if (!handle_ || !pendingSort_) {
        stopSortPolling();
        return;
    }
    TarnixTable* h = handle_.get();
    // Copied because stopSortPolling, further down, clears pendingSort_ before the finished sort
    // is applied.
    const CsvSort p = *pendingSort_;
    const QString col = columnName(p.column, QStringLiteral("la colonne "));
    switch (tarnix_table_sort_status(h)) {
        case TARNIX_JOB_DONE: {
            // A filter shown or cleared while the job ran leaves rows its order does not cover;
            // sort those rows instead of showing them unsorted under a sorted header.
            if (tarnix_table_shown_kind(h) != TARNIX_SHOWN_ORDERED) {
                // A restarted job keeps the timer and the pending sort, so later polls follow it.
                // sortStarted_ is not reset, so the reported duration includes the first run.
                if (tarnix_table_sort_start(h, p.column, p.ascending ? 1 : 0) == 0) break;
                stopSortPolling();
                setStatus(QStringLiteral("Tri annulé"));
                break;
            }
            const double e = nowSeconds() - sortStarted_;
            stopSortPolling();
            // The applied sort changes only here, once the engine's order covers the shown rows.
            // orderChanged then resets everything tied to row positions.
            assign(sort_, p, &CsvDocumentStore::sortChanged);
            orderChanged();
            const QString direction =
                p.ascending ? QStringLiteral("croissant") : QStringLiteral("décroissant");
            setStatus(
                QStringLiteral("Trié par %1 (%2) en %3").arg(col, direction, durationText(e)));
            log(QStringLiteral("[tables] tri colonne %1 %2 : %3 lignes en %4 ms")
                    .arg(QString::number(p.column),
                         p.ascending ? QStringLiteral("asc") : QStringLiteral("desc"),
                         QString::number(rowCount_), QString::number(wholeMillis(e))));
            break;
        }
        // Progress comes from the engine as a fraction. The status shows it truncated, so 0.376 is
        // shown as 37 %.
        case TARNIX_JOB_RUNNING:
            assign(sortQueued_, false, &CsvDocumentStore::sortQueuedChanged);
            assign(sortProgress_, tarnix_table_sort_progress(h),
                   &CsvDocumentStore::sortProgressChanged);
            setStatus(
                withExportWaiting(QStringLiteral("Tri sur %1… %2 %")
                                      .arg(col, QString::number(truncatedPercent(sortProgress_)))));
            break;
        case TARNIX_JOB_WAITING:
            assign(sortQueued_, true, &CsvDocumentStore::sortQueuedChanged);
            // While the index is being built, the waiting sort reports the index's progress
            // instead of its own.
            setStatus(withExportWaiting(isIndexing_
                                            ? QStringLiteral("Indexation %1 % · tri en attente")
                                                  .arg(truncatedPercent(indexProgress_))
                                            : QStringLiteral("Tri sur %1 : en attente").arg(col)));
            break;
        // Any other status ends polling without touching the applied sort.
        default:
            stopSortPolling();
            setStatus(QStringLiteral("Tri annulé"));
            break;
    }
}

// Only the pending job's state is reset; sort_ and the grid's order are left as they are.
void CsvDocumentStore::stopSortPolling() {
    sortTimer_.stop();
    assign(pendingSort_, std::nullopt, &CsvDocumentStore::pendingSortChanged);
    assign(sortQueued_, false, &CsvDocumentStore::sortQueuedChanged);
    assign(sortProgress_, 0.0, &CsvDocumentStore::sortProgressChanged);
}

// The selected cell is cleared because cell addresses count rows in display order, which no longer
// holds after a reorder. The revision grows before the current rank is refreshed, so the refresh
// sees the new order.
void CsvDocumentStore::orderChanged() {
    clearSortedRows();
    cursorPosition_.reset();
    setSelectedCell(std::nullopt);
    increment(revision_, &CsvDocumentStore::revisionChanged);
    refreshCurrentRank();
}

}  // namespace tarnix
