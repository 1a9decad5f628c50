// The stroke every rounded control draws around itself: the fields' and chips' outlines and the
// keyboard focus ring.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tarnix {

// A stroke of `width` drawn inside the rounded `rect` (its outer edge on the rect's edge).
void strokeRoundedInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                         qreal width = 1);

}  // namespace tarnix
