// Find and go-to: the debounced find job, stepping among matches with wrap-around, ranks in file
// and shown order, match highlighting, and jumping to a line (waiting for the index if needed).

#include <limits>

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {
namespace {

// kLargest serves as the start for backward searches from the end and as the bound for the
// overflow check in lineNumberIn.
constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

// A line number made of the numerals in `text`, all of them ASCII digits; none when there is
// none, when another kind of numeral is among them, or on overflow.
std::optional<qint64> lineNumberIn(const QString& text) {
    // Every numeric scalar is collected and everything else is skipped. So "ligne 1 204" gives
    // 1204 and "12a3" gives 123.
    QList<char32_t> digits;
    for (const char32_t scalar : text.toUcs4()) {
        if (QChar::isNumber(scalar)) digits.append(scalar);
    }
    if (digits.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const char32_t digit : digits) {
        // A numeral that is not an ASCII digit, such as a superscript or a digit from another
        // script, rejects the whole text.
        if (digit < U'0' || digit > U'9') return std::nullopt;
        const qint64 d = static_cast<qint64>(digit - U'0');
        // This keeps value*10+d at or below kLargest. For example, when value*10+d would exceed
        // kLargest, the text is rejected instead of wrapping.
        if (value > (kLargest - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

std::optional<qint64> CsvDocumentStore::displayRowIfShown(qint64 sourceRow) const {
    // Outside an ordered view the source row is its own display row. A negative row is also
    // returned unchanged.
    if (!isOrdered() || !handle_ || sourceRow < 0) return sourceRow;
    const qint64 p = tarnix_table_sort_position(handle_.get(), sourceRow);
    // A negative sort position means the row is not among the shown rows, for example when a
    // filter hides it.
    if (p < 0) return std::nullopt;
    return p;
}

void CsvDocumentStore::findQueryChanged() {
    // Typing restarts the debounce. Returning to the query already searched does not start the
    // search again.
    if (findActive_ && findQuery_ == startedQuery_) return;
    findDebounce_.start();
}

void CsvDocumentStore::startFind() {
    findDebounce_.stop();
    if (!handle_) return;
    const QString q = trimmedOfNewlines(findQuery_);
    if (q.isEmpty()) {
        clearFindResults();
        return;
    }
    // A new search starts near what the user looks at: the cursor, else the top visible row.
    qint64 from = 0;
    // In an ordered view, from stays 0 and neither the cursor nor the top row is used.
    if (!isOrdered()) from = findCursor_ ? *findCursor_ : (topVisibleRow_ ? topVisibleRow_() : 0);
    if (checkChangedOnDisk()) return;
    const QByteArray text = q.toUtf8();
    if (tarnix_table_find_start(handle_.get(), text.constData(), findColumn_.value_or(-1), from) !=
        0) {
        return;
    }
    if (!isOrdered()) {
        // The first step then lands on the first match at or after `from`.
        findCursor_ = from - 1;
        // The old display position refers to the previous cursor, so it is dropped.
        cursorPosition_.reset();
    }
    startedQuery_ = findQuery_;
    assign(findActive_, true, &CsvDocumentStore::findActiveChanged);
    assign(findRunning_, true, &CsvDocumentStore::findRunningChanged);
    assign(findCount_, 0, &CsvDocumentStore::findCountChanged);
    assign(findProgress_, 0.0, &CsvDocumentStore::findProgressChanged);
    assign(currentMatch_, std::nullopt, &CsvDocumentStore::currentMatchChanged);
    assign(currentRank_, std::nullopt, &CsvDocumentStore::currentRankChanged);
    // The first poll that sees a match selects it automatically.
    findAwaitsFirst_ = true;
    increment(findRevision_, &CsvDocumentStore::findRevisionChanged);
    findStarted_ = nowSeconds();
    findTimer_.start();
    pollFind();
}

void CsvDocumentStore::pollFind() {
    if (!handle_ || !findActive_) {
        findTimer_.stop();
        return;
    }
    TarnixTable* h = handle_.get();
    const int status = tarnix_table_find_status(h);
    const qint64 count = tarnix_table_find_count(h);
    assign(findProgress_, tarnix_table_find_progress(h), &CsvDocumentStore::findProgressChanged);
    assign(findCount_, count, &CsvDocumentStore::findCountChanged);
    const bool running = status == TARNIX_FIND_RUNNING;
    // The first match is selected with announceWrap false, so an automatic wrap is not reported.
    if (findAwaitsFirst_ && count > 0) {
        findAwaitsFirst_ = false;
        step(true, false);
    } else if (currentMatch_) {
        // Ranks in the shown order wait for the end of the job.
        if (isOrdered() && running) return;
        refreshCurrentRank();
    }
    // Every status other than running, including cancelled or failed jobs, finishes the find.
    if (!running) finishFind();
}

void CsvDocumentStore::finishFind() {
    TarnixTable* h = handle_.get();
    findTimer_.stop();
    assign(findRunning_, false, &CsvDocumentStore::findRunningChanged);
    assign(findProgress_, 1.0, &CsvDocumentStore::findProgressChanged);
    // Under a filter, the count becomes the number of matches among the shown rows. If no match is
    // selected yet, the first shown one is selected.
    if (filterShown_) {
        const qint64 m = tarnix_table_find_count_sorted(h);
        assign(findCount_, m, &CsvDocumentStore::findCountChanged);
        if (!currentMatch_ && m > 0) step(true, false);
    }
    // A first match selected on the poll that saw the job end has no rank yet in an ordered
    // view; now that the job is done it can have one.
    if (currentMatch_ && !currentRank_) refreshCurrentRank();
    const double s = nowSeconds() - findStarted_;
    if (findCount_ > 0) {
        const QString found =
            findCount_ == 1 ? QStringLiteral("ligne trouvée") : QStringLiteral("lignes trouvées");
        setStatus(
            QStringLiteral("%1 %2 en %3 s").arg(groupedInteger(findCount_), found, oneDecimal(s)));
    } else {
        setStatus(QStringLiteral("Aucun résultat pour « ") + findQuery_ + QStringLiteral(" »"));
    }
    const QString scope = findColumn_ ? QString::number(*findColumn_) : QStringLiteral("toutes");
    log(QStringLiteral("[tables] recherche « ") + findQuery_ +
        QStringLiteral(" » colonne %1 : %2 lignes en %3 s")
            .arg(scope, QString::number(findCount_), oneDecimal(s)));
}

void CsvDocumentStore::step(bool forward, bool announceWrap) {
    if (!handle_) return;
    if (!findActive_) {
        // Asking for a match without a search opens the find bar.
        setBarMode(SearchBarMode::Find);
        increment(focusToken_, &CsvDocumentStore::focusTokenChanged);
        return;
    }
    if (findCount_ < 1) return;
    bool wrapped = false;
    // d is the display row. In file order it equals the source row r.
    qint64 d = 0;
    const std::optional<qint64> r =
        isOrdered() ? stepOrdered(forward, wrapped, d) : stepFileOrder(forward, wrapped);
    if (!r) return;
    if (!isOrdered()) d = *r;
    assign(currentMatch_, *r, &CsvDocumentStore::currentMatchChanged);
    // A cell is selected only when the search targets one column; otherwise only the row scrolls
    // into view.
    if (findColumn_) setSelectedCell(CsvCellAddress{d, *findColumn_});
    // The cursor keeps both the source row and its display position, so the next step in an
    // ordered view need not map it again.
    findCursor_ = *r;
    cursorPosition_ = d;
    // In an ordered view, ranks are computed only once the job has ended, matching pollFind.
    if (!isOrdered() || !findRunning_) {
        refreshCurrentRank();
    } else {
        assign(currentRank_, std::nullopt, &CsvDocumentStore::currentRankChanged);
    }
    requestScroll(d, findColumn_);
    increment(findRevision_, &CsvDocumentStore::findRevisionChanged);
    if (wrapped && announceWrap) {
        setStatus(forward ? QStringLiteral("Recherche reprise au début")
                          : QStringLiteral("Recherche reprise à la fin"));
    }
}

std::optional<qint64> CsvDocumentStore::stepOrdered(bool forward, bool& wrapped, qint64& d) {
    TarnixTable* h = handle_.get();
    qint64 from = forward ? -1 : kLargest;
    // The step starts from the cursor's display position. A row hidden from the shown order falls
    // back to its source number.
    if (findCursor_ && *findCursor_ >= 0) {
        from = cursorPosition_ ? *cursorPosition_
                               : displayRowIfShown(*findCursor_).value_or(*findCursor_);
    }
    d = forward ? tarnix_table_find_next_sorted(h, from) : tarnix_table_find_prev_sorted(h, from);
    // When nothing lies beyond from, the search wraps to the first or last shown match. No match
    // at all yields none.
    if (d < 0) {
        d = forward ? tarnix_table_find_next_sorted(h, -1)
                    : tarnix_table_find_prev_sorted(h, kLargest);
        wrapped = true;
        if (d < 0) return std::nullopt;
    }
    const qint64 r = tarnix_table_sort_row(h, d);
    // The result is mapped back to a source row, and d itself is used when the engine gives no
    // mapping.
    return r < 0 ? d : r;
}

std::optional<qint64> CsvDocumentStore::stepFileOrder(bool forward, bool& wrapped) {
    TarnixTable* h = handle_.get();
    const qint64 from = findCursor_.value_or(-1);
    qint64 r = forward ? tarnix_table_find_next(h, from) : tarnix_table_find_prev(h, from);
    // As in stepOrdered, a miss wraps once to the start or the end; wrapped is set even if that
    // also finds nothing.
    if (r < 0) {
        r = forward ? tarnix_table_find_next(h, -1) : tarnix_table_find_prev(h, kLargest);
        wrapped = true;
    }
    if (r < 0) return std::nullopt;
    return r;
}

void CsvDocumentStore::refreshCurrentRank() {
    if (!handle_ || !findActive_ || !currentMatch_) {
        assign(currentRank_, std::nullopt, &CsvDocumentStore::currentRankChanged);
        return;
    }
    TarnixTable* h = handle_.get();
    const qint64 c = *currentMatch_;
    qint64 rank = 0;
    if (isOrdered()) {
        // The stored display position is reused only when the cursor is this match; otherwise c is
        // mapped again.
        const qint64 p = findCursor_ == c && cursorPosition_ ? *cursorPosition_
                                                             : displayRowIfShown(c).value_or(c);
        rank = tarnix_table_find_rank_sorted(h, p);
    } else {
        rank = tarnix_table_find_rank(h, c);
    }
    // The engine's rank starts at 0, and the rank shown starts at 1. For example, the third match
    // is shown as "3 sur 12".
    assign(currentRank_, rank + 1, &CsvDocumentStore::currentRankChanged);
}

QString CsvDocumentStore::findSummary() const {
    if (!findActive_) return {};
    const QString pct = QString::number(truncatedPercent(findProgress_));
    if (findCount_ < 1) {
        return findRunning_ ? QStringLiteral("Recherche… %1 %").arg(pct)
                            : QStringLiteral("Aucun résultat");
    }
    const QString base = findCount_ == 1
                             ? QStringLiteral("1 trouvée")
                             : QStringLiteral("%1 trouvées").arg(groupedInteger(findCount_));
    // While running, the count is shown with the progress. Once done, "N sur M" appears when a
    // rank exists.
    if (findRunning_) return QStringLiteral("%1… %2 %").arg(base, pct);
    if (!currentRank_) return base;
    return QStringLiteral("%1 sur %2")
        .arg(groupedInteger(*currentRank_), groupedInteger(findCount_));
}

RowMatch CsvDocumentStore::rowMatch(qint64 row) const {
    if (!handle_ || !findActive_ || findCount_ <= 0) return RowMatch::None;
    // row is a display row and is mapped to its source row. The current match takes precedence
    // over a plain match.
    const qint64 r = sourceRowOf(row);
    if (currentMatch_ && r == *currentMatch_) return RowMatch::Current;
    return tarnix_table_find_contains(handle_.get(), r) != 0 ? RowMatch::Match : RowMatch::None;
}

void CsvDocumentStore::clearFindResults() {
    findDebounce_.stop();
    findTimer_.stop();
    if (handle_) tarnix_table_find_cancel(handle_.get());
    const bool wasActive = findActive_;
    assign(findActive_, false, &CsvDocumentStore::findActiveChanged);
    assign(findRunning_, false, &CsvDocumentStore::findRunningChanged);
    assign(findCount_, 0, &CsvDocumentStore::findCountChanged);
    assign(findProgress_, 0.0, &CsvDocumentStore::findProgressChanged);
    assign(currentMatch_, std::nullopt, &CsvDocumentStore::currentMatchChanged);
    assign(currentRank_, std::nullopt, &CsvDocumentStore::currentRankChanged);
    findAwaitsFirst_ = false;
    // findRevision_ is bumped only when a search was active, so clearing an idle bar changes
    // nothing.
    if (wasActive) increment(findRevision_, &CsvDocumentStore::findRevisionChanged);
}

void CsvDocumentStore::restartFind() {
    if (!findActive_) return;
    // The new search starts at the current match.
    if (currentMatch_ && findCursor_ != currentMatch_) {
        findCursor_ = currentMatch_;
        cursorPosition_.reset();
    }
    startFind();
}

void CsvDocumentStore::setFindColumn(std::optional<qint64> column) {
    if (column == findColumn_) return;
    assign(findColumn_, column, &CsvDocumentStore::findColumnChanged);
    startFind();
}

void CsvDocumentStore::closeBar() {
    setBarMode(SearchBarMode::Hidden);
    pendingGoTo_.reset();
    setFindQuery(QString());
    clearFindResults();
    assign(findColumn_, std::nullopt, &CsvDocumentStore::findColumnChanged);
    // Closing the bar leaves the cursor on the selected cell, so the next search starts there.
    if (selectedCell_) {
        findCursor_ = sourceRowOf(selectedCell_->row);
        cursorPosition_ = selectedCell_->row;
    } else {
        findCursor_.reset();
        cursorPosition_.reset();
    }
}

void CsvDocumentStore::showFind() {
    if (!handle_) return;
    setBarMode(SearchBarMode::Find);
    increment(focusToken_, &CsvDocumentStore::focusTokenChanged);
}

void CsvDocumentStore::showGoTo() {
    if (!handle_) return;
    setBarMode(SearchBarMode::GoTo);
    setGoToText(QString());
    increment(focusToken_, &CsvDocumentStore::focusTokenChanged);
}

void CsvDocumentStore::submitGoTo() {
    const std::optional<qint64> n = lineNumberIn(goToText_);
    // Zero, an empty entry and non-digit numerals are all rejected with the same status.
    if (!n || *n < 1) {
        setStatus(QStringLiteral("Numéro de ligne attendu"));
        return;
    }
    setBarMode(findActive_ ? SearchBarMode::Find : SearchBarMode::Hidden);
    // The jump happens now when the line is already indexed or indexing has ended. jumpToLine
    // clamps a line past the end.
    if (rowCount_ >= *n || !isIndexing_) {
        jumpToLine(*n);
        return;
    }
    // The index poller performs the jump once the line is indexed.
    pendingGoTo_ = *n;
    setStatus(QStringLiteral("Ligne %1 : en attente de l'indexation…").arg(groupedInteger(*n)));
}

void CsvDocumentStore::jumpToLine(qint64 n) {
    if (rowCount_ < 1) return;
    const qint64 line = std::min(rowCount_, n);
    const std::optional<qint64> d = displayRowIfShown(line - 1);
    // A line that a filter hides is reported instead of jumping.
    if (!d) {
        setStatus(QStringLiteral("Ligne %1 : masquée par le filtre").arg(groupedInteger(line)));
        return;
    }
    // The jump keeps the selected column, or uses column 0 when nothing is selected.
    setSelectedCell(CsvCellAddress{*d, selectedCell_ ? selectedCell_->column : 0});
    requestScroll(*d, std::nullopt);
    setStatus(rowCount_ >= n ? QStringLiteral("Ligne %1").arg(groupedInteger(line))
                             : QStringLiteral("Le fichier compte %1 lignes : dernière ligne")
                                   .arg(groupedInteger(rowCount_)));
}

void CsvDocumentStore::requestScroll(qint64 row, std::optional<qint64> column) {
    // Each request gets a new token, so asking again for the same row still counts as a change.
    // Tokens run 1, 2, 3 and so on.
    const qint64 token = scrollRequest_ ? scrollRequest_->token + 1 : 1;
    assign(scrollRequest_, GridScrollRequest{row, column, token},
           &CsvDocumentStore::scrollRequestChanged);
}

}  // namespace tarnix
