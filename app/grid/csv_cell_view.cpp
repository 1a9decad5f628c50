/*
 * Lays one cell's text on a single line. measuredLength bounds how much of a long text is ever
 * measured, fitted elides that start to the inset width, and textOrigin aligns the result left or
 * right and centres it vertically. paint does all of it with the cell font, while paintText and
 * paintShaped expect prepare to have set the font and pen already.
 */
#include "csv_cell_view.hpp"

#include <algorithm>

#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

qsizetype CsvCellView::measuredLength(const QString& text, qreal width) {
    // For a width of 100 the limit is 216: a 10,000-character text gives 216, or 215 when
    // character 215 is a high surrogate, and a 50-character text gives 50.
    const qsizetype limit = static_cast<qsizetype>(2 * width) + 16;
    if (text.size() <= limit) return text.size();
    // Never split a surrogate pair.
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

void CsvCellView::paint(QPainter& painter, const QRectF& cell, const QPalette& palette) const {
    painter.save();
    prepare(painter, palette);
    paintText(painter, cell, QFontMetricsF(TableFont::cell()));
    painter.restore();
}

void CsvCellView::prepare(QPainter& painter, const QPalette& palette) {
    painter.setFont(TableFont::cell());
    painter.setPen(TarnixTheme::text(palette));
}

QRectF CsvCellView::textRect(const QRectF& cell) {
    // The width is clamped at zero for cells narrower than both insets together, 24 pixels.
    return QRectF(cell.left() + inset, cell.top(), std::max<qreal>(0, cell.width() - 2 * inset),
                  cell.height());
}

QString CsvCellView::fitted(const QString& text, qreal width, const QFontMetricsF& metrics,
                            qreal* advance) {
    const qsizetype length = measuredLength(text, width);
    const QString measured = length < text.size() ? text.left(length) : text;
    qreal shownAdvance = metrics.horizontalAdvance(measured);
    QString shown = measured;
    // A cut text is elided even when its measured start fits, so the ellipsis always shows that
    // text was dropped.
    if (shownAdvance > width || length < text.size()) {
        shown = metrics.elidedText(measured, Qt::ElideRight, width);
        shownAdvance = metrics.horizontalAdvance(shown);
    }
    if (advance) *advance = shownAdvance;
    return shown;
}

QPointF CsvCellView::textOrigin(const QRectF& cell, qreal advance, bool numeric,
                                const QFontMetricsF& metrics) {
    const QRectF area = textRect(cell);
    // Right alignment makes the text end at the right inset.
    const qreal x = numeric ? area.right() - advance : area.left();
    // Centred on the font height: for example, a cell 30 tall with a font height of 18 puts the
    // text top 6 below the cell top.
    return QPointF(x, area.top() + (area.height() - metrics.height()) / 2);
}

void CsvCellView::paintText(QPainter& painter, const QRectF& cell,
                            const QFontMetricsF& metrics) const {
    if (text.isEmpty()) return;
    qreal advance = 0;
    const QString shown = fitted(text, textRect(cell).width(), metrics, &advance);
    // Elision can return an empty string when not even the ellipsis fits the width.
    if (shown.isEmpty()) return;
    const QPointF origin = textOrigin(cell, advance, numeric, metrics);
    // drawText places its point on the baseline, so the ascent is added to the top-left origin.
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), shown);
}

void CsvCellView::paintShaped(QPainter& painter, const QRectF& cell, const QTextLayout& layout,
                              qreal advance, const QFontMetricsF& metrics) const {
    // QTextLayout::draw takes the top-left corner, so no ascent is added here.
    layout.draw(&painter, textOrigin(cell, advance, numeric, metrics));
}

}  // namespace tarnix
