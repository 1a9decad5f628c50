// CsvHeaderView: the row of column titles above the grid. It keeps one CsvHeaderCell per column
// and paints them itself on the grid's background, with a hairline below; the sections' widths,
// resizing by dragging, clicks and tool tips are QHeaderView's. Columns are few: this is the
// only per-column state of the grid besides the column identifiers.
#pragma once

#include <QHeaderView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "csv_header_cell.hpp"

namespace tarnix {

class SectionCountModel;

// The first and last sections of `header` that cross the viewport's `area` (none: first > last).
std::pair<int, int> sectionsCrossing(const QHeaderView& header, const QRect& area);

class CsvHeaderView : public QHeaderView {
    Q_OBJECT

  public:
    static constexpr int preferredHeight = 28;
    static constexpr int minimumColumnWidth = 44;
    static constexpr int maximumColumnWidth = 1200;

    explicit CsvHeaderView(QWidget* parent = nullptr);
    ~CsvHeaderView() override;

    // Replaces every section: one per cell, with its tool tip (none for no tip) and its width,
    // kept within the minimum and maximum column widths.
    void setSections(QList<CsvHeaderCell> cells, QList<std::optional<QString>> toolTips,
                     const QList<int>& widths);
    qsizetype cellCount() const { return cells_.size(); }
    // The cell of `column`, to change and then repaint with viewport()->update().
    CsvHeaderCell& cell(int column) { return cells_[column]; }
    const CsvHeaderCell& cell(int column) const { return cells_[column]; }
    std::optional<QString> toolTip(int column) const;
    // The section of `column` in viewport coordinates (empty when there is no such column).
    QRect sectionRect(int column) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    SectionCountModel* model_;
    QList<CsvHeaderCell> cells_;
    QList<std::optional<QString>> toolTips_;
};

}  // namespace tarnix
