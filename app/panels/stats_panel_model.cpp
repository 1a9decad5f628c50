/*
 * Builds everything the statistics panel shows in one pass over the store: the title and kind from
 * headers, column notes and types, the run state, and, when statistics exist, the figure lines and
 * frequent values, worded in French with decimal commas. of(store) uses the store's own
 * statistics. The second overload takes any statistics but keeps the store's title, state and
 * filter flag. Without statistics only the waiting text is filled in, and the figure and frequent
 * lists stay empty.
 */
#include "stats_panel_model.hpp"

#include <algorithm>

#include "csv_document_store.hpp"
#include "store_text.hpp"

namespace tarnix {
namespace {

QString typeName(CsvColumnType type) {
    // Every enumerator returns inside the switch; the return after it covers values outside the
    // enumeration.
    switch (type) {
        case CsvColumnType::Integer:
            return QStringLiteral("entiers");
        case CsvColumnType::Float:
            return QStringLiteral("nombres");
        case CsvColumnType::Text:
            return QStringLiteral("texte");
        case CsvColumnType::Empty:
            return QStringLiteral("vide");
    }
    return QStringLiteral("texte");
}

// Figures always come in the order Lignes, Renseignées, Vides, Distinctes, then Min and Max only
// when present; the panel's values follow the same order by index.
QList<StatsFigure> figuresOf(const ColumnStatistics& stats, bool filterShown) {
    QList<StatsFigure> figures;
    std::optional<QString> rowsNote;
    // The note appears only while the store reports a filter as shown, so the row count says it
    // covers the filtered rows.
    if (filterShown) rowsNote = QStringLiteral("lignes filtrées");
    figures.append({QStringLiteral("Lignes"), groupedInteger(stats.rows), rowsNote, {}});
    // With no empty cell, keeping the filled (or the empty) ones would change nothing.
    const bool clickable = stats.empty > 0;
    figures.append({QStringLiteral("Renseignées"), groupedInteger(stats.count),
                    StatsPanelModel::shareNote(stats.count, stats.rows),
                    clickable ? std::optional(FilterKind::notEmpty()) : std::nullopt});
    figures.append({QStringLiteral("Vides"), groupedInteger(stats.empty),
                    StatsPanelModel::shareNote(stats.empty, stats.rows),
                    clickable ? std::optional(FilterKind::empty()) : std::nullopt});
    const QString distinct = groupedInteger(stats.distinct);
    // An inexact count is prefixed with "≈ " and noted as an estimate; neither kind of count is
    // clickable.
    if (stats.distinctExact) {
        figures.append({QStringLiteral("Distinctes"), distinct, {}, {}});
    } else {
        figures.append({QStringLiteral("Distinctes"),
                        QStringLiteral("\u2248 ") + distinct,
                        QStringLiteral("estimation"),
                        {}});
    }
    if (stats.min) {
        figures.append({QStringLiteral("Min"), CsvDocumentStore::displayText(*stats.min), {}, {}});
    }
    if (stats.max) {
        figures.append({QStringLiteral("Max"), CsvDocumentStore::displayText(*stats.max), {}, {}});
    }
    return figures;
}

QList<StatsFrequent> frequentOf(const ColumnStatistics& stats) {
    // Finds the largest count first, so the shares below can be measured against it.
    qint64 largest = 0;
    for (const FrequentValue& value : stats.top) largest = std::max(largest, value.count);
    // Bars are measured against the largest count; when every value occurs once they all fill.
    const double scale = static_cast<double>(largest < 2 ? 1 : largest);
    QList<StatsFrequent> frequent;
    for (const FrequentValue& value : stats.top) {
        // The shown text goes through displayText, while the raw value is kept separately so that
        // a click filters on the exact cell content.
        frequent.append({CsvDocumentStore::displayText(value.value), value.value, value.count,
                         std::clamp(static_cast<double>(value.count) / scale, 0.0, 1.0),
                         StatsPanelModel::shareNote(value.count, stats.rows).value_or(QString())});
    }
    return frequent;
}

}  // namespace

StatsPanelModel StatsPanelModel::of(const CsvDocumentStore& store) {
    return of(store, store.stats());
}

StatsPanelModel StatsPanelModel::of(const CsvDocumentStore& store,
                                    const std::optional<ColumnStatistics>& stats) {
    StatsPanelModel model;
    // The title and the kind both come from the column being analysed, even when `stats` was
    // supplied by the caller.
    model.title = titleOf(store, store.statsColumn());
    model.kind = kindOf(store, store.statsColumn());
    model.running = store.statsRunning();
    model.progress = store.statsProgress();
    model.inlineShown = store.statsInline();
    // Without statistics the model carries only the header part and one of two waiting texts,
    // chosen by whether a run is in progress.
    if (!stats) {
        model.waitingText = model.running ? QStringLiteral("Analyse de la colonne\u2026")
                                          : QStringLiteral("Aucune donnée");
        return model;
    }
    model.figures = figuresOf(*stats, store.filterShown());
    model.frequent = frequentOf(*stats);
    // When the top list is not exact, the note says the values come from the first rows seen
    // instead of inviting a click.
    model.frequentNote = stats->topExact ? QStringLiteral("clic : filtrer")
                                         : QStringLiteral("parmi les premières vues");
    return model;
}

std::optional<QString> StatsPanelModel::shareNote(qint64 part, qint64 rows) {
    // No rows means no share at all, which also avoids dividing by zero.
    if (rows < 1) return std::nullopt;
    const double percent = static_cast<double>(part) / static_cast<double>(rows) * 100.0;
    // A non-zero share under 0.05 % would print as "0,0 %"; 1 out of 3000 is 0.033 %, so it reads
    // "< 0,1 %", while 1 out of 1999 is 0.05003 % and prints "0,1 %".
    if (part > 0 && percent < 0.05) return QStringLiteral("< 0,1 %");
    // One decimal, with the point replaced by a comma; 2999 out of 3000 is 99.97 %, which rounds
    // to "100,0 %".
    return QString::asprintf("%.1f %%", percent).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString StatsPanelModel::titleOf(const CsvDocumentStore& store, std::optional<qint64> column) {
    if (!column) return {};
    const QStringList& headers = store.headers();
    // The header is used only when the index is within the header list and the header is not
    // empty.
    if (*column >= 0 && *column < headers.size() && !headers.at(*column).isEmpty()) {
        return headers.at(*column);
    }
    // The fallback numbers columns from 1, so the untitled column at index 3 reads "Colonne 4"; an
    // index outside the headers is numbered the same way.
    return QStringLiteral("Colonne %1").arg(*column + 1);
}

QString StatsPanelModel::kindOf(const CsvDocumentStore& store, std::optional<qint64> column) {
    // No column gives an empty kind; a negative column gives "texte".
    if (!column || *column < 0) return column ? QStringLiteral("texte") : QString();
    const QList<std::optional<QString>>& notes = store.columnNotes();
    // A column note takes precedence over the detected type.
    if (*column < notes.size() && notes.at(*column)) return *notes.at(*column);
    const QList<CsvColumnType>& types = store.columnTypes();
    if (*column < types.size()) return typeName(types.at(*column));
    // A column beyond the known types reads as text.
    return QStringLiteral("texte");
}

}  // namespace tarnix
