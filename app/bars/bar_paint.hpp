// Small drawing helpers shared by the bars' widgets: rounded fills and strokes, the keyboard
// focus ring, and the constants they have in common.
#pragma once

#include <QColor>
#include <QRectF>
#include <Qt>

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
// A stroke of `width` drawn inside the rounded `rect` (its outer edge on the rect's edge).
void strokeRoundedInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                         qreal width = 1);
// The ring that marks keyboard focus, in the accent, inside `rect`.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// Focus that came from the keyboard (Tab, Backtab, a shortcut), the only kind that shows a ring.
bool isKeyboardReason(Qt::FocusReason reason);

}  // namespace tarnix
