/*
 * Base of the bars: a padded horizontal row on the window background, with the bottom line as a
 * child outside the layout. The line is re-placed after construction, after every resize and after
 * every progress change, because its height switches between 1 and 2. A bare Escape is first
 * offered to escapePressed.
 */
#include "bar_frame.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "bar_bottom_line.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

BarFrame::BarFrame(int spacing, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), bottomLine_(new BarBottomLine(this)) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row_->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row_->setSpacing(spacing);
    placeBottomLine();
}

void BarFrame::setProgress(std::optional<double> progress) {
    bottomLine_->setProgress(progress);
    placeBottomLine();
}

void BarFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TarnixTheme::background(palette()));
}

void BarFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBottomLine();
}

void BarFrame::keyPressEvent(QKeyEvent* event) {
    // Escape with modifiers, other keys, or an Escape that escapePressed declines go to QWidget's
    // default handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && escapePressed()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BarFrame::placeBottomLine() {
    // Over the items, not beside them: the line is not part of the row's layout.
    const int lineHeight = bottomLine_->height();
    // Example: in the 40-high bar, a 2-high line covers y 38 to 39 across the full width.
    bottomLine_->setGeometry(0, height() - lineHeight, width(), lineHeight);
    // Raised so that row items stacked above it do not hide it.
    bottomLine_->raise();
}

}  // namespace tarnix
