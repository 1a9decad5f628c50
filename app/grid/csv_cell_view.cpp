#include "csv_cell_view.hpp"

#include <algorithm>

#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

// No glyph of the cell font is narrower than half a pixel, so a text longer than twice the width
// in characters overflows anyway: measuring only its start keeps a huge cell as cheap as a short
// one and truncates it the same way.
qsizetype measuredLength(const QString& text, qreal width) {
    const qsizetype limit = static_cast<qsizetype>(2 * width) + 16;
    if (text.size() <= limit) return text.size();
    // Never split a surrogate pair.
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

}  // namespace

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
    return QRectF(cell.left() + inset, cell.top(), std::max<qreal>(0, cell.width() - 2 * inset),
                  cell.height());
}

QString CsvCellView::fitted(const QString& text, qreal width, const QFontMetricsF& metrics,
                            qreal* advance) {
    const qsizetype length = measuredLength(text, width);
    const QString measured = length < text.size() ? text.left(length) : text;
    qreal shownAdvance = metrics.horizontalAdvance(measured);
    QString shown = measured;
    if (shownAdvance > width || length < text.size()) {
        shown = metrics.elidedText(measured, Qt::ElideRight, width);
        shownAdvance = metrics.horizontalAdvance(shown);
    }
    if (advance) *advance = shownAdvance;
    return shown;
}

void CsvCellView::paintText(QPainter& painter, const QRectF& cell,
                            const QFontMetricsF& metrics) const {
    if (text.isEmpty()) return;
    const QRectF area = textRect(cell);
    qreal advance = 0;
    const QString shown = fitted(text, area.width(), metrics, &advance);
    if (shown.isEmpty()) return;
    const qreal x = numeric ? area.right() - advance : area.left();
    const qreal baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPointF(x, baseline), shown);
}

}  // namespace tarnix
