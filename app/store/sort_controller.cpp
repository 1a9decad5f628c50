/*
 * Drives the engine's sort job and the store's sort state: pending while the engine computes,
 * applied once the result is shown. toggle() picks the next sort, and apply() either starts it
 * through launch() or cancels and returns to file order. poll() runs every 50 ms, reports progress
 * or a wait, and calls finish() once the job is done. stopPolling() clears only the pending state.
 * orderChanged fires whenever applied is set or dropped, except in close().
 */
#include "sort_controller.hpp"

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "export_controller.hpp"
#include "store_text.hpp"

namespace tarnix {

SortController::SortController(StoreCore& core)
    : PolledJob(core, QStringLiteral("sortTimer"), 50), state_(core.state.sort) {}

void SortController::toggle(qint64 column) {
    if (column < 0 || column >= core_.state.doc.columnCount) return;
    // A pending sort counts as current. Clicking its column while it runs moves on from the
    // requested direction: a pending ascending sort becomes descending, then file order.
    const std::optional<CsvSort> current = state_.pending ? state_.pending : state_.applied;
    if (!current || current->column != column) {
        apply(CsvSort{column, true});
    } else if (current->ascending) {
        apply(CsvSort{column, false});
    } else {
        apply(std::nullopt);
    }
}

void SortController::apply(std::optional<CsvSort> requested) {
    TarnixTable* h = core_.table();
    if (!h || core_.state.doc.isLoading) return;
    if (!requested) {
        // Read before stopPolling() clears pending. Cancelling a sort still being computed, with
        // none applied, reports a cancelled sort; every other case reports file order.
        const bool hadPending = state_.pending.has_value();
        tarnix_table_sort_cancel(h);
        stopPolling();
        say(hadPending && !state_.applied ? Said::Cancelled : Said::FileOrder);
        if (state_.applied) dropApplied();
        return;
    }
    const CsvSort wanted = *requested;
    // When launch() refuses (no table, the file changed on disk, or the engine did not take the
    // job), the reset step is skipped, so pending and progress stay as they were.
    launch(
        [this, wanted](TarnixTable* table) {
            // On a large table the grid falls back to file order while the new sort runs, rather
            // than keeping an order that is about to be replaced after a long wait.
            if (state_.applied && core_.state.doc.rowCount > StoreLimits::largeTableRows) {
                tarnix_table_sort_cancel(table);
                dropApplied();
            }
            return tarnix_table_sort_start(table, wanted.column, wanted.ascending ? 1 : 0) == 0;
        },
        [this, wanted] {
            core_.assign(state_.pending, wanted, &CsvDocumentStore::pendingSortChanged);
            core_.assign(state_.progress, 0.0, &CsvDocumentStore::sortProgressChanged);
        });
}

void SortController::poll() {
    TarnixTable* h = core_.table();
    if (!h || !state_.pending) {
        stopPolling();
        return;
    }
    const CsvSort p = *state_.pending;
    switch (tarnix_table_sort_status(h)) {
        case TARNIX_JOB_DONE:
            // A filter shown or cleared while the job ran leaves rows its order does not cover;
            // sort those rows instead of showing them unsorted under a sorted header.
            if (tarnix_table_shown_kind(h) != TARNIX_SHOWN_ORDERED) {
                // The same column and direction start again on the rows now shown. Polling goes on
                // with pending unchanged; only a refused restart ends it as cancelled.
                if (tarnix_table_sort_start(h, p.column, p.ascending ? 1 : 0) == 0) break;
                stopPolling();
                say(Said::Cancelled);
                break;
            }
            finish(p);
            break;
        case TARNIX_JOB_RUNNING:
            // A job that has moved from waiting to running clears the queued flag.
            core_.assign(state_.queued, false, &CsvDocumentStore::sortQueuedChanged);
            core_.assign(state_.progress, tarnix_table_sort_progress(h),
                         &CsvDocumentStore::sortProgressChanged);
            say(Said::Running, p);
            break;
        case TARNIX_JOB_WAITING:
            core_.assign(state_.queued, true, &CsvDocumentStore::sortQueuedChanged);
            say(Said::Waiting, p);
            break;
        // Any other status ends the job as cancelled, and any sort already applied stays in place.
        default:
            stopPolling();
            say(Said::Cancelled);
            break;
    }
}

void SortController::finish(const CsvSort& p) {
    // Elapsed time is read first, before the state changes and notifications below.
    const double e = elapsed();
    stopPolling();
    core_.assign(state_.applied, p, &CsvDocumentStore::sortChanged);
    // orderChanged runs after applied is set, so its handlers see the new sort.
    if (orderChanged) orderChanged();
    say(Said::Sorted, p, e);
    core_.log(QStringLiteral("[tables] tri colonne %1 %2 : %3 lignes en %4 ms")
                  .arg(QString::number(p.column),
                       p.ascending ? QStringLiteral("asc") : QStringLiteral("desc"),
                       QString::number(core_.state.doc.rowCount), QString::number(wholeMillis(e))));
}

void SortController::say(Said what, const CsvSort& sort, double seconds) {
    const QString col = core_.columnName(sort.column, QStringLiteral("la colonne "));
    switch (what) {
        case Said::FileOrder:
            core_.setStatus(QStringLiteral("Ordre du fichier"));
            return;
        case Said::Cancelled:
            core_.setStatus(QStringLiteral("Tri annulé"));
            return;
        case Said::Sorted: {
            const QString direction =
                sort.ascending ? QStringLiteral("croissant") : QStringLiteral("décroissant");
            core_.setStatus(QStringLiteral("Trié par %1 (%2) en %3")
                                .arg(col, direction, durationText(seconds)));
            return;
        }
        case Said::Running:
            core_.setStatus(withExportWaiting(
                core_.state, QStringLiteral("Tri sur %1… %2 %")
                                 .arg(col, QString::number(truncatedPercent(state_.progress)))));
            return;
        case Said::Waiting: {
            const IndexState& index = core_.state.index;
            // A sort waiting behind the index shows the index's progress, as in "Indexation 40 % ·
            // tri en attente", the wording the index controller uses for the same wait.
            core_.setStatus(withExportWaiting(
                core_.state, index.running ? QStringLiteral("Indexation %1 % · tri en attente")
                                                 .arg(truncatedPercent(index.progress))
                                           : QStringLiteral("Tri sur %1 : en attente").arg(col)));
            return;
        }
    }
}

void SortController::stopPolling() {
    stopTimer();
    // applied is left alone, so stopping a new sort keeps the previous order on screen.
    core_.assign(state_.pending, std::nullopt, &CsvDocumentStore::pendingSortChanged);
    core_.assign(state_.queued, false, &CsvDocumentStore::sortQueuedChanged);
    core_.assign(state_.progress, 0.0, &CsvDocumentStore::sortProgressChanged);
}

void SortController::dropApplied() {
    core_.assign(state_.applied, std::nullopt, &CsvDocumentStore::sortChanged);
    if (orderChanged) orderChanged();
}

void SortController::close() {
    stopPolling();
    // Unlike dropApplied(), no orderChanged call follows.
    core_.assign(state_.applied, std::nullopt, &CsvDocumentStore::sortChanged);
}

}  // namespace tarnix
