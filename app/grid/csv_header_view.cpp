/*
 * Supplies the grid's column header: QHeaderView keeps the section widths, drag resizing and
 * clicks, while this view keeps titles, tool tips, number flags and a single sort state in its own
 * lists. The section count comes from a rowless model that setSections resets, so sizes start over
 * whenever columns are replaced. At paint time a CsvHeaderCell is built for each section crossing
 * the dirty area and draws itself over a surface fill. setNumeric and setSortIndicator only change
 * what those cells report and schedule a repaint. Tool tips are looked up by the section under the
 * cursor.
 */
#include "csv_header_view.hpp"

#include <QAbstractTableModel>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolTip>

#include <algorithm>

#include "table_color.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

// A model with columns and no rows: QHeaderView takes its section count from a model.
class SectionCountModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // Resetting the model makes QHeaderView drop its sections and read columnCount again, so the
    // reset itself sets the section count.
    void setColumns(int count) {
        beginResetModel();
        columns_ = count;
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return 0; }
    // Valid parents get no columns, so the model stays a flat table.
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }

  private:
    int columns_ = 0;
};

// logicalIndexAt gives -1 outside every section, and this case decides which side the coordinate
// fell on. With three 80-pixel sections at 0, 80 and 160, an area from 200 to 300 gives first 2,
// last -1, then last 2. An area starting at 250 lies past the last section's start and so crosses
// nothing.
std::pair<int, int> sectionsCrossing(const QHeaderView& header, const QRect& area) {
    const int count = header.count();
    // The empty result {0, -1} makes any first-to-last loop run zero times.
    if (count == 0 || area.right() < header.sectionViewportPosition(0)) return {0, -1};
    int first = header.logicalIndexAt(area.left());
    if (first < 0) {
        // Left of the first section, or right of the last one.
        if (area.left() >= header.sectionViewportPosition(count - 1)) return {0, -1};
        first = 0;
    }
    const int last = header.logicalIndexAt(area.right());
    // A right edge beyond the last section counts as reaching it.
    return {first, last < 0 ? count - 1 : last};
}

CsvHeaderView::CsvHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(new SectionCountModel(this)) {
    setModel(model_);
    setSectionsClickable(true);
    // Fixed sections keep logical and visual order the same, which the first-to-last loops over
    // sectionsCrossing's result depend on.
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(minimumColumnWidth);
    setMaximumSectionSize(maximumColumnWidth);
    setDefaultSectionSize(80);
    setFocusPolicy(Qt::NoFocus);
    // Matches the top viewport margin the table view reserves for the header.
    setFixedHeight(preferredHeight);
}

CsvHeaderView::~CsvHeaderView() = default;

void CsvHeaderView::setSections(qsizetype count, QStringList titles,
                                QList<std::optional<QString>> toolTips, QList<bool> numeric,
                                const QList<int>& widths) {
    count_ = count;
    titles_ = std::move(titles);
    toolTips_ = std::move(toolTips);
    numeric_ = std::move(numeric);
    sortColumn_.reset();
    sortPending_ = false;
    // Sizing a section one by one makes QHeaderView place every section after it again, and the
    // table lay itself out again, each time: a million columns would take minutes. With updates
    // off and no signal, a resize only records the size, and the table is told once at the end.
    setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(this);
        // Every section starts at the default size, whatever size it had before.
        model_->setColumns(0);
        model_->setColumns(static_cast<int>(count));
        // Only the widths given are applied. Columns past the list keep the default size of 80,
        // and each given width is first clamped, so 30 becomes 44.
        const qsizetype sized = std::min<qsizetype>(widths.size(), count);
        for (int i = 0; i < sized; ++i) {
            const int width = std::clamp(widths[i], minimumColumnWidth, maximumColumnWidth);
            // Calls that would leave the size unchanged are skipped.
            if (width != sectionSize(i)) resizeSection(i, width);
        }
    }
    // Signals were blocked, so no sectionResized reaches the table; the caller must update its own
    // scroll ranges after this.
    setUpdatesEnabled(true);
    viewport()->update();
}

CsvHeaderCell CsvHeaderView::cell(int column) const {
    CsvHeaderCell cell;
    // An out-of-range column yields a blank, unsorted cell.
    if (column < 0 || column >= count_) return cell;
    cell.title = title(column);
    // A missing flag counts as false, so the column aligns as text.
    cell.numeric = column < numeric_.size() && numeric_.at(column);
    // An empty sortColumn_ never equals a column, so no cell gets an arrow.
    if (sortColumn_ == column) cell.sortAscending = sortAscending_;
    // The pending flag goes on every cell, whichever column is sorted.
    cell.sortPending = sortPending_;
    return cell;
}

void CsvHeaderView::setNumeric(QList<bool> numeric) {
    numeric_ = std::move(numeric);
    viewport()->update();
}

void CsvHeaderView::setSortIndicator(std::optional<int> column, bool ascending, bool pending) {
    sortColumn_ = column;
    sortAscending_ = ascending;
    sortPending_ = pending;
    viewport()->update();
}

std::optional<QString> CsvHeaderView::toolTip(int column) const {
    // The bound is the tip list's own size, so columns past it, and the -1 from logicalIndexAt,
    // get no tip.
    if (column < 0 || column >= toolTips_.size()) return std::nullopt;
    return toolTips_[column];
}

QRect CsvHeaderView::sectionRect(int column) const {
    if (column < 0 || column >= count()) return {};
    // The rectangle spans the viewport's full height and is already shifted by the header's scroll
    // offset.
    return QRect(sectionViewportPosition(column), 0, sectionSize(column), viewport()->height());
}

QSize CsvHeaderView::sizeHint() const {
    // The width is the sum of all section sizes.
    return QSize(length(), preferredHeight);
}

void CsvHeaderView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette& colors = palette();
    const QRect area = viewport()->rect();
    painter.fillRect(event->rect(), TarnixTheme::surface(colors));
    const std::pair<int, int> columns = sectionsCrossing(*this, event->rect());
    // Bounded by count_ as well, so a model count ahead of the stored lists paints no extra cells.
    for (int column = columns.first; column <= columns.second && column < count_; ++column) {
        cell(column).paint(painter, sectionRect(column), colors);
    }
    // Drawn after the cells, along the viewport's last pixel row.
    painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1),
                     TableColor::hairline(colors));
}

bool CsvHeaderView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<QString> tip = toolTip(logicalIndexAt(help->pos()));
        if (tip && !tip->isEmpty()) {
            QToolTip::showText(help->globalPos(), *tip, this);
        } else {
            QToolTip::hideText();
            // An empty or missing tip hides any shown one. Returning true still keeps
            // QHeaderView's own tool tip handling from running.
            event->ignore();
        }
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

}  // namespace tarnix
