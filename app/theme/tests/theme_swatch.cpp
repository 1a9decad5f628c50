/*
 * Paints a fixed sample of the grid card (a header row and five body rows in the plain, hovered,
 * selected, find-match and current-match states) and a bar below it, using only the theme's
 * colours and fonts. Every position comes from the ThemeSwatch constants, so the points the header
 * offers for reading back pixels land on known fills. paintEvent draws back to front: window,
 * card, header, then each row's tint, selected-cell outline, text and hairline, then the bar. Each
 * helper sets its own font and pen before drawing, so none depends on what the one before it left
 * on the painter.
 */
#include "theme_swatch.hpp"

#include <QPainter>
#include <QPainterPath>

#include "table_color.hpp"
#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace {

// The colour arrives by value, so the caller's colour is untouched; setAlphaF replaces the
// existing alpha rather than scaling it.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The texts sit at fixed insets from the header row: "Ville" at 12 px and the accent arrow at 52
// px from the left, "Population" right-aligned to 150 px before the card's right edge (x 16 + 388
// - 150 = 254), and the tertiary arrow 12 px in from the right.
void drawHeader(QPainter& p, const QPalette& palette, const QRect& row) {
    p.setFont(TableFont::header());
    p.setPen(TarnixTheme::text(palette));
    p.drawText(row.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Ville"));
    p.setPen(TableColor::accent());
    p.drawText(row.adjusted(52, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("↑"));
    p.setPen(TarnixTheme::secondary(palette));
    p.drawText(row.adjusted(0, 0, -150, 0), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("Population"));
    p.setPen(TarnixTheme::tertiary(palette));
    p.drawText(row.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("↓"));
}

// Row 0 and any other index get no tint, leaving the card surface visible. Row 3 blends 8 % of the
// accent, and row 4 blends 24 % with a 1 px line of 70 % accent on its top and on its last pixel
// row (QRect::bottom is top + height - 1).
void drawRowTint(QPainter& p, const QPalette& palette, const QRect& row, int index) {
    switch (index) {
        case 1:
            p.fillRect(row, TableColor::hover(palette));
            break;
        case 2:
            p.fillRect(row, TableColor::selection(palette));
            break;
        case 3:
            p.fillRect(row, withAlpha(TableColor::accent(), 0.08));
            break;
        case 4:
            p.fillRect(row, withAlpha(TableColor::accent(), 0.24));
            p.fillRect(QRect(row.left(), row.top(), row.width(), 1),
                       withAlpha(TableColor::accent(), 0.7));
            p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
                       withAlpha(TableColor::accent(), 0.7));
            break;
        default:
            break;
    }
}

// The outline covers the selected column's slot in the row, x 150 to 270. The 1.5 px inset on
// every side keeps the 1.5 px stroke, which is centred on the path, inside the row: it reaches
// 0.75 px from the cell's edge.
void drawSelectedCell(QPainter& p, const QRect& row) {
    const QRectF cell = QRectF(ThemeSwatch::selectedColumnLeft, row.top(),
                               ThemeSwatch::selectedColumnWidth, row.height())
                            .adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath shape;
    shape.addRoundedRect(cell, 4, 4);
    p.fillPath(shape, withAlpha(TableColor::accent(), 0.12));
    p.strokePath(shape, QPen(TableColor::accent(), 1.5));
}

// Both tables hold five entries, one per body row, so `index` must lie in 0..4. The population is
// right-aligned inside the selected column, 12 px in from each side (x 162 to 258).
void drawCells(QPainter& p, const QPalette& palette, const QRect& row, int index) {
    static const char* const cities[] = {"Lyon", "Saint-Étienne", "Grenoble", "Annecy", "Valence"};
    static const char* const people[] = {"522 250", "173 089", "158 198", "131 766", "64 726"};
    p.setFont(TableFont::cell());
    p.setPen(TarnixTheme::text(palette));
    p.drawText(row.adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8(cities[index]));
    p.drawText(QRect(ThemeSwatch::selectedColumnLeft + 12, row.top(),
                     ThemeSwatch::selectedColumnWidth - 24, row.height()),
               Qt::AlignVCenter | Qt::AlignRight, QString::fromUtf8(people[index]));
}

// The bar starts below the card: barTop is 16 + 6 × 26 + 14 = 186. The solid 24 px accent square
// at its left contains accentPoint (24, 194). The half-pixel offsets of the search field put its 1
// px stroke on whole device pixels at ratio 1.
void drawBar(QPainter& p, const QPalette& palette) {
    const int top = ThemeSwatch::barTop();
    const int left = ThemeSwatch::cardLeft;
    p.fillRect(QRect(left, top, 24, 24), TableColor::accent());
    QPainterPath field;
    field.addRoundedRect(QRectF(left + 36.5, top + 0.5, 180, 25), 7, 7);
    p.fillPath(field, TarnixTheme::surface(palette));
    p.strokePath(field, QPen(TarnixTheme::divider(palette), 1));
    p.setFont(TarnixTheme::font(12));
    p.setPen(TarnixTheme::tertiary(palette));
    p.drawText(QRect(left + 46, top, 170, 26), Qt::AlignVCenter, QStringLiteral("Rechercher"));
    p.setFont(TarnixTheme::font(11));
    p.setPen(TarnixTheme::secondary(palette));
    p.drawText(QRect(left + 230, top, 160, 26), Qt::AlignVCenter,
               QStringLiteral("12 sur 3 400 lignes"));
    // The bar's bottom line with a progress of 40 %.
    const int lineTop = top + 34;
    p.fillRect(QRect(left, lineTop, ThemeSwatch::cardWidth, 2), TarnixTheme::divider(palette));
    // The progress fill is 40 % of the card width in integer arithmetic: 388 × 2 / 5 = 155 px.
    p.fillRect(QRect(left, lineTop, ThemeSwatch::cardWidth * 2 / 5, 2), TarnixTheme::accent());
    p.setFont(TarnixTheme::font(15, QFont::Medium));
    p.setPen(TarnixTheme::text(palette));
    p.drawText(QRect(left, lineTop + 8, 200, 24), Qt::AlignVCenter, QStringLiteral("villes.csv"));
    QPainterPath chip;
    chip.addRoundedRect(QRectF(left + 110, lineTop + 11, 64, 18), 5, 5);
    p.fillPath(chip, TarnixTheme::hover(palette));
    p.setFont(TarnixTheme::font(11, QFont::Medium));
    p.setPen(TarnixTheme::accent());
    p.drawText(QRect(left + 110, lineTop + 11, 64, 18), Qt::AlignCenter, QStringLiteral("Édition"));
}

}  // namespace

// With WA_OpaquePaintEvent, Qt does not erase the widget before painting. paintEvent relies on
// filling the whole rect() itself first.
ThemeSwatch::ThemeSwatch(QWidget* parent) : QWidget(parent) {
    setFixedSize(sampleWidth, sampleHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// At ratio 2 the image is 840 × 536 device pixels. Setting the device pixel ratio lets the painter
// keep working in the 420 × 268 logical coordinates. The transparent fill leaves alpha 0 wherever
// painting skips a pixel.
QImage ThemeSwatch::renderAt(qreal ratio) {
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    render(&image);
    return image;
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), TarnixTheme::background(pal));
    const int rows = headerRows + bodyRows;
    // The card spans the header and body rows: 6 × 26 = 156 px high.
    const QRect card(cardLeft, cardTop, cardWidth, rows * rowHeight);
    p.fillRect(card, TarnixTheme::surface(pal));
    // Antialiasing is turned on after the axis-aligned fills, so it affects only the text and
    // rounded paths drawn from here on.
    p.setRenderHint(QPainter::Antialiasing);
    drawHeader(p, pal, QRect(cardLeft, cardTop, cardWidth, rowHeight));
    // The divider takes the header row's last pixel row, y = 16 + 26 - 1 = 41.
    p.fillRect(QRect(cardLeft, cardTop + rowHeight - 1, cardWidth, 1), TarnixTheme::divider(pal));
    for (int i = 0; i < bodyRows; ++i) {
        const QRect row(cardLeft, rowTop(i), cardWidth, rowHeight);
        drawRowTint(p, pal, row, i);
        // The outline is drawn after the row's tint and before its text, so the population figure
        // stays on top of the fill.
        if (i == 2) drawSelectedCell(p, row);
        drawCells(p, pal, row, i);
        // The hairline uses the row's last pixel row, the same row where row 4's lower accent line
        // was drawn.
        p.fillRect(QRect(cardLeft, row.bottom(), cardWidth, 1), TableColor::hairline(pal));
    }
    drawBar(p, pal);
}
