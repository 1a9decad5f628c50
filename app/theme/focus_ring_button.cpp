/*
 * Tracks whether focus arrived by keyboard so subclasses can paint a ring only then. Focus-in
 * records the reason, focus-out clears it, and both repaint so the ring appears or disappears.
 */
#include "focus_ring_button.hpp"

#include <QFocusEvent>
#include <QPainter>

#include "rounded_stroke.hpp"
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
    // The accent's own alpha is scaled rather than replaced: opaque becomes 0.6, and an accent
    // already at 0.5 becomes 0.3.
    color.setAlphaF(static_cast<float>(color.alphaF() * ringAlpha));
    tarnix::strokeRoundedInside(painter, rect, radius, color, ringWidth);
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
    // With TabOnly, shortcut focus does not count. Mouse, popup and other reasons never count.
    return tab || (shortcut && reasons_ == KeyboardReasons::TabAndShortcut);
}
