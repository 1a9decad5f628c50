// Filters: the predicate list (merging value filters, refusing duplicates, at most eight), the
// engine's filter job, and what follows a new result (re-sorting, statistics, find counts).

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {
namespace {

// Predicates are joined by the ASCII record separator and their fields by the ASCII unit
// separator, so filter text can hold commas and tabs.
const QChar kRecordSeparator(0x1E);
const QChar kFieldSeparator(0x1F);

QStringList encodedFields(const FilterPredicate& predicate) {
    // The column number comes first, then a keyword, then any operands. For example, column 2 with
    // one-of ["a","b"] becomes 2, in, a, b.
    QStringList fields{QString::number(predicate.column)};
    switch (predicate.kind.kind) {
        case FilterKind::Case::OneOf:
            fields << QStringLiteral("in") << predicate.kind.values;
            break;
        case FilterKind::Case::Contains:
            fields << QStringLiteral("contains") << predicate.kind.text;
            break;
        case FilterKind::Case::Empty:
            fields << QStringLiteral("empty");
            break;
        case FilterKind::Case::NotEmpty:
            fields << QStringLiteral("notempty");
            break;
    }
    return fields;
}

// `values` followed by each of `added` that none of `values` equals, letter case ignored.
QStringList mergedValues(const QStringList& values, const QStringList& added) {
    // Only the original values are compared, so duplicates within added are all appended. For
    // example, ["Paris"] plus ["paris","Lyon"] gives ["Paris","Lyon"].
    QStringList merged = values;
    for (const QString& value : added) {
        if (!values.contains(value, Qt::CaseInsensitive)) merged.append(value);
    }
    return merged;
}

}  // namespace

void CsvDocumentStore::addFilter(qint64 column, const FilterKind& kind) {
    // Columns outside [0, columnCount_) are ignored without a status.
    if (!handle_ || column < 0 || column >= columnCount_) return;
    for (const FilterPredicate& predicate : filterPredicates_) {
        // An identical predicate on the same column is refused before any merge or limit check.
        if (predicate.column == column && predicate.kind == kind) {
            setStatus(QStringLiteral("Ce filtre est déjà posé"));
            return;
        }
    }
    // A one-of filter is merged into the first one-of predicate already on the same column. A
    // merge replaces a predicate instead of adding one, so it is not checked against the limit.
    if (kind.kind == FilterKind::Case::OneOf) {
        for (qsizetype i = 0; i < filterPredicates_.size(); ++i) {
            const FilterPredicate& existing = filterPredicates_.at(i);
            if (existing.column != column || existing.kind.kind != FilterKind::Case::OneOf)
                continue;
            const QStringList merged = mergedValues(existing.kind.values, kind.values);
            // An unchanged size means every added value was already present, ignoring letter case.
            if (merged.size() == existing.kind.values.size()) {
                setStatus(QStringLiteral("Cette valeur est déjà dans le filtre"));
                return;
            }
            // The list is edited on a copy and stored through assign with filterPredicatesChanged.
            QList<FilterPredicate> predicates = filterPredicates_;
            predicates[i].kind = FilterKind::oneOf(merged);
            assign(filterPredicates_, predicates, &CsvDocumentStore::filterPredicatesChanged);
            applyFilters();
            return;
        }
    }
    // With a filterLimit of n, a list that already holds n predicates is refused.
    if (filterPredicates_.size() > filterLimit - 1) {
        setStatus(QStringLiteral("Au plus %1 filtres à la fois").arg(filterLimit));
        return;
    }
    // The id counter is only incremented here, so this method never hands out an id twice within
    // the store.
    nextPredicateId_ += 1;
    QList<FilterPredicate> predicates = filterPredicates_;
    predicates.append(FilterPredicate{nextPredicateId_, column, kind});
    assign(filterPredicates_, predicates, &CsvDocumentStore::filterPredicatesChanged);
    applyFilters();
}

QByteArray CsvDocumentStore::encodedFilters() const {
    QStringList records;
    for (const FilterPredicate& predicate : filterPredicates_) {
        records.append(encodedFields(predicate).join(kFieldSeparator));
    }
    // For example, two predicates become "0␟empty␞3␟contains␟abc" in UTF-8, where ␟ and ␞ stand
    // for the two separators.
    return records.join(kRecordSeparator).toUtf8();
}

void CsvDocumentStore::applyFilters() {
    // Nothing starts while loading. A true result from checkChangedOnDisk also stops the filter
    // before the engine is asked.
    if (!handle_ || isLoading_) return;
    if (checkChangedOnDisk()) return;
    // A nonzero result means the engine refused the start, and the previous filter state is left
    // as it was.
    if (tarnix_table_filter_start(handle_.get(), encodedFilters().constData()) != 0) {
        setStatus(QStringLiteral("Filtre refusé"));
        return;
    }
    assign(filterRunning_, true, &CsvDocumentStore::filterRunningChanged);
    assign(filterQueued_, false, &CsvDocumentStore::filterQueuedChanged);
    assign(filterProgress_, 0.0, &CsvDocumentStore::filterProgressChanged);
    filterStarted_ = nowSeconds();
    filterTimer_.start();
    // The first poll runs right away, so the status reflects the job without waiting for the
    // timer.
    pollFilter();
}

void CsvDocumentStore::pollFilter() {
    if (!handle_ || !filterRunning_) {
        stopFilterPolling();
        return;
    }
    TarnixTable* h = handle_.get();
    switch (tarnix_table_filter_status(h)) {
        case TARNIX_JOB_DONE:
            finishFilter();
            break;
        case TARNIX_JOB_RUNNING:
            assign(filterQueued_, false, &CsvDocumentStore::filterQueuedChanged);
            assign(filterProgress_, tarnix_table_filter_progress(h),
                   &CsvDocumentStore::filterProgressChanged);
            setStatus(withExportWaiting(
                QStringLiteral("Filtre… %1 %").arg(truncatedPercent(filterProgress_))));
            break;
        case TARNIX_JOB_WAITING:
            // WAITING marks the filter as queued behind another job; the status names indexing
            // when that is running.
            assign(filterQueued_, true, &CsvDocumentStore::filterQueuedChanged);
            setStatus(withExportWaiting(isIndexing_
                                            ? QStringLiteral("Indexation %1 % · filtre en attente")
                                                  .arg(truncatedPercent(indexProgress_))
                                            : QStringLiteral("Filtre en attente")));
            break;
        // Any other status ends polling. The "Filtre annulé" message is skipped when no predicates
        // remain.
        default:
            stopFilterPolling();
            if (!filterPredicates_.isEmpty()) setStatus(QStringLiteral("Filtre annulé"));
            break;
    }
}

void CsvDocumentStore::finishFilter() {
    TarnixTable* h = handle_.get();
    // Elapsed time is taken before stopFilterPolling, measured from applyFilters.
    const double e = nowSeconds() - filterStarted_;
    stopFilterPolling();
    assign(filterShown_, true, &CsvDocumentStore::filterShownChanged);
    // The shown count comes from the engine; orderChanged then lets the views re-read the row
    // order.
    assign(shownRowCount_, tarnix_table_shown_count(h), &CsvDocumentStore::shownRowCountChanged);
    orderChanged();
    setStatus(QStringLiteral("%1 lignes sur %2 en %3")
                  .arg(groupedInteger(shownRowCount_), groupedInteger(rowCount_), durationText(e)));
    const int kind = tarnix_table_shown_kind(h);
    log(QStringLiteral("[tables] filtre %1 prédicat(s) : %2 lignes sur %3 en %4 ms, vue %5")
            .arg(QString::number(filterPredicates_.size()), QString::number(shownRowCount_),
                 QString::number(rowCount_), QString::number(wholeMillis(e)),
                 QString::number(kind)));
    // The engine keeps an order only over the rows it was computed for: sort the new rows again.
    if (sort_ && kind != TARNIX_SHOWN_ORDERED) applySort(sort_);
    // Statistics are recomputed over the new set of shown rows.
    if (statsColumn_) startStats();
    // A finished find has its count taken again over the shown rows. A running find does this in
    // finishFind.
    if (findActive_ && !findRunning_) {
        const qint64 m = tarnix_table_find_count_sorted(h);
        if (m != findCount_) {
            assign(findCount_, m, &CsvDocumentStore::findCountChanged);
            increment(findRevision_, &CsvDocumentStore::findRevisionChanged);
        }
    }
}

void CsvDocumentStore::stopFilterPolling() {
    filterTimer_.stop();
    assign(filterRunning_, false, &CsvDocumentStore::filterRunningChanged);
    assign(filterQueued_, false, &CsvDocumentStore::filterQueuedChanged);
    assign(filterProgress_, 0.0, &CsvDocumentStore::filterProgressChanged);
}

void CsvDocumentStore::removeFilter(qint64 id) {
    QList<FilterPredicate> predicates = filterPredicates_;
    // An unknown id leaves the list unchanged, but the remaining filters are still applied again.
    predicates.removeIf([id](const FilterPredicate& p) { return p.id == id; });
    assign(filterPredicates_, predicates, &CsvDocumentStore::filterPredicatesChanged);
    // Removing the last predicate clears the filter instead of starting an engine job with an
    // empty list.
    if (!filterPredicates_.isEmpty()) {
        applyFilters();
    } else {
        clearFilters();
    }
}

void CsvDocumentStore::clearFilters() {
    if (!handle_) return;
    TarnixTable* h = handle_.get();
    assign(filterPredicates_, QList<FilterPredicate>(), &CsvDocumentStore::filterPredicatesChanged);
    // Polling stops before the engine cancel, so no tick reports the cancelled job.
    stopFilterPolling();
    tarnix_table_filter_cancel(h);
    const bool wasShown = filterShown_;
    assign(filterShown_, false, &CsvDocumentStore::filterShownChanged);
    assign(shownRowCount_, rowCount_, &CsvDocumentStore::shownRowCountChanged);
    // A filter still running is cancelled silently.
    if (!wasShown) return;
    orderChanged();
    setStatus(QStringLiteral("Filtres effacés : %1 lignes").arg(groupedInteger(rowCount_)));
    log(QStringLiteral("[tables] filtres effacés"));
    // As in finishFilter, the sort is applied again when the engine's shown rows carry no order.
    if (sort_ && tarnix_table_shown_kind(h) != TARNIX_SHOWN_ORDERED) applySort(sort_);
    if (statsColumn_) startStats();
}

void CsvDocumentStore::filterFromFind() {
    const QString q = trimmedOfNewlines(findQuery_);
    // The query is trimmed of newlines; an empty query does nothing.
    if (q.isEmpty()) return;
    // A contains filter needs one column, while find may search every column.
    if (!findColumn_) {
        setStatus(QStringLiteral("Choisissez une colonne pour filtrer sur « ") + q +
                  QStringLiteral(" »"));
        return;
    }
    // addFilter then refuses duplicates and enforces the limit as for any other filter.
    addFilter(*findColumn_, FilterKind::contains(q));
}

QString CsvDocumentStore::filterTitle(const FilterPredicate& predicate) const {
    // The column label comes from columnName, with "colonne " passed along.
    const QString col = columnName(predicate.column, QStringLiteral("colonne "));
    switch (predicate.kind.kind) {
        case FilterKind::Case::OneOf:
            return col + QStringLiteral(" = ") + predicate.kind.values.join(QStringLiteral(", "));
        case FilterKind::Case::Contains:
            return col + QStringLiteral(" ∋ ") + predicate.kind.text;
        case FilterKind::Case::Empty:
            return col + QStringLiteral(" · vide");
        case FilterKind::Case::NotEmpty:
            return col + QStringLiteral(" · non vide");
    }
    // This is reached only if kind holds a value outside the four cases.
    return col;
}

}  // namespace tarnix
