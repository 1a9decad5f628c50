#include "frame_pixels.hpp"

#include <QPaintEngine>
#include <QPainter>

#include <cmath>

namespace tarnix {

namespace {

bool isWhole(qreal value) {
    return std::abs(value - std::round(value)) < 1e-6;
}

}  // namespace

std::optional<FramePixels> FramePixels::of(const QPainter& painter, qreal scale) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping()) return {};
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return {};
    // The raster engine paints this very image: begin() detached it, so its constant bits are
    // the pixels being painted (bits() could detach it from them).
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != scale ||
        transform.m22() != scale || !isWhole(transform.dx()) || !isWhole(transform.dy()))
        return {};
    // Widgets are always painted under a system clip; without one the bounds are unknown.
    const QRegion clip = engine->systemClip();
    if (clip.isEmpty()) return {};

    FramePixels pixels;
    pixels.bits_ = const_cast<uchar*>(image->constBits());
    pixels.bytesPerLine_ = image->bytesPerLine();
    pixels.format_ = image->format();
    pixels.scale_ = scale;
    pixels.device_ = transform;
    pixels.allowed_ = clip.intersected(image->rect());
    return pixels;
}

std::optional<QImage> FramePixels::area(QPointF origin, QSize size) const {
    const QPointF corner = device_.map(origin);
    if (!isWhole(corner.x()) || !isWhole(corner.y())) return {};
    const QRect target(
        QPoint(static_cast<int>(std::round(corner.x())), static_cast<int>(std::round(corner.y()))),
        size);
    if (target.isEmpty() || !QRegion(target).subtracted(allowed_).isEmpty()) return {};
    QImage image(bits_ + target.top() * bytesPerLine_ + qsizetype(target.left()) * 4,
                 target.width(), target.height(), bytesPerLine_, format_);
    image.setDevicePixelRatio(scale_);
    return image;
}

}  // namespace tarnix
