#include "stat_value.hpp"

#include <QPainter>

#include <cmath>

#include "panel_text.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {
namespace {

PanelText valueText() {
    return PanelText(TarnixTheme::font(11, QFont::Medium), true);
}

}  // namespace

const QString StatValue::toolTipText = QStringLiteral("Garder ces lignes");

// Focus that came from Tab or Backtab shows like the pointer; focus a window hands out as it
// opens does not.
StatValue::StatValue(QWidget* parent) : FocusRingButton(parent, KeyboardReasons::TabOnly) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may make the panel hand this widget a new one while it runs.
        if (const std::function<void()> action = action_) action();
    });
}

void StatValue::setValue(const QString& text, std::function<void()> action) {
    setText(text);
    action_ = std::move(action);
    setToolTip(action_ ? toolTipText : QString());
    // Only a value that does something takes part in the keyboard's round.
    setFocusPolicy(action_ ? Qt::TabFocus : Qt::NoFocus);
    if (!action_) setHovering(false);
    updateGeometry();
    update();
}

qreal StatValue::naturalWidth() const {
    return valueText().width(text());
}

int StatValue::lineHeight() const {
    return static_cast<int>(std::ceil(valueText().lineHeight()));
}

qreal StatValue::ascent() const {
    return valueText().ascent();
}

QSize StatValue::sizeHint() const {
    return {static_cast<int>(std::ceil(naturalWidth())), lineHeight()};
}

void StatValue::paintEvent(QPaintEvent*) {
    const PanelText line = valueText();
    const QString shown = line.elidedMiddle(text(), width());
    const bool lit = action_ && (hovering_ || focusCameFromKeyboard());
    const QColor ink = lit ? TarnixTheme::accent() : TarnixTheme::text(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(ink);
    line.draw(painter, QPointF(0, line.ascent()), shown);
    if (lit) {
        const QFontMetricsF metrics(line.font());
        const qreal y = line.ascent() + std::max<qreal>(metrics.underlinePos(), 1.0);
        const qreal thickness = std::max<qreal>(metrics.lineWidth(), 1.0);
        painter.fillRect(QRectF(0, y, std::min<qreal>(line.width(shown), width()), thickness), ink);
    }
}

void StatValue::enterEvent(QEnterEvent* event) {
    FocusRingButton::enterEvent(event);
    if (action_) setHovering(true);
}

void StatValue::leaveEvent(QEvent* event) {
    FocusRingButton::leaveEvent(event);
    setHovering(false);
}

bool StatValue::hitButton(const QPoint& pos) const {
    return action_ && rect().contains(pos);
}

void StatValue::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

}  // namespace tarnix
