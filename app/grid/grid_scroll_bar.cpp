/*
 * Paints the grid's scroll bars by hand, while every part's rectangle still comes from the current
 * style's subControlRect, so geometry and hit testing are the style's. event() tracks whether the
 * pointer is over the knob and repaints only when that changes. paintEvent fills the surface,
 * draws a one-pixel hairline on the left or top edge, then the two step chevrons, then the rounded
 * knob. The knob's alpha rises from rest to hover to pressed.
 */
#include "grid_scroll_bar.hpp"

#include <QEvent>
#include <QHoverEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

#include "table_color.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

GridScrollBar::GridScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    // The knob follows the pointer.
    setAttribute(Qt::WA_Hover);
}

// Hover state is recomputed only on hover events; any other event keeps the last value.
bool GridScrollBar::event(QEvent* event) {
    bool hovered = knobHovered_;
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            hovered = part(QStyle::SC_ScrollBarSlider)
                          .contains(static_cast<QHoverEvent*>(event)->position().toPoint());
            break;
        case QEvent::HoverLeave:
            hovered = false;
            break;
        default:
            break;
    }
    // Repaints only when the knob's hover state flips, not on every pointer move.
    if (hovered != knobHovered_) {
        knobHovered_ = hovered;
        update();
    }
    return QScrollBar::event(event);
}

QRect GridScrollBar::part(QStyle::SubControl control) const {
    QStyleOptionSlider option;
    // The option carries the bar's current value, range and size, so the rectangle matches what
    // the style would draw now.
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
}

void GridScrollBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colors = palette();
    const bool vertical = orientation() == Qt::Vertical;
    painter.fillRect(rect(), TarnixTheme::surface(colors));
    painter.fillRect(vertical ? QRect(0, 0, 1, height()) : QRect(0, 0, width(), 1),
                     TableColor::hairline(colors));

    painter.setRenderHint(QPainter::Antialiasing);
    paintArrow(painter, part(QStyle::SC_ScrollBarSubLine), false);
    paintArrow(painter, part(QStyle::SC_ScrollBarAddLine), true);

    const QRect slider = part(QStyle::SC_ScrollBarSlider);
    // No knob when there is nothing to scroll, the style gives no slider rect, or the bar is
    // disabled.
    if (minimum() == maximum() || slider.isEmpty() || !isEnabled()) return;
    // Inset across the bar (the hairline's side gets one pixel more), a little along it.
    const QRectF knob = vertical ? QRectF(slider).adjusted(knobInset + 1, 2, -knobInset, -2)
                                 : QRectF(slider).adjusted(2, knobInset + 1, -2, -knobInset);
    // A slider too small for the insets leaves an empty rect, and nothing is drawn.
    if (knob.isEmpty()) return;
    const qreal alpha = isSliderDown() ? knobPressedAlpha
                        : knobHovered_ ? knobHoverAlpha
                                       : knobAlpha;
    // Half the short side makes both ends fully round: a 13 by 80 knob gets a radius of 6.5.
    const qreal radius = std::min(knob.width(), knob.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(TableColor::textTint(colors, alpha));
    painter.drawRoundedRect(knob, radius, radius);
}

void GridScrollBar::paintArrow(QPainter& painter, const QRect& button, bool towardsEnd) const {
    if (button.isEmpty()) return;
    // A chevron of 3 logical pixels' reach, pointing along the bar.
    const QPointF centre = QRectF(button).center() + QPointF(0.5, 0.5);
    const qreal reach = 3;
    const qreal sign = towardsEnd ? 1 : -1;
    QPointF points[3];
    // The outer points sit one reach across the bar and half a reach back, and the middle point
    // half a reach forward. A positive sign makes the add-line chevron point down or right.
    if (orientation() == Qt::Vertical) {
        points[0] = centre + QPointF(-reach, -sign * reach / 2);
        points[1] = centre + QPointF(0, sign * reach / 2);
        points[2] = centre + QPointF(reach, -sign * reach / 2);
    } else {
        points[0] = centre + QPointF(-sign * reach / 2, -reach);
        points[1] = centre + QPointF(sign * reach / 2, 0);
        points[2] = centre + QPointF(-sign * reach / 2, reach);
    }
    // Arrows are still drawn when there is nothing to scroll, at half alpha.
    const qreal alpha = isEnabled() && minimum() != maximum() ? arrowAlpha : arrowAlpha / 2;
    QPen pen(TableColor::textTint(palette(), alpha), 1.25);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(points, 3);
}

}  // namespace tarnix
