#pragma once
// TarnixTheme: the colours and fonts of the bars, panels, header and status line. Colours come
// from the palette at the moment they are asked for (the application palette unless a widget
// passes its own), so they follow the light and dark looks; ask for them while painting.
//
// Where each colour comes from:
//   background  QPalette::Window
//   surface     QPalette::Base
//   text        QPalette::WindowText
//   secondary   QPalette::WindowText at secondaryAlpha (the palette has no role for it)
//   tertiary    QPalette::PlaceholderText (the ink at a lower alpha in our palettes)
//   divider     QPalette::Mid (an opaque mix of ink and window in our palettes)
//   hover       QPalette::WindowText at TableColor::hoverAlpha
//   accent      TableColor::accent()

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QString>
#include <optional>

class TarnixTheme {
  public:
    static constexpr qreal secondaryAlpha = 0.62;

    static QColor background(const QPalette& palette = QGuiApplication::palette());
    static QColor surface(const QPalette& palette = QGuiApplication::palette());
    static QColor text(const QPalette& palette = QGuiApplication::palette());
    static QColor secondary(const QPalette& palette = QGuiApplication::palette());
    static QColor tertiary(const QPalette& palette = QGuiApplication::palette());
    static QColor divider(const QPalette& palette = QGuiApplication::palette());
    static QColor hover(const QPalette& palette = QGuiApplication::palette());
    static QColor accent();

    // The family of every theme font; nothing when none of the wanted families is installed.
    static const std::optional<QString>& sansFamily();
    // The theme's sans font at `pixelSize` logical pixels and `weight`, or the application's font
    // at that size and weight when there is no family.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
};
