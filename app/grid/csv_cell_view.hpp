// CsvCellView: the text of one cell, on one line, truncated at its tail within fixed insets and
// right-aligned in numeric columns. The table paints many cells in a row: it sets the cell font
// and colour once (prepare) and then paints each cell's text with the same metrics.
#pragma once

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <QTextLayout>

namespace tarnix {

class CsvCellView {
  public:
    // Space kept free on each side of the text.
    static constexpr qreal inset = 12;

    // The one-line form of the cell's text.
    QString text;
    // Integer and float columns align their text to the right.
    bool numeric = false;

    // Paints the text into `cell` with the theme's cell font and label colour.
    void paint(QPainter& painter, const QRectF& cell, const QPalette& palette) const;

    // Sets the painter's font and pen for cell text; paintText then draws with `metrics` of
    // that same font.
    static void prepare(QPainter& painter, const QPalette& palette);
    void paintText(QPainter& painter, const QRectF& cell, const QFontMetricsF& metrics) const;

    // Draws `layout`, this cell's text already fitted, laid out and of width `advance`, into
    // `cell`; the painter prepared as for paintText.
    void paintShaped(QPainter& painter, const QRectF& cell, const QTextLayout& layout,
                     qreal advance, const QFontMetricsF& metrics) const;

    // Where the text goes in `cell`: the cell less its insets (the inline editor uses it too).
    static QRectF textRect(const QRectF& cell);
    // The top-left corner of a text `advance` wide in `cell`.
    static QPointF textOrigin(const QRectF& cell, qreal advance, bool numeric,
                              const QFontMetricsF& metrics);
    // The text as shown in `width` logical pixels: whole, or cut at its tail with an ellipsis.
    static QString fitted(const QString& text, qreal width, const QFontMetricsF& metrics,
                          qreal* advance = nullptr);
    // How much of `text` needs measuring to fit it into `width`: no glyph of the cell font is
    // narrower than half a pixel, so a text longer than twice the width in characters overflows
    // anyway, and measuring only its start keeps a huge cell as cheap as a short one.
    static qsizetype measuredLength(const QString& text, qreal width);
};

}  // namespace tarnix
