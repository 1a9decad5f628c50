/*
 * Paints the bar's bottom hairline and, while a progress value is set, an accent fill over its
 * leading part. setProgress also changes the widget's height, so the owning frame re-places the
 * line after each call.
 */
#include "bar_bottom_line.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "tarnix_theme.hpp"

namespace tarnix {

BarBottomLine::BarBottomLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BarBottomLine::setProgress(std::optional<double> progress) {
    // Equal optionals, including two empty ones, skip the resize and repaint.
    if (progress_ == progress) return;
    progress_ = progress;
    setFixedHeight(progress_ ? 2 : 1);
    update();
}

qreal BarBottomLine::filledWidth() const {
    if (!progress_) return 0;
    // NaN counts as nothing done.
    const double fraction = std::isnan(*progress_) ? 0.0 : std::clamp(*progress_, 0.0, 1.0);
    return width() * fraction;
}

void BarBottomLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TarnixTheme::divider(palette()));
    if (progress_) {
        painter.fillRect(QRectF(0, 0, filledWidth(), height()), TarnixTheme::accent());
    }
}

}  // namespace tarnix
