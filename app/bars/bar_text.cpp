/*
 * Measures and paints one line of text for the bars. naturalWidth comes either from the font's
 * advance or, with tabular digits, from a sum where each run of ASCII digits takes one fixed cell
 * per digit. sizeHint caps that width, and paintEvent draws either the tabular layout or the
 * middle-elided text. Every setter that changes the measure calls updateGeometry, so the enclosing
 * layout resizes the widget.
 */
#include "bar_text.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnix {
namespace {

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The cell is the largest advance among '0' to '9' in this font.
qreal digitCell(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    }
    return widest;
}

// Calls `run(piece, isDigit)` for each maximal run of digits or of other characters.
template <typename Run>
void forEachRun(const QString& text, Run run) {
    // Example: "12 sur 345" yields the runs "12" (digits), " sur " (other) and "345" (digits); an
    // empty string yields none.
    qsizetype start = 0;
    while (start < text.size()) {
        const bool digits = isAsciiDigit(text[start]);
        qsizetype end = start + 1;
        while (end < text.size() && isAsciiDigit(text[end]) == digits) ++end;
        run(QStringView(text).mid(start, end - start), digits);
        start = end;
    }
}

qreal tabularWidth(const QFontMetricsF& metrics, const QString& text) {
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    forEachRun(text, [&](QStringView piece, bool digits) {
        // Example: with a cell of 7 and " sur " advancing 25, "12 sur 345" measures 2*7 + 25 + 3*7
        // = 60.
        width += digits ? cell * qreal(piece.size()) : metrics.horizontalAdvance(piece.toString());
    });
    return width;
}

void drawTabular(QPainter& painter, const QFontMetricsF& metrics, QPointF baseline,
                 const QString& text) {
    const qreal cell = digitCell(metrics);
    qreal x = baseline.x();
    forEachRun(text, [&](QStringView piece, bool digits) {
        if (!digits) {
            const QString part = piece.toString();
            painter.drawText(QPointF(x, baseline.y()), part);
            x += metrics.horizontalAdvance(part);
            return;
        }
        for (const QChar digit : piece) {
            const qreal advance = metrics.horizontalAdvance(digit);
            // Each digit is centred in its cell: a 5-wide digit in a 7 cell starts 1 point after
            // x.
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline.y()), QString(digit));
            x += cell;
        }
    });
}

}  // namespace

BarText::BarText(const QFont& font, Ink ink, QWidget* parent) : QWidget(parent), ink_(ink) {
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BarText::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    updateGeometry();
    update();
}

void BarText::setInk(Ink ink) {
    if (ink_ == ink) return;
    ink_ = ink;
    update();
}

void BarText::setTextFont(const QFont& font) {
    if (this->font() == font) return;
    setFont(font);
    updateGeometry();
    update();
}

void BarText::setTabularDigits(bool tabular) {
    tabular_ = tabular;
    updateGeometry();
    update();
}

void BarText::setMaximumTextWidth(int width) {
    maximumTextWidth_ = width;
    updateGeometry();
    update();
}

int BarText::naturalWidth() const {
    const QFontMetricsF metrics(font());
    const qreal width = tabular_ ? tabularWidth(metrics, text_) : metrics.horizontalAdvance(text_);
    // Rounded up so the widget is never narrower than its text: 60.2 becomes 61.
    return static_cast<int>(std::ceil(width));
}

QString BarText::shownText() const {
    // Uncapped or fitting text is returned as is; otherwise QFontMetrics elides it in the middle
    // to the cap.
    if (maximumTextWidth_ <= 0 || naturalWidth() <= maximumTextWidth_) return text_;
    return QFontMetrics(font()).elidedText(text_, Qt::ElideMiddle, maximumTextWidth_);
}

QSize BarText::sizeHint() const {
    int width = naturalWidth();
    // Example: a natural width of 400 under a cap of 260 asks for 260, at the font's line height.
    if (maximumTextWidth_ > 0) width = std::min(width, maximumTextWidth_);
    return {width, QFontMetrics(font()).height()};
}

void BarText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color());
    const QFontMetricsF metrics(font());
    // Centred vertically on the widget, whatever height the layout gave it.
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    if (tabular_) {
        drawTabular(painter, metrics, QPointF(0, baseline), text_);
    } else {
        painter.drawText(QPointF(0, baseline), shownText());
    }
}

}  // namespace tarnix
