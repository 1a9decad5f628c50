// What every widget test of the window needs: the light or dark look, a render at scale 2 and
// reading its pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace tarnix::testing {

// Installs the light or dark look (one Appearance for the whole test program).
void useLook(bool dark);
// `widget` rendered into a transparent image at device pixel ratio 2.
QImage renderAtScale2(QWidget* widget);
// The colour of the device pixel under logical point (x, y) of a scale-2 image.
QColor pixelAt(const QImage& image, qreal x, qreal y);
// `over` drawn on opaque `under` (source-over), as the painter blends them.
QColor blend(const QColor& under, const QColor& over);
QString describe(const QColor& color);
// Writes `image` as NAME.png into `directory` and returns the path.
QString savePictureIn(const QString& directory, const QImage& image, const QString& name);

}  // namespace tarnix::testing
