/*
 * Small colour and shape helpers; fillRounded saves and restores the painter, so its pen and brush
 * settings do not carry over to callers.
 */
#include "bar_paint.hpp"

#include <QPainter>

namespace tarnix {

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    if (color.alpha() == 0) return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

}  // namespace tarnix
