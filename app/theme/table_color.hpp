#pragma once
// TableColor: the colours of the grid. The tints are the palette's text colour at fixed alphas, so
// they follow the light and dark palettes; the accent follows the current Appearance. All of them
// are resolved when called: ask for them while painting, never keep them.

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

class TableColor {
  public:
    static constexpr qreal hoverAlpha = 0.045;
    static constexpr qreal selectionAlpha = 0.07;
    static constexpr qreal hairlineAlpha = 0.1;

    // The row under the pointer.
    static QColor hover(const QPalette& palette = QGuiApplication::palette());
    // The row holding the selected cell.
    static QColor selection(const QPalette& palette = QGuiApplication::palette());
    // The horizontal grid lines.
    static QColor hairline(const QPalette& palette = QGuiApplication::palette());

    // The one colour of the brand, for the look being drawn (Appearance::currentIsDark()).
    static QColor accent();
    // The accent's fixed value in the dark look, or in the light one (TarnixPalette's).
    static QColor accentFor(bool dark);

    // The palette's text colour at `alpha`.
    static QColor textTint(const QPalette& palette, qreal alpha);
};
