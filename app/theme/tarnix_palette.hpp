#pragma once
// TarnixPalette: the application's own light and dark palettes, made for the "fusion" style. Each
// is built from four colours (window, base, ink, accent); every other role is a mix of those, so
// the two looks stay consistent with each other.

#include <QColor>
#include <QPalette>

class TarnixPalette {
  public:
    static QPalette light();
    static QPalette dark();
    static QPalette forLook(bool dark) { return dark ? TarnixPalette::dark() : light(); }
    // The accent the palette of the dark look, or of the light one, is built from.
    static QColor accent(bool dark);

    // Alpha of the ink behind the tertiary text colour (the placeholder role).
    static constexpr qreal tertiaryAlpha = 0.36;
};
