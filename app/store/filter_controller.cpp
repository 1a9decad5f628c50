/*
 * Keeps the document's filter predicates and drives the engine's filter job that computes the rows
 * they keep. add merges or appends a predicate and calls apply, which encodes the list and starts
 * the job through PolledJob's launch. poll then reads the job's status on each tick until finish
 * stores the shown row count and runs orderChanged, then shownRowsChanged. remove and clear shrink
 * the list, and clear also cancels the engine job and restores the full row count. Each state
 * change goes through core_.assign with its change signal, and say builds every status line.
 */
#include "filter_controller.hpp"

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "export_controller.hpp"
#include "store_text.hpp"

namespace tarnix {
namespace {

// The encoded list joins predicates with the ASCII record separator and the fields of one
// predicate with the ASCII field separator.
const QChar kRecordSeparator(0x1E);
const QChar kFieldSeparator(0x1F);

// The column number comes first, then a keyword, then any values. For example, column 2 with OneOf
// {"a", "b"} gives ["2", "in", "a", "b"].
QStringList encodedFields(const FilterPredicate& predicate) {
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
    QStringList merged = values;
    // Each added value is checked against `values` only, not against `merged`. For example,
    // {"Paris"} merged with {"paris", "Lyon"} gives {"Paris", "Lyon"}.
    for (const QString& value : added) {
        if (!values.contains(value, Qt::CaseInsensitive)) merged.append(value);
    }
    return merged;
}

}  // namespace

// state_ refers to the store's own filter state, so the controller and the store read the same
// predicates and flags.
FilterController::FilterController(StoreCore& core)
    : PolledJob(core, QStringLiteral("filterTimer"), 50), state_(core.state.filter) {}

void FilterController::add(qint64 column, const FilterKind& kind) {
    // A missing table, or a column outside [0, columnCount), is ignored without any status.
    if (!core_.table() || column < 0 || column >= core_.state.doc.columnCount) return;
    // The same column with an equal kind is refused, and no job is started.
    for (const FilterPredicate& predicate : state_.predicates) {
        if (predicate.column == column && predicate.kind == kind) {
            say(Said::Duplicate);
            return;
        }
    }
    // A value filter on a column that already has one widens that predicate and keeps its id. For
    // example, column 3 "in {a}" plus {A, b} becomes "in {a, b}". If every added value is already
    // there, the sizes match and nothing runs.
    if (kind.kind == FilterKind::Case::OneOf) {
        for (qsizetype i = 0; i < state_.predicates.size(); ++i) {
            const FilterPredicate& existing = state_.predicates.at(i);
            if (existing.column != column || existing.kind.kind != FilterKind::Case::OneOf)
                continue;
            const QStringList merged = mergedValues(existing.kind.values, kind.values);
            if (merged.size() == existing.kind.values.size()) {
                say(Said::ValueThere);
                return;
            }
            // A changed copy is assigned as a whole, so that filterPredicatesChanged goes through
            // core_.assign.
            QList<FilterPredicate> predicates = state_.predicates;
            predicates[i].kind = FilterKind::oneOf(merged);
            setPredicates(std::move(predicates));
            apply();
            return;
        }
    }
    // Refuses a new predicate once the list holds filterLimit of them. Merges into a value filter
    // above add no predicate, so they are not counted.
    if (state_.predicates.size() > StoreLimits::filterLimit - 1) {
        say(Said::TooMany);
        return;
    }
    // The id is incremented before use, so the first predicate gets id 1.
    nextId_ += 1;
    QList<FilterPredicate> predicates = state_.predicates;
    predicates.append(FilterPredicate{nextId_, column, kind});
    setPredicates(std::move(predicates));
    apply();
}

void FilterController::setPredicates(QList<FilterPredicate> predicates) {
    core_.assign(state_.predicates, std::move(predicates),
                 &CsvDocumentStore::filterPredicatesChanged);
}

// For example, two predicates encode as "0␟empty␞2␟contains␟abc", where ␟ and ␞ stand for the two
// separators, sent as UTF-8.
QByteArray FilterController::encoded() const {
    QStringList records;
    for (const FilterPredicate& predicate : state_.predicates) {
        records.append(encodedFields(predicate).join(kFieldSeparator));
    }
    return records.join(kRecordSeparator).toUtf8();
}

// Nothing starts while the document is loading or without a table. The first lambda starts the
// engine job and reports a refusal; the second resets running, queued and progress for the new
// job.
void FilterController::apply() {
    if (!core_.table() || core_.state.doc.isLoading) return;
    launch(
        [this](TarnixTable* table) {
            // The temporary QByteArray from encoded() lives until the end of the full expression,
            // so its constData stays valid for the call.
            if (tarnix_table_filter_start(table, encoded().constData()) == 0) return true;
            say(Said::Refused);
            return false;
        },
        [this] {
            core_.assign(state_.running, true, &CsvDocumentStore::filterRunningChanged);
            core_.assign(state_.queued, false, &CsvDocumentStore::filterQueuedChanged);
            core_.assign(state_.progress, 0.0, &CsvDocumentStore::filterProgressChanged);
        });
}

// Polling ends as soon as the table is gone or the filter is no longer marked running.
void FilterController::poll() {
    TarnixTable* h = core_.table();
    if (!h || !state_.running) {
        stopPolling();
        return;
    }
    switch (tarnix_table_filter_status(h)) {
        case TARNIX_JOB_DONE:
            finish();
            break;
        case TARNIX_JOB_RUNNING:
            core_.assign(state_.queued, false, &CsvDocumentStore::filterQueuedChanged);
            core_.assign(state_.progress, tarnix_table_filter_progress(h),
                         &CsvDocumentStore::filterProgressChanged);
            say(Said::Running);
            break;
        case TARNIX_JOB_WAITING:
            core_.assign(state_.queued, true, &CsvDocumentStore::filterQueuedChanged);
            say(Said::Waiting);
            break;
        // Any other status ends the job. With no predicates left, no cancellation is announced.
        default:
            stopPolling();
            if (!state_.predicates.isEmpty()) say(Said::Cancelled);
            break;
    }
}

// The shown flag and shown row count are assigned before the callbacks run, so orderChanged and
// shownRowsChanged see the new result.
void FilterController::finish() {
    TarnixTable* h = core_.table();
    const double e = elapsed();
    stopPolling();
    DocumentState& doc = core_.state.doc;
    core_.assign(state_.shown, true, &CsvDocumentStore::filterShownChanged);
    core_.assign(doc.shownRowCount, tarnix_table_shown_count(h),
                 &CsvDocumentStore::shownRowCountChanged);
    if (orderChanged) orderChanged();
    say(Said::Filtered, e);
    const int kind = tarnix_table_shown_kind(h);
    core_.log(QStringLiteral("[tables] filtre %1 prédicat(s) : %2 lignes sur %3 en %4 ms, vue %5")
                  .arg(QString::number(state_.predicates.size()),
                       QString::number(doc.shownRowCount), QString::number(doc.rowCount),
                       QString::number(wholeMillis(e)), QString::number(kind)));
    if (shownRowsChanged) shownRowsChanged(kind, true);
}

void FilterController::stopPolling() {
    stopTimer();
    core_.assign(state_.running, false, &CsvDocumentStore::filterRunningChanged);
    core_.assign(state_.queued, false, &CsvDocumentStore::filterQueuedChanged);
    core_.assign(state_.progress, 0.0, &CsvDocumentStore::filterProgressChanged);
}

// An unknown id leaves the list unchanged but still reapplies it. Removing the last predicate goes
// through clear instead, which cancels the job and shows every row.
void FilterController::remove(qint64 id) {
    QList<FilterPredicate> predicates = state_.predicates;
    predicates.removeIf([id](const FilterPredicate& p) { return p.id == id; });
    setPredicates(std::move(predicates));
    if (!state_.predicates.isEmpty()) {
        apply();
    } else {
        clear();
    }
}

// The predicates are emptied and polling stopped before the engine job is cancelled. The shown row
// count goes back to the document's row count.
void FilterController::clear() {
    TarnixTable* h = core_.table();
    if (!h) return;
    setPredicates({});
    stopPolling();
    tarnix_table_filter_cancel(h);
    const bool wasShown = state_.shown;
    DocumentState& doc = core_.state.doc;
    core_.assign(state_.shown, false, &CsvDocumentStore::filterShownChanged);
    core_.assign(doc.shownRowCount, doc.rowCount, &CsvDocumentStore::shownRowCountChanged);
    // A filter still running is cancelled silently.
    if (!wasShown) return;
    if (orderChanged) orderChanged();
    say(Said::Cleared);
    core_.log(QStringLiteral("[tables] filtres effacés"));
    if (shownRowsChanged) shownRowsChanged(tarnix_table_shown_kind(h), false);
}

// The find's query is trimmed of newlines. An empty query does nothing, and a find over all
// columns only gets a status asking for a column.
void FilterController::addFromFind() {
    const QString q = trimmedOfNewlines(core_.state.view.findQuery);
    if (q.isEmpty()) return;
    const std::optional<qint64> column = core_.state.find.column;
    if (!column) {
        say(Said::NoFindColumn, 0, q);
        return;
    }
    add(*column, FilterKind::contains(q));
}

// The column's name comes from core_.columnName, given "colonne " as its prefix, and the values of
// a value filter are joined with ", ".
QString FilterController::title(const FilterPredicate& predicate) const {
    const QString col = core_.columnName(predicate.column, QStringLiteral("colonne "));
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
    return col;
}

// The running and waiting lines pass through withExportWaiting. The waiting line shows the index's
// progress while indexing runs.
void FilterController::say(Said what, double seconds, const QString& query) {
    const DocumentState& doc = core_.state.doc;
    const IndexState& index = core_.state.index;
    switch (what) {
        case Said::Duplicate:
            return core_.setStatus(QStringLiteral("Ce filtre est déjà posé"));
        case Said::ValueThere:
            return core_.setStatus(QStringLiteral("Cette valeur est déjà dans le filtre"));
        case Said::TooMany:
            return core_.setStatus(
                QStringLiteral("Au plus %1 filtres à la fois").arg(StoreLimits::filterLimit));
        case Said::Refused:
            return core_.setStatus(QStringLiteral("Filtre refusé"));
        case Said::Running:
            return core_.setStatus(withExportWaiting(
                core_.state,
                QStringLiteral("Filtre… %1 %").arg(truncatedPercent(state_.progress))));
        case Said::Waiting:
            return core_.setStatus(withExportWaiting(
                core_.state, index.running ? QStringLiteral("Indexation %1 % · filtre en attente")
                                                 .arg(truncatedPercent(index.progress))
                                           : QStringLiteral("Filtre en attente")));
        case Said::Cancelled:
            return core_.setStatus(QStringLiteral("Filtre annulé"));
        case Said::Filtered:
            return core_.setStatus(QStringLiteral("%1 lignes sur %2 en %3")
                                       .arg(groupedInteger(doc.shownRowCount),
                                            groupedInteger(doc.rowCount), durationText(seconds)));
        case Said::Cleared:
            return core_.setStatus(
                QStringLiteral("Filtres effacés : %1 lignes").arg(groupedInteger(doc.rowCount)));
        case Said::NoFindColumn:
            return core_.setStatus(QStringLiteral("Choisissez une colonne pour filtrer sur « ") +
                                   query + QStringLiteral(" »"));
    }
}

// Unlike clear, this calls no engine cancel, runs no callbacks and sets no status.
void FilterController::close() {
    stopPolling();
    setPredicates({});
    core_.assign(state_.shown, false, &CsvDocumentStore::filterShownChanged);
}

}  // namespace tarnix
