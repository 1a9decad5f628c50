// FramePixels: the pixels a raster painter is painting into, so that other painters, on any
// thread, can paint rows straight into them. A jump shows only new rows; painting each into an
// image of its own and then copying it into the frame moves every pixel twice more.
//
// Only the plain case is taken: the painter's engine paints a 32-bit image (a window's backing
// store, a widget rendered into an image) with no rotation, at the given scale, at whole device
// pixels, with no clip of its own. A row is handed out only when it lies wholly inside the
// region the painter may touch (its system clip: the part of the widget being painted), so
// nothing outside it is ever written. Anything else is left to the ordinary path.
#pragma once

#include <QImage>
#include <QRegion>
#include <QTransform>

#include <optional>

class QPainter;

namespace tarnix {

class FramePixels {
  public:
    // The pixels under `painter`, when it paints a 32-bit image at `scale` in the plain case.
    static std::optional<FramePixels> of(const QPainter& painter, qreal scale);

    // An image over the frame's pixels of `size` device pixels with its top left corner at the
    // logical point `origin` (sharing them, at the frame's scale), when all of it lies in the
    // pixels the painter may touch; none otherwise. Valid while the painter paints.
    std::optional<QImage> area(QPointF origin, QSize size) const;

  private:
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    QImage::Format format_ = QImage::Format_Invalid;
    qreal scale_ = 1;
    QTransform device_;
    QRegion allowed_;
};

}  // namespace tarnix
