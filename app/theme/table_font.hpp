#pragma once
// TableFont: the fonts of the grid. Each is made once, on first use after the QGuiApplication
// exists, and shared afterwards; first use may happen on any thread.

#include <QFont>
#include <QString>
#include <optional>

class TableFont {
  public:
    // The family of every grid font; nothing when none of the wanted families is installed.
    static const std::optional<QString>& sansFamily();
    // Cell text: 12 px, regular.
    static const QFont& cell();
    // A font equal to cell() that shares no state with it: a QFont caches its font engines per
    // thread inside its shared data, so a thread other than the GUI thread paints with its own.
    static QFont unsharedCell();
    // Column titles and sort arrows: 11 px, medium.
    static const QFont& header();
    // The grid's sans font at `pixelSize` logical pixels and `weight`.
    static QFont sans(int pixelSize, QFont::Weight weight = QFont::Normal);
};
