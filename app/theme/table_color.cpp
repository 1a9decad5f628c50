#include "table_color.hpp"

#include "appearance.hpp"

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
    // #94ABCC and #4A6387.
    return dark ? QColor::fromRgbF(0.58f, 0.67f, 0.80f) : QColor::fromRgbF(0.29f, 0.39f, 0.53f);
}

QColor TableColor::textTint(const QPalette& palette, qreal alpha) {
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}
