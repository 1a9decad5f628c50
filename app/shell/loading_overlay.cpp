/*
 * Draws a translucent rounded card centred in the widget, with a twelve-spoke spinner above a
 * one-line loading label, and lets mouse events pass to the widgets beneath. A timer runs only
 * while the widget is shown. Each tick moves the step on by one spoke, wrapping at the spoke
 * count, and asks for a repaint. sizeHint sizes the card from the label and the spinner, and
 * paintEvent reuses that size, so the card keeps it however large the widget itself is.
 */
#include "loading_overlay.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

const QString& loadingText() {
    static const QString text = QStringLiteral("Chargement…");
    return text;
}

QFont textFont() {
    return TarnixTheme::font(12);
}

// The spinner's spokes, and how often it turns by one.
constexpr int spokes = 12;
// With 12 spokes, 80 ms per step makes one full turn every 960 ms.
constexpr int turnMillis = 80;
// The card lets the table through a little, like a translucent material.
constexpr qreal cardAlpha = 0.92;

}  // namespace

LoadingOverlay::LoadingOverlay(QWidget* parent) : QWidget(parent) {
    // Clicks and wheel events go to the table beneath, so the overlay does not block the view
    // while it is up.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(loadingText());
    turn_.setInterval(turnMillis);
    connect(&turn_, &QTimer::timeout, this, [this] {
        // The step stays within 0..11 and marks the newest, darkest spoke.
        step_ = (step_ + 1) % spokes;
        update();
    });
}

QSize LoadingOverlay::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    // The card is the wider of the label and the spinner, plus the inset on both sides. For
    // example, a 90-pixel label gives max(90, 32) + 56 = 146.
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(loadingText())));
    const int width = std::max(textWidth, spinnerSide) + 2 * inset;
    const int height =
        spinnerSide + spacing + static_cast<int>(std::ceil(metrics.height())) + 2 * inset;
    return QSize(width, height);
}

void LoadingOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starting here and stopping in hideEvent means a hidden overlay never schedules repaints.
    turn_.start();
}

void LoadingOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    turn_.stop();
}

void LoadingOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize card = sizeHint();
    // The card is centred in the widget. An 800×600 overlay with a 146-wide card puts its left
    // edge at (800 − 146) / 2 = 327.
    const QRectF box(QPointF((width() - card.width()) / 2.0, (height() - card.height()) / 2.0),
                     QSizeF(card));
    QColor fill = TarnixTheme::background(palette());
    fill.setAlphaF(static_cast<float>(cardAlpha));
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(TarnixTheme::divider(palette()), 1));
    painter.drawPath(shape);

    const QPointF centre(box.center().x(), box.top() + inset + spinnerSide / 2.0);
    const QColor ink = TarnixTheme::secondary(palette());
    for (int i = 0; i < spokes; ++i) {
        QColor spoke = ink;
        // The newest spoke is the darkest; the others fade behind it.
        const int age = (step_ - i + spokes) % spokes;
        // Age 0 keeps the ink's full alpha. Age 11 keeps 1 − 0.75 × 11 / 12 ≈ 0.31 of it, so even
        // the oldest spoke stays faintly visible.
        spoke.setAlphaF(static_cast<float>(ink.alphaF() * (1.0 - 0.75 * age / spokes)));
        painter.save();
        painter.translate(centre);
        // Each spoke is 30° on from the previous one.
        painter.rotate(360.0 * i / spokes);
        painter.setPen(QPen(spoke, 3, Qt::SolidLine, Qt::RoundCap));
        // With a 32-pixel spinner, each spoke runs from 14 px to 8 px above the centre, before
        // rotation.
        painter.drawLine(QPointF(0, -spinnerSide / 2.0 + 2), QPointF(0, -spinnerSide / 4.0));
        painter.restore();
    }
    painter.setFont(textFont());
    painter.setPen(ink);
    // The label sits one spacing below the spinner, matching the vertical sum in sizeHint.
    const QRectF textBox(box.left(), centre.y() + spinnerSide / 2.0 + spacing, box.width(),
                         QFontMetricsF(textFont()).height());
    painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignVCenter, loadingText());
}

}  // namespace tarnix
