/*
 * Paints one row's background and, over it, the selected cell's outline. paint saves the painter
 * first and restores it after, so the composition mode and antialiasing set here never reach the
 * caller. The tint has one precedence: a find match or current match wins outright, else
 * selection, else hover.
 */
#include "csv_row_view.hpp"

#include <QPainterPath>

#include "table_color.hpp"

namespace tarnix {

namespace {

// Returns a copy of the accent colour with its alpha replaced.
QColor accentAt(qreal alpha) {
    QColor color = TableColor::accent();
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

void CsvRowView::paint(QPainter& painter, const QRectF& bounds,
                       std::optional<ColumnSpan> selectedSpan, const QPalette& palette) const {
    painter.save();
    // Forced so the translucent tints blend even when the caller left Source mode set.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintTint(painter, bounds, palette);
    if (selectedColumn && selectedSpan) {
        paintOutline(painter, QRectF(bounds.left() + selectedSpan->left, bounds.top(),
                                     selectedSpan->width, bounds.height()));
    }
    painter.restore();
}

void CsvRowView::paintTint(QPainter& painter, const QRectF& bounds, const QPalette& palette) const {
    switch (match) {
        case RowMatch::Match:
            painter.fillRect(bounds, accentAt(matchAlpha));
            // Match rows return early, so no selection or hover tint is drawn under the find tint.
            return;
        case RowMatch::Current: {
            painter.fillRect(bounds, accentAt(currentAlpha));
            // One logical pixel at the top and one at the bottom, inside the row.
            const QColor line = accentAt(currentLineAlpha);
            painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 1), line);
            // QRectF::bottom is top plus height, so bottom minus one is the last pixel row inside
            // the row.
            painter.fillRect(QRectF(bounds.left(), bounds.bottom() - 1, bounds.width(), 1), line);
            return;
        }
        case RowMatch::None:
            break;
    }
    if (selectedColumn) {
        painter.fillRect(bounds, TableColor::selection(palette));
    } else if (hovered) {
        painter.fillRect(bounds, TableColor::hover(palette));
    }
}

void CsvRowView::paintOutline(QPainter& painter, const QRectF& cell) {
    const QRectF inner = cell.adjusted(outlineInset, outlineInset, -outlineInset, -outlineInset);
    // A cell too small for the insets, such as one 2 wide (inner width -1), gets no outline.
    if (inner.isEmpty()) return;
    QPainterPath path;
    path.addRoundedRect(inner, outlineRadius, outlineRadius);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, accentAt(outlineFillAlpha));
    // The 1.5 pen is centred on the path, so half of it falls inside the inset rectangle.
    painter.strokePath(path, QPen(TableColor::accent(), outlineWidth));
}

}  // namespace tarnix
