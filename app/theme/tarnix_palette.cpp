/*
 * Builds the application's light and dark QPalettes from a Seed of four colours and a flag.
 * build() makes three passes over one palette: every role in all three colour groups, then the
 * relief roles the fusion style bevels with, then the Disabled group's text and highlight roles.
 * Most derived roles are the ink mixed into window or base at a fixed fraction.
 */
#include "tarnix_palette.hpp"

namespace {

// window and base are the two backgrounds, ink the text colour and accent the brand colour; dark
// selects the per-look variant of several roles.
struct Seed {
    QColor window;
    QColor base;
    QColor ink;
    QColor accent;
    bool dark;
};

// `top` at `alpha` composited over the opaque `under`.
QColor mix(const QColor& top, const QColor& under, qreal alpha) {
    // A linear blend per channel. For example, alpha 0.06 with ink 0.1 over window 0.96 gives
    // 0.06·0.1 + 0.94·0.96 = 0.9084. The inputs' own alphas are ignored and the result is opaque.
    const auto channel = [alpha](float a, float b) { return alpha * a + (1.0 - alpha) * b; };
    return QColor::fromRgbF(static_cast<float>(channel(top.redF(), under.redF())),
                            static_cast<float>(channel(top.greenF(), under.greenF())),
                            static_cast<float>(channel(top.blueF(), under.blueF())));
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The same colour goes into Active, Inactive and Disabled, so a widget keeps its colours when its
// window loses focus.
void setAll(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, color);
}

// Frames and bevels: the fusion style draws its outlines and gradients from these.
void setRelief(QPalette& p, const Seed& s) {
    // Light is plain white only in the light look; the dark look derives it from ink and window
    // like the other relief roles.
    setAll(p, QPalette::Light, s.dark ? mix(s.ink, s.window, 0.14) : QColor(Qt::white));
    setAll(p, QPalette::Midlight, mix(s.ink, s.window, 0.06));
    setAll(p, QPalette::Mid, mix(s.ink, s.window, 0.12));
    setAll(p, QPalette::Dark, mix(s.ink, s.window, 0.35));
    setAll(p, QPalette::Shadow, QColor(Qt::black));
}

void setEnabledRoles(QPalette& p, const Seed& s) {
    setAll(p, QPalette::Window, s.window);
    setAll(p, QPalette::Base, s.base);
    // Alternate rows are the base with 2.5 % of the ink mixed in.
    setAll(p, QPalette::AlternateBase, mix(s.ink, s.base, 0.025));
    setAll(p, QPalette::Button, s.dark ? mix(s.ink, s.window, 0.07) : mix(s.ink, s.base, 0.015));
    setAll(p, QPalette::WindowText, s.ink);
    setAll(p, QPalette::Text, s.ink);
    setAll(p, QPalette::ButtonText, s.ink);
    setAll(p, QPalette::BrightText, QColor(Qt::white));
    setAll(p, QPalette::PlaceholderText, withAlpha(s.ink, TarnixPalette::tertiaryAlpha));
    // A deep selection in the dark look keeps white text readable on it.
    setAll(p, QPalette::Highlight, s.dark ? mix(s.accent, s.base, 0.5) : s.accent);
    setAll(p, QPalette::HighlightedText, QColor(Qt::white));
    setAll(p, QPalette::Link, s.accent);
    setAll(p, QPalette::LinkVisited, s.accent);
    setAll(p, QPalette::ToolTipBase, s.dark ? mix(s.ink, s.window, 0.1) : s.base);
    setAll(p, QPalette::ToolTipText, s.ink);
}

void setDisabledRoles(QPalette& p, const Seed& s) {
    // One 38 % mix of ink into window fades the three text roles and the highlighted text alike.
    const QColor faded = mix(s.ink, s.window, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, faded);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, mix(s.ink, s.window, 0.2));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, faded);
}

QPalette build(const Seed& seed) {
    QPalette palette;
    setEnabledRoles(palette, seed);
    setRelief(palette, seed);
    // Must run last. setEnabledRoles and setRelief write the Disabled group too, so running this
    // before them would overwrite the faded colours.
    setDisabledRoles(palette, seed);
    return palette;
}

}  // namespace

QPalette TarnixPalette::light() {
    // Fields in Seed order: window, base, ink, accent, dark.
    return build({QColor(0xF5, 0xF5, 0xF6), QColor(0xFF, 0xFF, 0xFF), QColor(0x1C, 0x1D, 0x1F),
                  accent(false), false});
}

QPalette TarnixPalette::dark() {
    return build({QColor(0x24, 0x24, 0x26), QColor(0x1B, 0x1B, 0x1D), QColor(0xE6, 0xE6, 0xE8),
                  accent(true), true});
}

QColor TarnixPalette::accent(bool dark) {
    // #94ABCC and #4A6387.
    return dark ? QColor::fromRgbF(0.58f, 0.67f, 0.80f) : QColor::fromRgbF(0.29f, 0.39f, 0.53f);
}
