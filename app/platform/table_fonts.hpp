// The grid's fonts: the first installed family of a fixed preference list, or the system font.
// Sizes are logical pixels (the points of a 1x screen). Needs a QGuiApplication.
#pragma once

#include <QFont>
#include <QString>

#include <optional>

namespace tarnix {

class TableFonts {
  public:
    // The preferred sans family installed on this machine, chosen once; none when no family of
    // the list is installed.
    static const std::optional<QString>& sansFamily();
    // The sans family (or the system font) at `pixelSize` and `weight`.
    static QFont sans(int pixelSize, QFont::Weight weight);
    // Cell text: 12, regular.
    static QFont cell();
    // Column titles: 11, medium.
    static QFont header();
};

}  // namespace tarnix
