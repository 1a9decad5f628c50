// CsvTableView: the grid's virtual table. It paints only the rows and cells in view, asking its
// GridSource for each of them, and keeps nothing per row: positions are 64-bit pixel offsets
// (row × row height), so any number of rows scrolls and paints, the vertical bar being scaled
// when the height exceeds what it can hold (ScrollScale). Above the rows, a CsvHeaderView shows
// the column titles and lets the user resize columns, click a title or open the header menu.
//
// Like a platform table, the view remembers a little display state of its own: its row count
// (read from the source on reloadData and noteNumberOfRowsChanged only), the hovered row, the
// selected row (for keyboard moves), the last clicked row and column, and the one cell being
// edited. The document's selection, find state and texts are the source's; the view draws the
// row tints and the selected cell's outline from them at paint time and never draws the
// platform's own selection highlight.
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "csv_header_cell.hpp"
#include "csv_row_view.hpp"
#include "grid_source.hpp"
#include "row_image_cache.hpp"
#include "row_painter.hpp"
#include "scroll_scale.hpp"

class QLineEdit;
class QMenu;
class QPainter;

namespace tarnix {

class CsvHeaderView;
class RowPaintWorker;

class CsvTableView : public QAbstractScrollArea {
    Q_OBJECT
    // The grid tests' view of the row images kept between paints (grid_test_support.hpp).
    friend struct CsvTableViewTestAccess;

  public:
    static constexpr int rowHeight = 26;

    // One column as the table shows it.
    struct Column {
        CsvHeaderCell header;
        std::optional<QString> toolTip;
        int width = 80;
    };
    // Every column at once, as lists a document keeps anyway (see CsvHeaderView::setSections):
    // `count` columns, with their titles, tool tips, number flags and widths; lists may be
    // shorter than `count`.
    struct ColumnSet {
        qsizetype count = 0;
        QStringList titles;
        QList<std::optional<QString>> toolTips;
        QList<bool> numeric;
        QList<int> widths;
    };

    explicit CsvTableView(QWidget* parent = nullptr);
    ~CsvTableView() override;

    // The source of rows and cells, borrowed: its owner clears it before going away.
    void setSource(GridSource* source);
    GridSource* source() const { return source_; }

    // Reads the row count again and repaints every visible row; ends any edit (cancelled).
    void reloadData();
    // Reads the row count again without repainting rows already shown: rows added below the
    // visible ones only move the scroll bar.
    void noteNumberOfRowsChanged();
    // The row count as last read from the source.
    qint64 rowCount() const { return rowCount_; }

    // Replaces every column; ends any edit (cancelled). Table column i shows document column i.
    void setColumns(const QList<Column>& columns);
    void setColumns(ColumnSet columns);
    int columnCount() const { return columnCount_; }
    CsvHeaderView* header() const { return header_; }
    // The span of `column` in viewport coordinates, none when there is no such column.
    std::optional<ColumnSpan> columnSpan(int column) const;

    // Scrolling. The vertical offset is in pixels from the first row's top.
    qint64 verticalOffset() const { return verticalOffset_; }
    qint64 maximumVerticalOffset() const { return scale_.maxOffset(); }
    void setVerticalOffset(qint64 offset);
    int horizontalOffset() const;
    void setHorizontalOffset(int offset);
    // The row under viewport ordinate `y`, or -1.
    qint64 rowAt(int y) const;
    // The column under viewport abscissa `x`, or -1.
    int columnAt(int x) const;
    // The first row that intersects the visible area (0 when there is none).
    qint64 firstVisibleRow() const;
    // The last row that intersects the visible area, or -1 when there is none.
    qint64 lastVisibleRow() const;
    // Scrolls as little as needed to show the whole row, or the whole column.
    void scrollRowToVisible(qint64 row);
    void scrollColumnToVisible(int column);

    // The row under the pointer, -1 when none. Changing it repaints the old and the new row.
    qint64 hoveredRow() const { return hoveredRow_; }
    void setHoveredRow(qint64 row);
    // The table's selected row, -1 when none; moved by clicks and the arrow keys.
    qint64 selectedRow() const { return selectedRow_; }
    void selectRow(qint64 row);
    void deselectAll();
    // The row and column of the last click (or header right-click: row -1); -1 for none.
    qint64 clickedRow() const { return clickedRow_; }
    int clickedColumn() const { return clickedColumn_; }
    // Repaints `row` when it is in view; repaints every visible row.
    void redisplayRow(qint64 row);
    void redisplayRows();

    // Called by the copy command (Ctrl+C); nothing happens without it.
    void setOnCopy(std::function<void()> onCopy) { onCopy_ = std::move(onCopy); }
    // The menu shown when a column title is right-clicked; the view takes ownership.
    void setHeaderMenu(QMenu* menu);
    QMenu* headerMenu() const;

    // Opens the inline editor on a visible cell with `text` selected; false when the cell is not
    // in view. The edit ends with editingEnded: Return or focus loss keep it, Escape cancels.
    bool beginEditing(qint64 row, int column, const QString& text);
    // The editor while a cell is edited, else null.
    QLineEdit* cellEditor() const;
    std::optional<CsvCellAddress> editedCell() const;
    void endEditing(bool cancelled);

  signals:
    // A column title was clicked (not dragged).
    void headerClicked(int column);
    // A click in the rows ended: clickedRow and clickedColumn tell where.
    void clicked();
    void doubleClicked();
    // The user moved the selected row (a click or an arrow key); the new row is selectedRow.
    void selectionChanged();
    void editingEnded(qint64 row, int column, const QString& text, bool cancelled);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateGeometries();
    void updateScrollBars();
    void setVerticalBarQuietly(int value);
    // Follow-up of every scroll by (dx, dy) pixels of content: repaint, editor position, hover
    // under a still pointer.
    void afterScroll(int dx, qint64 dy);
    void updateHoverAfterScroll();
    void moveSelection(qint64 delta);
    void showHeaderMenu(const QPoint& position);
    void layoutEditor();
    QRect cellRect(qint64 row, int column) const;
    // The columns one paint goes through: their spans and alignments, from `first` on.
    struct PaintedColumns {
        int first = 0;
        QList<ColumnSpan> spans;
        QList<bool> numeric;
    };
    // The columns crossing `area` of the viewport.
    PaintedColumns paintedColumns(const QRect& area) const;
    // Rows `first` to `last`, both included.
    struct RowRange {
        qint64 first = 0;
        qint64 last = -1;
    };
    struct RowPlan;

    // Painting, in three paths: the surface where no row is, then the rows either from row
    // images (kept between paints, painted on two threads) or, under a painter that rotates or
    // stretches, straight through the painter.
    // Fills the `dirty` area without rows; answers the rows crossing the rest, if any.
    std::optional<RowRange> paintAroundRows(QPainter& painter, const QRect& dirty) const;
    void paintRowsDirectly(QPainter& painter, const QRect& dirty, RowRange rows,
                           const PaintedColumns& columns, const RowScene& scene,
                           const std::optional<CsvCellAddress>& selected);
    void paintRowsFromImages(QPainter& painter, RowRange rows, const PaintedColumns& columns,
                             const RowScene& scene, const std::optional<CsvCellAddress>& selected,
                             qreal scale);
    // What the row images of a paint at `scale` under `columns` share.
    RowImageCache::Frame imageFrame(const PaintedColumns& columns, qreal scale) const;
    // Each row's image: found among those kept, or made for it and listed to paint.
    RowPlan planRows(RowRange rows, const PaintedColumns& columns, const RowScene& scene,
                     const std::optional<CsvCellAddress>& selected);
    // Paints the plan's rows on both threads and copies every row into place as it is ready.
    void paintAndCopyRows(QPainter& painter, const RowPlan& plan, const RowScene& scene);
    // Paints the row of `job` at `top` through `painter`, whose composition copies row images.
    void paintRowInPlace(QPainter& painter, const RowJob& job, int top, const RowScene& scene);
    // The top of `row` in viewport coordinates (only meaningful for rows near the view).
    int rowTop(qint64 row) const;
    // Everything `row`'s pixels come from under the columns of a paint.
    RowImageCache::Look rowLook(qint64 row, const PaintedColumns& columns,
                                const std::optional<CsvCellAddress>& selected) const;
    // What the rows of a paint under `columns` share.
    RowScene rowScene(const PaintedColumns& columns) const;
    // Where the selected cell's outline goes in a row of `look`, if anywhere.
    std::optional<ColumnSpan> selectedSpan(const RowImageCache::Look& look) const;
    qsizetype textCacheCapacity(const RowScene& scene) const;

    CsvHeaderView* header_;
    RowPainter rowPainter_;
    std::unique_ptr<RowPaintWorker> rowWorker_;
    RowImageCache rowImages_;
    GridSource* source_ = nullptr;
    int columnCount_ = 0;
    qint64 rowCount_ = 0;
    qint64 verticalOffset_ = 0;
    ScrollScale scale_;
    bool settingBar_ = false;

    qint64 hoveredRow_ = -1;
    qint64 selectedRow_ = -1;
    qint64 clickedRow_ = -1;
    int clickedColumn_ = -1;
    bool pressed_ = false;

    std::function<void()> onCopy_;
    QPointer<QMenu> headerMenu_;

    QPointer<QLineEdit> editor_;
    qint64 editRow_ = -1;
    int editColumn_ = -1;
};

}  // namespace tarnix
