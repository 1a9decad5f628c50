// Helpers of the grid tests: a light or dark look, offscreen renders at scale 2, reading and
// comparing pixels, and a synthetic row source of any size.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>

#include "csv_table_view.hpp"
#include "grid_source.hpp"

class Appearance;

#include "look_test_support.hpp"

namespace tarnix {

// What the tests read of a view's insides, and nothing else does.
struct CsvTableViewTestAccess {
    // Rows kept as images between paints, at every scale.
    static qsizetype keptRows(const CsvTableView& view) { return view.rowImages_.size(); }
};

}  // namespace tarnix

namespace tarnix::testing {

// Writes `image` as NAME.png into the tests' build directory and returns the path.
QString savePicture(const QImage& image, const QString& name);

// Each channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);

// Columns of a scale-2 image between device rows [top, bottom) that hold a pixel differing
// from `background` by more than a little, grouped into runs separated by at least `gap`
// blank device columns. Each run is [first, last] in device pixels.
struct InkRun {
    int first = 0;
    int last = 0;
};
QList<InkRun> inkRuns(const QImage& image, int top, int bottom, const QColor& background,
                      int gap = 6);
// The pixel of device columns [left, right] and rows [top, bottom) that differs most from
// `background`: the fullest ink of text drawn on it.
QColor strongestIn(const QImage& image, int left, int right, int top, int bottom,
                   const QColor& background);
// Whether some pixel of the device area is bluish (blue above red by `margin`).
bool hasBluishPixel(const QImage& image, int left, int right, int top, int bottom, int margin = 25);

// Bytes of heap in use now (the allocator's own count; the sanitizer's in sanitized builds).
std::size_t heapInUse();

// Rows of any number: cell (r, c) reads "r" for column 0 and "c{c}·{r}" elsewhere, numeric
// columns are those listed. It remembers which rows and cells it was asked for.
class SyntheticSource : public GridSource {
  public:
    explicit SyntheticSource(qint64 rows, QSet<int> numericColumns = {})
        : rows_(rows), numeric_(std::move(numericColumns)) {}

    void setRowCount(qint64 rows) { rows_ = rows; }
    std::optional<CsvCellAddress> selected;
    QHash<qint64, RowMatch> matches;
    // Texts that replace a row's second column (as an edit or a late chunk would).
    QHash<qint64, QString> secondColumn;

    // What the painting asked since the last forget().
    QSet<qint64> askedRows;
    qint64 askedCells = 0;
    void forget() {
        askedRows.clear();
        askedCells = 0;
    }
    static QString textOf(qint64 row, int column);

    qint64 rowCount() const override { return rows_; }
    QString cellText(qint64 row, int column) override;
    bool isNumeric(int column) const override { return numeric_.contains(column); }
    RowMatch rowMatch(qint64 row) const override { return matches.value(row, RowMatch::None); }
    std::optional<CsvCellAddress> selectedCell() const override { return selected; }

  private:
    qint64 rows_;
    QSet<int> numeric_;
};

}  // namespace tarnix::testing
