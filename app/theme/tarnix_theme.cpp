/*
 * Maps each theme colour to a palette role, adding an alpha where the palette has no role for it.
 * The accent is routed to TableColor and the fonts to SansFamily, so the bars and the grid share
 * one accent and one family.
 */
#include "tarnix_theme.hpp"

#include "sans_family.hpp"
#include "table_color.hpp"

namespace {

// Local to this translation unit through the anonymous namespace, so it does not clash with the
// palette file's helper of the same name.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

QColor TarnixTheme::background(const QPalette& palette) {
    return palette.color(QPalette::Window);
}

QColor TarnixTheme::surface(const QPalette& palette) {
    return palette.color(QPalette::Base);
}

QColor TarnixTheme::text(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor TarnixTheme::secondary(const QPalette& palette) {
    // secondary and hover keep WindowText's RGB and replace only its alpha.
    return withAlpha(palette.color(QPalette::WindowText), secondaryAlpha);
}

QColor TarnixTheme::tertiary(const QPalette& palette) {
    // Taken as is: in TarnixPalette this role already holds the ink at tertiaryAlpha, so no alpha
    // is applied here.
    return palette.color(QPalette::PlaceholderText);
}

QColor TarnixTheme::divider(const QPalette& palette) {
    // In TarnixPalette, Mid is an opaque 12 % mix of ink into window, so it needs no compositing.
    return palette.color(QPalette::Mid);
}

QColor TarnixTheme::hover(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), TableColor::hoverAlpha);
}

QColor TarnixTheme::accent() {
    return TableColor::accent();
}

const std::optional<QString>& TarnixTheme::sansFamily() {
    return SansFamily::installed();
}

QFont TarnixTheme::font(int pixelSize, QFont::Weight weight) {
    return SansFamily::font(sansFamily(), pixelSize, weight);
}
