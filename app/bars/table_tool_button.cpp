/*
 * A square button fixed at 26 or 30 points whose clicks also run an optional action. Each state
 * setter returns early when nothing changes and repaints otherwise; setCompact also refixes the
 * size. Painting layers a fill (accent tint when active, hover tint when hovered and enabled), the
 * focus ring, then the symbol at reduced opacity when dimmed or disabled.
 */
#include "table_tool_button.hpp"

#include <QEnterEvent>
#include <QPainter>

#include "bar_paint.hpp"
#include "symbol.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

TableToolButton::TableToolButton(const QString& label, const QString& symbol, bool compact,
                                 QWidget* parent)
    : FocusRingButton(parent), symbol_(symbol), compact_(compact) {
    setLabel(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action is optional; an empty std::function is skipped rather than called.
        if (action_) action_();
    });
}

void TableToolButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}

void TableToolButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void TableToolButton::setDimmed(bool dimmed) {
    if (dimmed_ == dimmed) return;
    dimmed_ = dimmed;
    update();
}

void TableToolButton::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

void TableToolButton::setCompact(bool compact) {
    if (compact_ == compact) return;
    compact_ = compact;
    setFixedSize(sizeHint());
    update();
}

QSize TableToolButton::sizeHint() const {
    const int side = compact_ ? compactSide : regularSide;
    return {side, side};
}

void TableToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    const QPalette& colours = palette();

    QColor fill = Qt::transparent;
    // Active takes precedence over hover, so an active button keeps its accent tint under the
    // pointer.
    if (active_) {
        fill = withAlpha(TarnixTheme::accent(), 0.16);
    } else if (hovering_ && isEnabled()) {
        fill = TarnixTheme::hover(colours);
    }
    fillRounded(painter, frame, cornerRadius, fill);
    paintFocusRing(painter, frame, cornerRadius);

    // A button that cannot be used looks like a dimmed one.
    if (dimmed_ || !isEnabled()) painter.setOpacity(dimmedOpacity);
    const QColor ink = active_ ? TarnixTheme::accent() : TarnixTheme::secondary(colours);
    // The symbol is sized as text of 11 or 13 points: Symbol::side gives lround(13.75) = 14 or
    // lround(16.25) = 16 points.
    Symbol::paint(painter, frame, symbol_, Symbol::side(compact_ ? 11 : 13), ink);
}

void TableToolButton::enterEvent(QEnterEvent* event) {
    FocusRingButton::enterEvent(event);
    // Base handling runs first; hover is then tracked from enter and leave events only.
    setHovering(true);
}

void TableToolButton::leaveEvent(QEvent* event) {
    FocusRingButton::leaveEvent(event);
    setHovering(false);
}

void TableToolButton::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

}  // namespace tarnix
