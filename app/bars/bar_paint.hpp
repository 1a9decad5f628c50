// Small drawing helpers shared by the bars' widgets: rounded fills (strokes are the theme's) and
// the constants they have in common (the keyboard focus ring is FocusRingButton's).
#pragma once

#include <QColor>
#include <QRectF>

#include "rounded_stroke.hpp"

class QPainter;

namespace tarnix {

// Corner radius of buttons, fields and the scope picker.
constexpr qreal cornerRadius = 7;
// Opacity of a dimmed or unusable control.
constexpr qreal dimmedOpacity = 0.4;

// `color` with its alpha scaled by `alpha`.
QColor withAlpha(QColor color, qreal alpha);
// Fills `rect` rounded by `radius`; nothing for a fully transparent colour.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

}  // namespace tarnix
