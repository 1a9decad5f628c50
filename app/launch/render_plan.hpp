// RenderPlan: what a scripted render does, read once from the TARNIX_TABLES_RENDER_* variables.
// A value that does not parse counts as absent; the parsers are exposed for the tests.
#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <optional>

#include "store_types.hpp"

namespace tarnix {

// One filter predicate of the script, before the store gives it an id.
struct RenderFilter {
    qint64 column = 0;
    FilterKind kind;
    friend bool operator==(const RenderFilter&, const RenderFilter&) = default;
};

struct RenderPlan {
    QString outputPath = QStringLiteral("tables-render.png");
    bool dark = false;
    std::optional<CsvSort> sort;
    // Capture while the sort still runs, once its progress reaches this fraction.
    std::optional<double> sortAt;
    // A sort alone does not wait for the whole row index.
    bool sortEarly = false;
    // Asked to wait for the whole row index before acting.
    bool waitForIndex = false;
    std::optional<CsvCellAddress> selection;
    // The display row to centre in the capture.
    std::optional<qint64> jumpRow;
    QList<RenderFilter> filters;
    bool edit = false;
    std::optional<QString> goTo;
    bool goToSubmit = false;
    std::optional<QString> find;
    std::optional<qint64> findColumn;
    // Capture while the find still runs, once it reached this fraction and found something.
    std::optional<double> findAt;
    qint64 findNext = 0;
    std::optional<qint64> statsColumn;
    // Where to export the shown view once every other step is done, before the capture.
    std::optional<QString> exportPath;

    // Whether the first step waits for the whole row index: a row to centre needs every row,
    // and so does a sort unless asked to start early.
    bool waitsForIndex() const {
        const bool rowNeedsIndex = jumpRow.has_value();
        const bool sortNeedsIndex = sort.has_value() && !sortEarly;
        return rowNeedsIndex || sortNeedsIndex || waitForIndex;
    }
    // A snapshot of a running job is wanted: capture sooner.
    bool wantsSnapshot() const { return sortAt.has_value() || findAt.has_value(); }

    static RenderPlan fromEnvironment(const QProcessEnvironment& environment);
};

// A decimal integer with an optional sign, nothing else around it.
std::optional<qint64> parseRenderInteger(QStringView text);
// A floating-point number in the usual syntax (an optional sign, digits, point, exponent).
std::optional<double> parseRenderDecimal(QStringView text);
// "column", "column:asc" or "column:desc"; the column must be an integer.
std::optional<CsvSort> parseRenderSort(QStringView text);
// "row,column": pieces that are not integers are dropped; exactly two must remain.
std::optional<CsvCellAddress> parseRenderSelection(QStringView text);
// "column:kind[:argument]" predicates separated by ";"; those that do not parse are skipped.
QList<RenderFilter> parseRenderFilters(QStringView text);

}  // namespace tarnix
