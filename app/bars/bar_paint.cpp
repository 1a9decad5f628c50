#include "bar_paint.hpp"

#include <QPainter>

#include <algorithm>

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

void strokeRoundedInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                         qreal width) {
    const qreal half = width / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    const qreal innerRadius = std::max<qreal>(0, radius - half);
    painter.save();
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

}  // namespace tarnix
