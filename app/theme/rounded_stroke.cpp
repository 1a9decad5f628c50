/*
 * Draws a rounded outline whose outer edge lies on the given rect.
 */
#include "rounded_stroke.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tarnix {

void strokeRoundedInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                         qreal width) {
    const qreal half = width / 2;
    // A pen is centred on its path, so insetting by half the width keeps the stroke inside. Width
    // 1.5 insets 0.75, and radius 6 becomes 5.25, clamped at 0.
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    const qreal innerRadius = std::max<qreal>(0, radius - half);
    painter.save();
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

}  // namespace tarnix
