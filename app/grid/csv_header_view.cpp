#include "csv_header_view.hpp"

#include <QAbstractTableModel>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "table_color.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

// A model with columns and no rows: QHeaderView takes its section count from a model.
class SectionCountModel : public QAbstractTableModel {
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(int count) {
        beginResetModel();
        columns_ = count;
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return 0; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : columns_;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }

  private:
    int columns_ = 0;
};

std::pair<int, int> sectionsCrossing(const QHeaderView& header, const QRect& area) {
    const int count = header.count();
    if (count == 0 || area.right() < header.sectionViewportPosition(0)) return {0, -1};
    int first = header.logicalIndexAt(area.left());
    if (first < 0) {
        // Left of the first section, or right of the last one.
        if (area.left() >= header.sectionViewportPosition(count - 1)) return {0, -1};
        first = 0;
    }
    const int last = header.logicalIndexAt(area.right());
    return {first, last < 0 ? count - 1 : last};
}

CsvHeaderView::CsvHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(new SectionCountModel(this)) {
    setModel(model_);
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setStretchLastSection(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(minimumColumnWidth);
    setMaximumSectionSize(maximumColumnWidth);
    setDefaultSectionSize(80);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(preferredHeight);
}

CsvHeaderView::~CsvHeaderView() = default;

void CsvHeaderView::setSections(QList<CsvHeaderCell> cells, QList<std::optional<QString>> toolTips,
                                const QList<int>& widths) {
    cells_ = std::move(cells);
    toolTips_ = std::move(toolTips);
    model_->setColumns(static_cast<int>(cells_.size()));
    for (int i = 0; i < cells_.size(); ++i) {
        const int width = i < widths.size() ? widths[i] : defaultSectionSize();
        resizeSection(i, std::clamp(width, minimumColumnWidth, maximumColumnWidth));
    }
    viewport()->update();
}

std::optional<QString> CsvHeaderView::toolTip(int column) const {
    if (column < 0 || column >= toolTips_.size()) return std::nullopt;
    return toolTips_[column];
}

QRect CsvHeaderView::sectionRect(int column) const {
    if (column < 0 || column >= count()) return {};
    return QRect(sectionViewportPosition(column), 0, sectionSize(column), viewport()->height());
}

QSize CsvHeaderView::sizeHint() const {
    return QSize(length(), preferredHeight);
}

void CsvHeaderView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette& colors = palette();
    const QRect area = viewport()->rect();
    painter.fillRect(event->rect(), TarnixTheme::surface(colors));
    const std::pair<int, int> columns = sectionsCrossing(*this, event->rect());
    for (int column = columns.first; column <= columns.second && column < cells_.size(); ++column) {
        cells_[column].paint(painter, sectionRect(column), colors);
    }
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
            event->ignore();
        }
        return true;
    }
    return QHeaderView::viewportEvent(event);
}

}  // namespace tarnix
