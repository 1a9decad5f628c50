/*
 * Draws a rounded track in the divider colour and, over it, a rounded accent fill as wide as the
 * fraction done. The fraction is stored as an integer value out of `steps`, so the underlying
 * QProgressBar reports it as usual.
 */
#include "stats_progress_bar.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "tarnix_theme.hpp"

namespace tarnix {

StatsProgressBar::StatsProgressBar(QWidget* parent) : QProgressBar(parent) {
    // 1000 steps give a resolution of 0.1 %.
    setRange(0, steps);
    setValue(0);
    setTextVisible(false);
    setAccessibleName(QStringLiteral("Analyse de la colonne"));
}

void StatsProgressBar::setFraction(double fraction) {
    // Clamped first, so out-of-range input pins the bar to its ends; 0.5 becomes 500.
    setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * steps)));
}

double StatsProgressBar::fraction() const {
    return static_cast<double>(value() - minimum()) / static_cast<double>(maximum() - minimum());
}

QSize StatsProgressBar::sizeHint() const {
    return {100, barHeight};
}

void StatsProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - barHeight) / 2.0, width(), barHeight);
    const qreal radius = barHeight / 2.0;
    QPainterPath whole;
    whole.addRoundedRect(track, radius, radius);
    painter.fillPath(whole, TarnixTheme::divider(palette()));
    const qreal done = track.width() * fraction();
    // Zero progress leaves only the track, with no accent dot.
    if (done <= 0) return;
    QPainterPath filled;
    filled.addRoundedRect(
        QRectF(track.left(), track.top(), std::max(done, barHeight * 1.0), track.height()), radius,
        radius);
    painter.fillPath(filled, TarnixTheme::accent());
}

}  // namespace tarnix
