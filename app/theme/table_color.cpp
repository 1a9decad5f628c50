/*
 * Derives the grid's hover, selection and hairline colours by giving the palette's Text colour one
 * of three fixed alphas. The accent is forwarded to TarnixPalette for the current or a given look.
 */
#include "table_color.hpp"

#include "appearance.hpp"
#include "tarnix_palette.hpp"

QColor TableColor::hover(const QPalette& palette) {
    return textTint(palette, hoverAlpha);
}

QColor TableColor::selection(const QPalette& palette) {
    return textTint(palette, selectionAlpha);
}

QColor TableColor::hairline(const QPalette& palette) {
    return textTint(palette, hairlineAlpha);
}

QColor TableColor::accent() {
    return accentFor(Appearance::currentIsDark());
}

QColor TableColor::accentFor(bool dark) {
    return TarnixPalette::accent(dark);
}

QColor TableColor::textTint(const QPalette& palette, qreal alpha) {
    QColor color = palette.color(QPalette::Text);
    // Only alpha changes and the RGB stays the text colour's: hover is the ink at alpha 0.045.
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
