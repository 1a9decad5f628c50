/*
 * Reads renders made at scale 2: logical rectangles are doubled into device pixels and clipped to
 * the image, then scanned for the pixel farthest from a background by summed channel difference.
 * Colour comparison checks each channel separately, and hover events are built and sent straight
 * to the widget.
 */
#include "bars_test_support.hpp"

#include <QApplication>
#include <QEnterEvent>

#include <cstdlib>

namespace tarnix::testing {

QString savePicture(const QImage& image, const QString& name) {
    return savePictureIn(QStringLiteral(BARS_TEST_OUTPUT_DIR), image, name);
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    // Alpha is held to 3 whatever `tolerance` is.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= 3;
}

namespace {

int difference(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
}

QRect deviceArea(const QImage& image, const QRectF& area) {
    // Truncating after doubling: logical (10.5, 7.2, 14, 20) becomes device (21, 14, 28, 40); the
    // intersection keeps reads inside the image.
    const QRect device(static_cast<int>(area.left() * 2), static_cast<int>(area.top() * 2),
                       static_cast<int>(area.width() * 2), static_cast<int>(area.height() * 2));
    return device.intersected(QRect(QPoint(0, 0), image.size()));
}

}  // namespace

QColor strongestIn(const QImage& image, const QRectF& area, const QColor& background) {
    const QRect device = deviceArea(image, area);
    QColor strongest = background;
    // Starting below zero takes the first pixel even when it equals the background; an empty area
    // returns the background.
    int most = -1;
    for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = difference(c, background);
            if (d > most) {
                most = d;
                strongest = c;
            }
        }
    }
    return strongest;
}

bool hasInk(const QImage& image, const QRectF& area, const QColor& background) {
    // The threshold of 40 is summed over all four channels.
    return difference(strongestIn(image, area, background), background) > 40;
}

void hover(QWidget* widget, bool inside) {
    if (inside) {
        const QPointF local = QRectF(widget->rect()).center();
        QEnterEvent event(local, widget->mapTo(widget->window(), local),
                          widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

}  // namespace tarnix::testing
