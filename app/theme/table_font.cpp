/*
 * Serves the grid's fonts through SansFamily. cell and header are built once into function-local
 * statics, while unsharedCell and sans return a new QFont on each call.
 */
#include "table_font.hpp"

#include "sans_family.hpp"

const std::optional<QString>& TableFont::sansFamily() {
    return SansFamily::installed();
}

const QFont& TableFont::cell() {
    static const QFont font = unsharedCell();
    return font;
}

QFont TableFont::unsharedCell() {
    return sans(12, QFont::Normal);
}

const QFont& TableFont::header() {
    static const QFont font = sans(11, QFont::Medium);
    return font;
}

QFont TableFont::sans(int pixelSize, QFont::Weight weight) {
    return SansFamily::font(sansFamily(), pixelSize, weight);
}
