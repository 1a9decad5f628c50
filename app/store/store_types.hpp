// Plain value types of the document store: what the views read from it and hand back to it.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnix {
Q_NAMESPACE

// The kind of values a column holds, as the engine infers it.
enum class CsvColumnType { Integer, Float, Text, Empty };
Q_ENUM_NS(CsvColumnType)

// The engine's name of a column type: "int", "float", "text" or "empty".
QString rawValue(CsvColumnType type);
// The column type named `raw`, or none for any other text.
std::optional<CsvColumnType> columnTypeFromRaw(const QString& raw);
// Integer and float columns sort and align as numbers.
bool isNumeric(CsvColumnType type);

// A sort key: one column, ascending or descending.
struct CsvSort {
    qint64 column = 0;
    bool ascending = true;
    friend bool operator==(const CsvSort&, const CsvSort&) = default;
};

// A cell of the grid, its row counted in display order.
struct CsvCellAddress {
    qint64 row = 0;
    qint64 column = 0;
    friend bool operator==(const CsvCellAddress&, const CsvCellAddress&) = default;
};

// What a filter predicate keeps: cells equal to one of `values`, cells containing `text`, empty
// cells or non-empty cells. Only the payload of the case in use is meaningful.
struct FilterKind {
    enum class Case { OneOf, Contains, Empty, NotEmpty };
    Case kind = Case::NotEmpty;
    QStringList values;
    QString text;

    static FilterKind oneOf(QStringList values) { return {Case::OneOf, std::move(values), {}}; }
    static FilterKind contains(QString text) { return {Case::Contains, {}, std::move(text)}; }
    static FilterKind empty() { return {Case::Empty, {}, {}}; }
    static FilterKind notEmpty() { return {Case::NotEmpty, {}, {}}; }

    // Same case and equal payload; the payload of another case plays no part.
    friend bool operator==(const FilterKind& a, const FilterKind& b);
};

// One predicate of the filter, identified by `id` (never reused in the life of the process).
struct FilterPredicate {
    qint64 id = 0;
    qint64 column = 0;
    FilterKind kind;
    friend bool operator==(const FilterPredicate&, const FilterPredicate&) = default;
};

// A frequent value of a column: its text, how many rows hold it and the first row holding it.
struct FrequentValue {
    QString value;
    qint64 count = 0;
    qint64 row = 0;
    friend bool operator==(const FrequentValue&, const FrequentValue&) = default;
};

// The statistics of one column over the rows shown.
struct ColumnStatistics {
    qint64 column = 0;
    qint64 rows = 0;
    qint64 count = 0;
    qint64 empty = 0;
    qint64 distinct = 0;
    bool distinctExact = true;
    std::optional<QString> min;
    std::optional<QString> max;
    QList<FrequentValue> top;
    bool topExact = true;
    friend bool operator==(const ColumnStatistics&, const ColumnStatistics&) = default;
};

// How a row is highlighted by the find.
enum class RowMatch { None, Match, Current };
Q_ENUM_NS(RowMatch)

// Which bar is shown above the grid.
enum class SearchBarMode { Hidden, Find, GoTo };
Q_ENUM_NS(SearchBarMode)

// A request to the grid to reveal a row (and a column); `token` grows with every request so that
// two equal requests are still two requests.
struct GridScrollRequest {
    qint64 row = 0;
    std::optional<qint64> column;
    qint64 token = 0;
    friend bool operator==(const GridScrollRequest&, const GridScrollRequest&) = default;
};

}  // namespace tarnix

Q_DECLARE_METATYPE(tarnix::CsvSort)
Q_DECLARE_METATYPE(tarnix::CsvCellAddress)
Q_DECLARE_METATYPE(tarnix::FilterKind)
Q_DECLARE_METATYPE(tarnix::FilterPredicate)
Q_DECLARE_METATYPE(tarnix::FrequentValue)
Q_DECLARE_METATYPE(tarnix::ColumnStatistics)
Q_DECLARE_METATYPE(tarnix::GridScrollRequest)
