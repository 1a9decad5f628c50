/*
 * Formatting helpers for the store's status texts and cell display. Integers are grouped through a
 * locale chosen once, durations and percentages are truncated from seconds and fractions, and
 * multi-line cell text is folded onto one line. Line breaks are found through grapheme clusters
 * that begin with a newline scalar, so a break and whatever joins it are handled as one unit.
 */
#include "store_text.hpp"

#include <QLocale>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace tarnix {
namespace {

// The lambda runs once, on the first call, because the locale is a function-local static. A change
// of system locale after that is not seen.
const QLocale& groupingLocale() {
    static const QLocale locale = [] {
        const QLocale system = QLocale::system();
        if (system.language() != QLocale::C) return system;
        return QLocale(QLocale::French, QLocale::France);
    }();
    return locale;
}

bool startsWithNewline(QStringView grapheme) {
    if (grapheme.isEmpty()) return false;
    const QChar first = grapheme.front();
    // Every line-break scalar lies in the Basic Multilingual Plane.
    return !first.isSurrogate() && isNewlineScalar(first.unicode());
}

bool containsNewline(const QString& text) {
    for (const QChar c : text) {
        if (isNewlineScalar(c.unicode())) return true;
    }
    return false;
}

}  // namespace

QString groupedInteger(qint64 value) {
    return groupingLocale().toString(value);
}

QString oneDecimal(double value) {
    return QString::asprintf("%.1f", value);
}

// The cast truncates toward zero, so 1.2349 s gives 1234.
qint64 wholeMillis(double seconds) {
    return static_cast<qint64>(seconds * 1000.0);
}

// For example, 0.4567 gives "456 ms" and 12.34 gives "12.3 s". Exactly one second already takes
// the seconds form.
QString durationText(double seconds) {
    if (seconds < 1.0) return QString::number(wholeMillis(seconds)) + QStringLiteral(" ms");
    return oneDecimal(seconds) + QStringLiteral(" s");
}

qint64 truncatedPercent(double fraction) {
    return static_cast<qint64>(fraction * 100.0);
}

bool isNewlineScalar(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 ||
           scalar == 0x2029;
}

// A text made only of newline characters comes back empty.
QString trimmedOfNewlines(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNewlineScalar(text.at(begin).unicode())) ++begin;
    while (end > begin && isNewlineScalar(text.at(end - 1).unicode())) --end;
    return text.mid(begin, end - begin);
}

QString oneLineText(const QString& text) {
    // Scanning code units first keeps grapheme segmentation off the common path of a single-line
    // cell.
    if (!containsNewline(text)) return text;
    // A line break is a user-perceived character that begins with a line-break scalar, so a
    // carriage return and line feed are one break, and a mark combined onto a break goes with it.
    QStringList pieces;
    QString piece;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Example: "a\r\n\r\nb\n" splits into the graphemes a, CRLF, CRLF, b, LF. The empty piece
    // between the two breaks is dropped, so the result is "a ↵ b".
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).mid(start, end - start);
        if (startsWithNewline(grapheme)) {
            if (!piece.isEmpty()) pieces.append(piece);
            piece.clear();
        } else {
            piece += grapheme;
        }
        start = end;
    }
    if (!piece.isEmpty()) pieces.append(piece);
    return pieces.join(QStringLiteral(" \u21B5 "));
}

}  // namespace tarnix
