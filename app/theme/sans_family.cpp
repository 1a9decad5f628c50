/*
 * Chooses the sans family by walking a fixed preference list, best first, against the installed
 * families. The first match is kept in a function-local static for the process. Fonts are built
 * from that family, or from the application font when nothing matched.
 */
#include "sans_family.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

const QStringList& SansFamily::preferences() {
    static const QStringList list{
        QStringLiteral("Neue Haas Grotesk Text"),
        QStringLiteral("Neue Haas Grotesk Text Pro"),
        QStringLiteral("Helvetica Neue"),
        QStringLiteral("Helvetica"),
        QStringLiteral("Inter"),
    };
    return list;
}

std::optional<QString> SansFamily::choose(const QStringList& installed) {
    for (const QString& wanted : preferences()) {
        // The match is exact and case-sensitive. The preference order decides, not the order of
        // `installed`: if both "Inter" and "Helvetica" are installed, "Helvetica" wins.
        if (installed.contains(wanted, Qt::CaseSensitive)) return wanted;
    }
    return std::nullopt;
}

const std::optional<QString>& SansFamily::installed() {
    static const std::optional<QString> family = choose(QFontDatabase::families());
    return family;
}

QFont SansFamily::font(const std::optional<QString>& family, int pixelSize, QFont::Weight weight) {
    // Without a family, the application font is copied, so its family and other attributes
    // survive; only size, weight and italic are overridden below.
    QFont font = family ? QFont(*family) : QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // Italic is cleared explicitly, because the application font the fallback copies could carry
    // it.
    font.setItalic(false);
    return font;
}
