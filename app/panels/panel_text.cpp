/*
 * Measures, shortens and draws one line of text in a single font. In tabular mode every ASCII
 * digit takes a cell as wide as the font's widest digit, and the other characters keep their own
 * advance. width() and draw() split the text into runs at the same places, so the width that is
 * measured matches what is drawn. elidedMiddle() cuts only at grapheme boundaries and uses width()
 * to search for the longest shortened text that fits.
 */
#include "panel_text.hpp"

#include <QList>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tarnix {
namespace {

// Only the ASCII digits 0 to 9 get a cell; other characters that Unicode counts as digits keep
// their own advance.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The positions where `text` may be cut: the boundaries of its user-perceived characters.
QList<qsizetype> graphemeBounds(const QString& text) {
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The loop starts at 0 and stops when toNextBoundary() returns -1, so the last boundary
    // (text.size()) is also kept; "e" followed by a combining accent and then "x" gives {0, 2, 3},
    // two graphemes.
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary()) bounds.append(at);
    return bounds;
}

}  // namespace

PanelText::PanelText(const QFont& font, bool tabularDigits)
    : font_(font), metrics_(font), tabular_(tabularDigits) {
    // Computed once here, so every later width() and draw() call reads the same cell.
    for (char d = '0'; d <= '9'; ++d) {
        digitCell_ = std::max(digitCell_, metrics_.horizontalAdvance(QLatin1Char(d)));
    }
}

qreal PanelText::width(const QString& text) const {
    if (!tabular_) return metrics_.horizontalAdvance(text);
    qreal total = 0;
    qsizetype runStart = 0;
    // The loop runs to text.size() inclusive, so the run after the last digit is measured too;
    // "12,5" gives three cells plus the advance of ",".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text.at(i))) continue;
        total += metrics_.horizontalAdvance(text.mid(runStart, i - runStart));
        if (i < text.size()) total += digitCell();
        runStart = i + 1;
    }
    return total;
}

QString PanelText::elidedMiddle(const QString& text, qreal available) const {
    if (width(text) <= available) return text;
    const QString ellipsis(QChar(0x2026));
    const QList<qsizetype> bounds = graphemeBounds(text);
    const qsizetype graphemes = bounds.size() - 1;
    // The text keeping `kept` characters, the extra one at the start.
    const auto keeping = [&](qsizetype kept) {
        const qsizetype head = (kept + 1) / 2;
        const qsizetype tail = kept / 2;
        return text.left(bounds.at(head)) + ellipsis + text.mid(bounds.at(graphemes - tail));
    };
    // Fewer characters never make the text wider, so the most that fit is found by halving.
    qsizetype low = 0;
    // At most graphemes - 1 are kept, so at least one character is removed; low = 0 means the
    // ellipsis alone, which is returned even when it does not fit.
    qsizetype high = graphemes - 1;
    while (low < high) {
        // Rounds up so that low = middle always moves forward; with high = low + 1, rounding down
        // would repeat the same middle forever.
        const qsizetype middle = (low + high + 1) / 2;
        if (width(keeping(middle)) <= available) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return keeping(low);
}

void PanelText::draw(QPainter& painter, QPointF origin, const QString& text) const {
    painter.setFont(font_);
    if (!tabular_) {
        painter.drawText(origin, text);
        return;
    }
    qreal x = origin.x();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text.at(i))) continue;
        const QString run = text.mid(runStart, i - runStart);
        if (!run.isEmpty()) {
            painter.drawText(QPointF(x, origin.y()), run);
            x += metrics_.horizontalAdvance(run);
        }
        if (i < text.size()) {
            const QString digit(text.at(i));
            // Centres a narrower digit in its cell, for example a "1" narrower than the widest
            // digit.
            const qreal inset = (digitCell() - metrics_.horizontalAdvance(digit)) / 2;
            painter.drawText(QPointF(x + inset, origin.y()), digit);
            x += digitCell();
        }
        runStart = i + 1;
    }
}

}  // namespace tarnix
