// StatsPanelModel: everything the column statistics panel shows, read from the document store in
// one go and already worded: the title, the column's kind, the figures with their notes and the
// filters their values stand for, and the most frequent values with their bars.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "store_types.hpp"

namespace tarnix {

class CsvDocumentStore;

// One line of figures: a label, a value, an optional note, and the filter a click on the value
// adds (none when the value is not clickable).
struct StatsFigure {
    QString label;
    QString value;
    std::optional<QString> note;
    std::optional<FilterKind> filter;
    friend bool operator==(const StatsFigure&, const StatsFigure&) = default;
};

// One of the most frequent values.
struct StatsFrequent {
    QString value;  // as shown: line breaks folded
    QString raw;    // as in the file, what a click filters on
    qint64 count = 0;
    double share = 0;  // of the largest count, 0 to 1
    QString percent;   // of the rows, empty when there are none
    friend bool operator==(const StatsFrequent&, const StatsFrequent&) = default;
};

struct StatsPanelModel {
    QString title;
    QString kind;
    bool running = false;
    double progress = 0;
    bool inlineShown = false;
    // Shown in place of the figures while there are none.
    QString waitingText;
    QList<StatsFigure> figures;
    QList<StatsFrequent> frequent;
    // Shown above the frequent values: whether a click filters or the list is only a sample.
    QString frequentNote;

    // What the panel shows for `store` now.
    static StatsPanelModel of(const CsvDocumentStore& store);
    // The same with `stats` in place of the store's statistics.
    static StatsPanelModel of(const CsvDocumentStore& store,
                              const std::optional<ColumnStatistics>& stats);

    // The share of `part` in `rows` as a note ("12,5 %", "< 0,1 %" for a small non-zero part),
    // none when there are no rows.
    static std::optional<QString> shareNote(qint64 part, qint64 rows);
    // The title of `column`: its header when it has one, else "Colonne" and its number.
    static QString titleOf(const CsvDocumentStore& store, std::optional<qint64> column);
    // The kind of `column`: its note when it has one, else the name of its type.
    static QString kindOf(const CsvDocumentStore& store, std::optional<qint64> column);

    friend bool operator==(const StatsPanelModel&, const StatsPanelModel&) = default;
};

}  // namespace tarnix
