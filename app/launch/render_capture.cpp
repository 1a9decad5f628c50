#include "render_capture.hpp"

#include <QCoreApplication>
#include <QLayout>
#include <QWidget>

#include "csv_table_view.hpp"

namespace tarnix::render_capture {

namespace {

void activateLayouts(QWidget* widget) {
    if (QLayout* layout = widget->layout()) layout->activate();
    for (QObject* child : widget->children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child);
            childWidget && !childWidget->isWindow()) {
            activateLayouts(childWidget);
        }
    }
}

}  // namespace

void layOut(QWidget* view) {
    // Layout requests are posted events, and scroll areas show or hide their bars in queued
    // calls: deliver both, then make sure every layout has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    activateLayouts(view);
}

CsvTableView* findTable(QWidget* view) {
    if (auto* table = qobject_cast<CsvTableView*>(view)) return table;
    for (QObject* child : view->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (!childWidget) continue;
        if (CsvTableView* table = findTable(childWidget)) return table;
    }
    return nullptr;
}

std::optional<QImage> bitmapOf(QWidget* view) {
    layOut(view);
    if (view->width() <= 0 || view->height() <= 0) return std::nullopt;
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(scale);
    // Start transparent, so that whatever the view leaves unpainted shows in the sampling.
    image.fill(Qt::transparent);
    view->render(&image);
    return image;
}

int transparentSamples(const QImage& image) {
    const int last = sampleSide - 1;
    int transparent = 0;
    for (int i = 0; i < sampleSide; ++i) {
        for (int j = 0; j < sampleSide; ++j) {
            const int x = (image.width() - 1) * i / last;
            const int y = (image.height() - 1) * j / last;
            const bool readable = image.valid(x, y);
            if (!readable || image.pixelColor(x, y).alphaF() < 0.05) ++transparent;
        }
    }
    return transparent;
}

}  // namespace tarnix::render_capture
