/*
 * Resolves the grid's font family once per process from the installed families, then builds sized
 * and weighted fonts on it, falling back to the platform's general font.
 */
#include "table_fonts.hpp"

#include <QFontDatabase>
#include <QStringList>

namespace tarnix {

const std::optional<QString>& TableFonts::sansFamily() {
    // The lambda runs on the first call only, so a family installed later is not seen until
    // restart.
    static const std::optional<QString> family = []() -> std::optional<QString> {
        // Decided by exact membership: fontconfig would happily substitute a look-alike for a
        // family that is not installed.
        const QStringList installed = QFontDatabase::families();
        // The list is in order of preference: the first installed name wins.
        for (const char* name : {"Neue Haas Grotesk Text", "Neue Haas Grotesk Text Pro",
                                 "Helvetica Neue", "Helvetica", "Inter"}) {
            const QString wanted = QString::fromLatin1(name);
            if (installed.contains(wanted)) return wanted;
        }
        return std::nullopt;
    }();
    return family;
}

QFont TableFonts::sans(int pixelSize, QFont::Weight weight) {
    // Without a match, the system font keeps its own family and then gets the same pixel size and
    // weight.
    QFont font =
        sansFamily() ? QFont(*sansFamily()) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont TableFonts::cell() {
    return sans(12, QFont::Normal);
}

QFont TableFonts::header() {
    return sans(11, QFont::Medium);
}

}  // namespace tarnix
