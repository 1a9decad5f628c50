// CsvHeaderView: the row of column titles above the grid. It paints the titles itself on the
// grid's background, with a hairline below; the sections' widths, resizing by dragging, clicks
// and tool tips are QHeaderView's. A table may have millions of columns: the header keeps the
// titles, notes and number flags as lists shared with the document, one sort arrow for the whole
// row, and sets every section in one step, so a new set of columns costs what reading the lists
// does.
#pragma once

#include <QHeaderView>
#include <QList>
#include <QString>
#include <QStringList>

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

    // Replaces every section: `count` columns with their titles, tool tips (none for no tip),
    // number flags and widths, kept within the minimum and maximum column widths. A list shorter
    // than `count` leaves the columns past its end untitled, without a tip, aligned as text and
    // as wide as the default section.
    void setSections(qsizetype count, QStringList titles, QList<std::optional<QString>> toolTips,
                     QList<bool> numeric, const QList<int>& widths);
    qsizetype cellCount() const { return count_; }
    // The cell of `column` as it is painted.
    CsvHeaderCell cell(int column) const;
    QString title(int column) const {
        return column < titles_.size() ? titles_.at(column) : QString();
    }
    // Sets which columns align as numbers (one flag per column, missing ones false).
    void setNumeric(QList<bool> numeric);
    // The column that carries the shown or pending sort, if any, and its direction; `pending`
    // marks every title while a sort waits to be applied.
    void setSortIndicator(std::optional<int> column, bool ascending, bool pending);
    std::optional<QString> toolTip(int column) const;
    // The section of `column` in viewport coordinates (empty when there is no such column).
    QRect sectionRect(int column) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    SectionCountModel* model_;
    qsizetype count_ = 0;
    QStringList titles_;
    QList<std::optional<QString>> toolTips_;
    QList<bool> numeric_;
    std::optional<int> sortColumn_;
    bool sortAscending_ = true;
    bool sortPending_ = false;
};

}  // namespace tarnix
