/*
 * Hosts one widget in a frameless pop-up. setContent swaps the widget and resizes, showBelow
 * centres the pop-up under an anchor and keeps it horizontally within the screen, paintEvent draws
 * the background and a square frame, and hiding emits closed().
 */
#include "stats_popover.hpp"

#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "tarnix_theme.hpp"

namespace tarnix {

StatsPopover::StatsPopover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    auto* layout = new QVBoxLayout(this);
    // The frame stays visible around the content, which paints its own background.
    layout->setContentsMargins(frameWidth, frameWidth, frameWidth, frameWidth);
    // A fixed size constraint makes the window take the layout's size hint, so adjustSize follows
    // the content.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void StatsPopover::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (content) layout()->addWidget(content);
    layout()->activate();
    adjustSize();
}

void StatsPopover::showBelow(QWidget* anchorWidget, const QRect& anchor) {
    layout()->activate();
    adjustSize();
    const QPoint below =
        anchorWidget->mapToGlobal(QPoint(anchor.center().x(), anchor.bottom() + 1));
    QPoint topLeft(below.x() - width() / 2, below.y());
    if (const QScreen* screen = anchorWidget->screen()) {
        const QRect room = screen->availableGeometry();
        // The upper bound never drops below the left edge, so a popover wider than the screen sits
        // at the left edge and std::clamp keeps lo <= hi.
        topLeft.setX(
            std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() - width())));
    }
    move(topLeft);
    show();
    raise();
}

void StatsPopover::paintEvent(QPaintEvent*) {
    // Square: a pop-up window cannot count on a compositor to show rounded corners.
    QPainter painter(this);
    painter.fillRect(rect(), TarnixTheme::background(palette()));
    painter.setPen(QPen(TarnixTheme::divider(palette()), frameWidth));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void StatsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit closed();
}

}  // namespace tarnix
