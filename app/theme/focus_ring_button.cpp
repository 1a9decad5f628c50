#include "focus_ring_button.hpp"

#include <QFocusEvent>
#include <QPainter>

#include <algorithm>

#include "tarnix_theme.hpp"

namespace {

constexpr qreal ringAlpha = 0.6;
constexpr qreal ringWidth = 1.5;

}  // namespace

FocusRingButton::FocusRingButton(QWidget* parent, KeyboardReasons reasons)
    : QAbstractButton(parent), reasons_(reasons) {}

void FocusRingButton::paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius) const {
    if (!keyboardFocus_ || !hasFocus()) return;
    QColor color = TarnixTheme::accent();
    color.setAlphaF(static_cast<float>(color.alphaF() * ringAlpha));
    // The stroke's outer edge on the rect's edge.
    const qreal half = ringWidth / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    const qreal innerRadius = std::max<qreal>(0, radius - half);
    painter.save();
    painter.setPen(QPen(color, ringWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

void FocusRingButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    keyboardFocus_ = isKeyboardReason(event->reason());
    update();
}

void FocusRingButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    keyboardFocus_ = false;
    update();
}

bool FocusRingButton::isKeyboardReason(Qt::FocusReason reason) const {
    const bool tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    const bool shortcut = reason == Qt::ShortcutFocusReason;
    return tab || (shortcut && reasons_ == KeyboardReasons::TabAndShortcut);
}
