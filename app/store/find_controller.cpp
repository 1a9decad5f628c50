/*
 * Runs the engine's find over the table and moves a current match through its results. Typing goes
 * through a 200 ms single-shot debounce to start, which launches the engine job. poll, every 50,
 * reads status, count and progress, selects the first match once one appears, and calls finish
 * when the job stops. step walks matches in file order, or in shown order when core_ reports an
 * ordered view, wrapping at both ends. cursor_ holds a source row and position_ a shown row;
 * select, restart, closeBar and close keep them in line with the selected cell.
 */
#include "find_controller.hpp"

#include <limits>

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "store_text.hpp"

namespace tarnix {
namespace {

// Used as the starting point of a backward search, so it begins past the last row.
constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

}  // namespace

// Each query change restarts the single-shot timer, so start runs only after 200 ms without
// typing.
FindController::FindController(StoreCore& core)
    : PolledJob(core, QStringLiteral("findTimer"), 50), state_(core.state.find) {
    debounce_.setObjectName(QStringLiteral("findDebounce"));
    debounce_.setSingleShot(true);
    debounce_.setInterval(200);
    debounce_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&debounce_, &QTimer::timeout, [this] { start(); });
}

void FindController::queryChanged() {
    // An active search whose query is back to the text it started with is not restarted.
    if (state_.active && core_.state.view.findQuery == startedQuery_) return;
    debounce_.start();
}

void FindController::start() {
    // Stops the debounce so a direct call is not followed by a second start.
    debounce_.stop();
    if (!core_.table()) return;
    const QString& query = core_.state.view.findQuery;
    const QString q = trimmedOfNewlines(query);
    // A query that is empty once trimmed ends the search instead of starting one.
    if (q.isEmpty()) {
        clear();
        return;
    }
    // A new search starts near what the user looks at: the cursor, else the top visible row.
    const bool ordered = core_.isOrdered();
    qint64 from = 0;
    if (!ordered) from = cursor_ ? *cursor_ : (core_.topVisibleRow ? core_.topVisibleRow() : 0);
    // -1 is passed when no column is chosen.
    const qint64 column = state_.column.value_or(-1);
    launch(
        [&q, column, from](TarnixTable* table) {
            const QByteArray text = q.toUtf8();
            return tarnix_table_find_start(table, text.constData(), column, from) == 0;
        },
        [this, &query, ordered, from] {
            if (!ordered) {
                // The first step then lands on the first match at or after `from`.
                cursor_ = from - 1;
                position_.reset();
            }
            startedQuery_ = query;
            core_.assign(state_.active, true, &CsvDocumentStore::findActiveChanged);
            core_.assign(state_.running, true, &CsvDocumentStore::findRunningChanged);
            core_.assign(state_.count, 0, &CsvDocumentStore::findCountChanged);
            core_.assign(state_.progress, 0.0, &CsvDocumentStore::findProgressChanged);
            core_.assign(state_.currentMatch, std::nullopt, &CsvDocumentStore::currentMatchChanged);
            core_.assign(state_.currentRank, std::nullopt, &CsvDocumentStore::currentRankChanged);
            awaitsFirst_ = true;
            core_.increment(state_.revision, &CsvDocumentStore::findRevisionChanged);
        });
}

void FindController::poll() {
    TarnixTable* h = core_.table();
    // Without a table or an active search, only the timer stops, with no finish and no status.
    if (!h || !state_.active) {
        stopTimer();
        return;
    }
    const int status = tarnix_table_find_status(h);
    const qint64 count = tarnix_table_find_count(h);
    core_.assign(state_.progress, tarnix_table_find_progress(h),
                 &CsvDocumentStore::findProgressChanged);
    core_.assign(state_.count, count, &CsvDocumentStore::findCountChanged);
    const bool running = status == TARNIX_FIND_RUNNING;
    // The first poll with a match steps to it without announcing a wrap.
    if (awaitsFirst_ && count > 0) {
        awaitsFirst_ = false;
        step(true, false);
    } else if (state_.currentMatch) {
        // Ranks in the shown order wait for the end of the job.
        if (core_.isOrdered() && running) return;
        refreshCurrentRank();
    }
    // Any status other than running ends the job.
    if (!running) finish();
}

void FindController::finish() {
    TarnixTable* h = core_.table();
    stopTimer();
    core_.assign(state_.running, false, &CsvDocumentStore::findRunningChanged);
    core_.assign(state_.progress, 1.0, &CsvDocumentStore::findProgressChanged);
    // While a filter is shown, the count becomes the engine's sorted count. If nothing is selected
    // yet and that count is positive, the first match is selected.
    if (core_.state.filter.shown) {
        const qint64 m = tarnix_table_find_count_sorted(h);
        core_.assign(state_.count, m, &CsvDocumentStore::findCountChanged);
        if (!state_.currentMatch && m > 0) step(true, false);
    }
    // A first match selected on the poll that saw the job end has no rank yet in an ordered
    // view; now that the job is done it can have one.
    if (state_.currentMatch && !state_.currentRank) refreshCurrentRank();
    say(state_.count > 0 ? Said::Found : Said::NothingFound, elapsed());
}

// The wrap lines return before logging; Found and NothingFound break out of the switch and reach
// the log below. A count of 1 picks the singular wording.
void FindController::say(Said what, double seconds) {
    const QString& query = core_.state.view.findQuery;
    switch (what) {
        case Said::WrappedToStart:
            return core_.setStatus(QStringLiteral("Recherche reprise au début"));
        case Said::WrappedToEnd:
            return core_.setStatus(QStringLiteral("Recherche reprise à la fin"));
        case Said::Found: {
            const QString found = state_.count == 1 ? QStringLiteral("ligne trouvée")
                                                    : QStringLiteral("lignes trouvées");
            core_.setStatus(QStringLiteral("%1 %2 en %3 s")
                                .arg(groupedInteger(state_.count), found, oneDecimal(seconds)));
            break;
        }
        case Said::NothingFound:
            core_.setStatus(QStringLiteral("Aucun résultat pour « ") + query +
                            QStringLiteral(" »"));
            break;
    }
    // A finished search is logged too.
    const QString scope =
        state_.column ? QString::number(*state_.column) : QStringLiteral("toutes");
    core_.log(QStringLiteral("[tables] recherche « ") + query +
              QStringLiteral(" » colonne %1 : %2 lignes en %3 s")
                  .arg(scope, QString::number(state_.count), oneDecimal(seconds)));
}

// d is the shown row and r the source row of the match; in file order they are equal. A cell is
// selected only when the search has a column. The wrap is announced only when announceWrap is set.
void FindController::step(bool forward, bool announceWrap) {
    if (!core_.table()) return;
    if (!state_.active) {
        // Asking for a match without a search opens the find bar.
        showBar();
        return;
    }
    if (state_.count < 1) return;
    const bool ordered = core_.isOrdered();
    bool wrapped = false;
    qint64 d = 0;
    const std::optional<qint64> r =
        ordered ? stepOrdered(forward, wrapped, d) : stepFileOrder(forward, wrapped);
    if (!r) return;
    if (!ordered) d = *r;
    core_.assign(state_.currentMatch, *r, &CsvDocumentStore::currentMatchChanged);
    if (state_.column) select(CsvCellAddress{d, *state_.column});
    cursor_ = *r;
    position_ = d;
    // In an ordered view, the rank is cleared while the job runs and computed once it ends.
    if (!ordered || !state_.running) {
        refreshCurrentRank();
    } else {
        core_.assign(state_.currentRank, std::nullopt, &CsvDocumentStore::currentRankChanged);
    }
    core_.requestScroll(d, state_.column);
    core_.increment(state_.revision, &CsvDocumentStore::findRevisionChanged);
    if (wrapped && announceWrap) say(forward ? Said::WrappedToStart : Said::WrappedToEnd);
}

// Steps from the shown position: position_ if known, else the shown row of cursor_, else cursor_
// itself. With no cursor, the search starts at an edge. On no hit it retries from the edge and
// sets wrapped. A negative sort_row result falls back to d.
std::optional<qint64> FindController::stepOrdered(bool forward, bool& wrapped, qint64& d) {
    TarnixTable* h = core_.table();
    qint64 from = forward ? -1 : kLargest;
    if (cursor_ && *cursor_ >= 0) {
        from = position_ ? *position_ : core_.displayRowIfShown(*cursor_).value_or(*cursor_);
    }
    d = forward ? tarnix_table_find_next_sorted(h, from) : tarnix_table_find_prev_sorted(h, from);
    if (d < 0) {
        d = forward ? tarnix_table_find_next_sorted(h, -1)
                    : tarnix_table_find_prev_sorted(h, kLargest);
        wrapped = true;
        if (d < 0) return std::nullopt;
    }
    const qint64 r = tarnix_table_sort_row(h, d);
    return r < 0 ? d : r;
}

// For example, after start from row 40, cursor_ is 39, so the first forward step asks for the next
// match after 39.
std::optional<qint64> FindController::stepFileOrder(bool forward, bool& wrapped) {
    TarnixTable* h = core_.table();
    const qint64 from = cursor_.value_or(-1);
    qint64 r = forward ? tarnix_table_find_next(h, from) : tarnix_table_find_prev(h, from);
    if (r < 0) {
        r = forward ? tarnix_table_find_next(h, -1) : tarnix_table_find_prev(h, kLargest);
        wrapped = true;
    }
    // If there is still no match after wrapping, nothing moves, although wrapped is already set.
    if (r < 0) return std::nullopt;
    return r;
}

// The engine's rank is 0-based and is stored plus one, so rank 0 displays as "1 sur N". In an
// ordered view, position_ is used only while cursor_ still points at the current match.
void FindController::refreshCurrentRank() {
    TarnixTable* h = core_.table();
    if (!h || !state_.active || !state_.currentMatch) {
        core_.assign(state_.currentRank, std::nullopt, &CsvDocumentStore::currentRankChanged);
        return;
    }
    const qint64 c = *state_.currentMatch;
    qint64 rank = 0;
    if (core_.isOrdered()) {
        const qint64 p =
            cursor_ == c && position_ ? *position_ : core_.displayRowIfShown(c).value_or(c);
        rank = tarnix_table_find_rank_sorted(h, p);
    } else {
        rank = tarnix_table_find_rank(h, c);
    }
    core_.assign(state_.currentRank, rank + 1, &CsvDocumentStore::currentRankChanged);
}

// Possible results include "Recherche… 42 %" while running without matches, "3 trouvées… 42 %"
// while running with matches, and "2 sur 3" once done with a rank. Without a rank, only the found
// count is shown.
QString FindController::summary() const {
    if (!state_.active) return {};
    const QString pct = QString::number(truncatedPercent(state_.progress));
    const qint64 count = state_.count;
    if (count < 1) {
        return state_.running ? QStringLiteral("Recherche… %1 %").arg(pct)
                              : QStringLiteral("Aucun résultat");
    }
    const QString base = count == 1 ? QStringLiteral("1 trouvée")
                                    : QStringLiteral("%1 trouvées").arg(groupedInteger(count));
    if (state_.running) return QStringLiteral("%1… %2 %").arg(base, pct);
    if (!state_.currentRank) return base;
    return QStringLiteral("%1 sur %2")
        .arg(groupedInteger(*state_.currentRank), groupedInteger(count));
}

// `row` is a shown row mapped to its source row before the checks. The current match is reported
// apart from the other matches.
RowMatch FindController::rowMatch(qint64 row) const {
    TarnixTable* h = core_.table();
    if (!h || !state_.active || state_.count <= 0) return RowMatch::None;
    const qint64 r = core_.sourceRowOf(row);
    if (state_.currentMatch && r == *state_.currentMatch) return RowMatch::Current;
    return tarnix_table_find_contains(h, r) != 0 ? RowMatch::Match : RowMatch::None;
}

// Both cursors move only when a cell is given and differs from the previous one. Selecting nothing
// keeps them.
void FindController::select(std::optional<CsvCellAddress> cell) {
    ViewState& view = core_.state.view;
    const std::optional<CsvCellAddress> previous = view.selectedCell;
    core_.assign(view.selectedCell, cell, &CsvDocumentStore::selectedCellChanged);
    if (!cell || (previous && *previous == *cell)) return;
    position_ = cell->row;
    cursor_ = core_.sourceRowOf(cell->row);
}

// The revision is bumped only if a search was active, so clearing an idle find emits no
// findRevisionChanged.
void FindController::clear() {
    debounce_.stop();
    stopTimer();
    if (core_.table()) tarnix_table_find_cancel(core_.table());
    const bool wasActive = state_.active;
    core_.assign(state_.active, false, &CsvDocumentStore::findActiveChanged);
    core_.assign(state_.running, false, &CsvDocumentStore::findRunningChanged);
    core_.assign(state_.count, 0, &CsvDocumentStore::findCountChanged);
    core_.assign(state_.progress, 0.0, &CsvDocumentStore::findProgressChanged);
    core_.assign(state_.currentMatch, std::nullopt, &CsvDocumentStore::currentMatchChanged);
    core_.assign(state_.currentRank, std::nullopt, &CsvDocumentStore::currentRankChanged);
    awaitsFirst_ = false;
    if (wasActive) core_.increment(state_.revision, &CsvDocumentStore::findRevisionChanged);
}

// Resetting position_ makes stepOrdered derive the shown row again from cursor_.
void FindController::restart() {
    if (!state_.active) return;
    // The new search starts at the current match.
    if (state_.currentMatch && cursor_ != state_.currentMatch) {
        cursor_ = state_.currentMatch;
        position_.reset();
    }
    start();
}

// Only a finished search is recounted. The revision is bumped only when the sorted count differs.
void FindController::recount() {
    if (!state_.active || state_.running) return;
    const qint64 m = tarnix_table_find_count_sorted(core_.table());
    if (m == state_.count) return;
    core_.assign(state_.count, m, &CsvDocumentStore::findCountChanged);
    core_.increment(state_.revision, &CsvDocumentStore::findRevisionChanged);
}

// select(std::nullopt) returns before touching cursor_, so the source row is kept while the shown
// row is forgotten.
void FindController::leaveShownPosition() {
    position_.reset();
    select(std::nullopt);
}

// A new column restarts the search at once, without the debounce. An empty query then clears it.
void FindController::setColumn(std::optional<qint64> column) {
    if (column == state_.column) return;
    core_.assign(state_.column, column, &CsvDocumentStore::findColumnChanged);
    start();
}

// Incrementing focusToken is the signal that the find bar should take focus.
void FindController::showBar() {
    core_.assign(core_.state.view.barMode, SearchBarMode::Find, &CsvDocumentStore::barModeChanged);
    core_.increment(core_.state.view.focusToken, &CsvDocumentStore::focusTokenChanged);
}

// After the query and column are dropped, the cursors follow the selected cell, so the next search
// starts from it.
void FindController::closeBar() {
    ViewState& view = core_.state.view;
    core_.assign(view.barMode, SearchBarMode::Hidden, &CsvDocumentStore::barModeChanged);
    core_.assign(view.findQuery, QString(), &CsvDocumentStore::findQueryUpdated);
    clear();
    core_.assign(state_.column, std::nullopt, &CsvDocumentStore::findColumnChanged);
    if (view.selectedCell) {
        cursor_ = core_.sourceRowOf(view.selectedCell->row);
        position_ = view.selectedCell->row;
    } else {
        cursor_.reset();
        position_.reset();
    }
}

// Unlike closeBar, forgets both cursors entirely.
void FindController::close() {
    clear();
    core_.assign(state_.column, std::nullopt, &CsvDocumentStore::findColumnChanged);
    cursor_.reset();
    position_.reset();
}

}  // namespace tarnix
