/*
 * A button for one frequent value: the value on the left, a bar showing its share, then the count
 * and the percent right-aligned in fixed-width columns. setEntry stores the figures, sets the
 * shown text, tooltip and accessible texts, and keeps the action that a click runs. Hovering, or
 * focus reached by keyboard, lights the background, and the bar grows more opaque under the
 * pointer. Each part's position comes from trackRect, so painting and the bar's width use the same
 * geometry.
 */
#include "frequent_row.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "panel_text.hpp"
#include "store_text.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {
namespace {

constexpr qreal cornerRadius = 5;
constexpr qreal barRadius = 2;

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

// Focus that came from Tab or Backtab shows like the pointer.
FrequentRow::FrequentRow(QWidget* parent) : FocusRingButton(parent, KeyboardReasons::TabOnly) {
    // Hover must be enabled for the enter and leave events to arrive. Tab-only focus means
    // clicking does not take focus.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A copy: the action may make the panel hand this widget a new one while it runs.
        if (const std::function<void()> action = action_) action();
    });
}

void FrequentRow::setEntry(const QString& value, qint64 count, double share, const QString& percent,
                           std::function<void()> action) {
    value_ = value;
    count_ = count;
    // The share is clamped so the bar never passes its track: 1.3 draws as 1. An empty value is
    // displayed as "(vide)" while the tooltip keeps the raw empty value.
    share_ = std::clamp(share, 0.0, 1.0);
    percent_ = percent;
    action_ = std::move(action);
    const QString tip = toolTipFor(value);
    setToolTip(tip);
    setText(value.isEmpty() ? QStringLiteral("(vide)") : value);
    setAccessibleName(tip);
    setAccessibleDescription(percent.isEmpty() ? groupedInteger(count)
                                               : groupedInteger(count) + " · " + percent);
    update();
}

QString FrequentRow::toolTipFor(const QString& value) {
    return QStringLiteral("Garder les lignes où la colonne vaut « ") + value + QStringLiteral(" »");
}

// The track fills the space between the value column and the count and percent columns, centred
// vertically. Its width drops to 0 when the row is narrower than those fixed columns.
QRectF FrequentRow::trackRect() const {
    const qreal left = padding + valueWidth + spacing;
    const qreal right = width() - padding - percentWidth - spacing - countWidth - spacing;
    const qreal top = (height() - barHeight) / 2.0;
    return {left, top, std::max<qreal>(right - left, 0), barHeight};
}

qreal FrequentRow::barWidth() const {
    // A bar is at least 2 wide so a tiny share stays visible: 0.004 of a 120-wide track would be
    // 0.48.
    return std::max(2.0, share_ * trackRect().width());
}

QSize FrequentRow::sizeHint() const {
    // The fixed columns, the padding on both sides, and three gaps between the four parts.
    return {padding * 2 + valueWidth + countWidth + percentWidth + spacing * 3, rowHeight};
}

void FrequentRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // Mouse focus does not light the row; only hover or keyboard focus does.
    const bool lit = hovering_ || focusCameFromKeyboard();
    if (lit) fillRounded(painter, rect(), cornerRadius, TarnixTheme::hover(colours));

    const PanelText valueLine(TarnixTheme::font(11), false);
    const PanelText countLine(TarnixTheme::font(11), true);
    const PanelText percentLine(TarnixTheme::font(10), true);
    // Items are centred in the row: each line's middle on the row's middle.
    const auto baseline = [this](const PanelText& line) {
        return (height() - line.lineHeight()) / 2.0 + line.ascent();
    };

    const bool empty = value_.isEmpty();
    painter.setPen(empty ? TarnixTheme::tertiary(colours) : TarnixTheme::text(colours));
    // text() is "(vide)" for an empty value, which is drawn in the tertiary colour.
    valueLine.draw(painter, QPointF(padding, baseline(valueLine)),
                   valueLine.elidedMiddle(text(), valueWidth));

    const QRectF track = trackRect();
    fillRounded(painter, track, barRadius, TarnixTheme::hover(colours));
    QColor fill = TarnixTheme::accent();
    fill.setAlphaF(hovering_ ? 0.75F : 0.55F);
    fillRounded(painter, QRectF(track.left(), track.top(), barWidth(), track.height()), barRadius,
                fill);

    const QString count = groupedInteger(count_);
    // The count column ends one gap plus countWidth after the track. Text is right-aligned by
    // starting its own width before that edge.
    const qreal countRight = track.right() + spacing + countWidth;
    painter.setPen(TarnixTheme::text(colours));
    const QString countShown = countLine.elidedMiddle(count, countWidth);
    countLine.draw(painter, QPointF(countRight - countLine.width(countShown), baseline(countLine)),
                   countShown);

    const qreal percentRight = countRight + spacing + percentWidth;
    painter.setPen(TarnixTheme::tertiary(colours));
    const QString percentShown = percentLine.elidedMiddle(percent_, percentWidth);
    percentLine.draw(painter,
                     QPointF(percentRight - percentLine.width(percentShown), baseline(percentLine)),
                     percentShown);
}

void FrequentRow::enterEvent(QEnterEvent* event) {
    FocusRingButton::enterEvent(event);
    setHovering(true);
}

void FrequentRow::leaveEvent(QEvent* event) {
    FocusRingButton::leaveEvent(event);
    setHovering(false);
}

void FrequentRow::setHovering(bool hovering) {
    // Repaints only when the state actually changes.
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

}  // namespace tarnix
