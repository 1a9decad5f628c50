/*
 * Paints one line of text in a colour got from a palette function at each paint, so it follows
 * palette changes. It prefers its full text width but accepts zero width, and elides whatever
 * doesn't fit the contents rect when painted.
 */
#include "shell_text.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnix {

ShellText::ShellText(const QFont& font, Ink ink, QWidget* parent) : QWidget(parent), ink_(ink) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ShellText::setText(const QString& text) {
    // Returns early for unchanged text, so repeated refreshes with the same value trigger no
    // layout pass or repaint.
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ShellText::setInk(Ink ink) {
    ink_ = ink;
    update();
}

void ShellText::setTextFont(const QFont& font) {
    // An equal font returns without asking the layout to recompute.
    if (font == this->font()) return;
    setFont(font);
    updateGeometry();
}

QString ShellText::shownText() const {
    return QFontMetricsF(font()).elidedText(text_, elide_, contentsRect().width());
}

QSize ShellText::sizeHint() const {
    const QFontMetricsF metrics(font());
    const QMargins m = contentsMargins();
    return QSize(
        static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + m.left() + m.right(),
        static_cast<int>(std::ceil(metrics.height())) + m.top() + m.bottom());
}

QSize ShellText::minimumSizeHint() const {
    // A zero minimum width lets layouts squeeze the widget; shownText then elides instead of
    // clipping.
    return QSize(0, sizeHint().height());
}

void ShellText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color());
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace tarnix
