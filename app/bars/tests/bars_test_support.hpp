// Helpers of the bars' tests: the light or dark look, renders at scale 2 written next to the
// tests for looking at, pixel reading, and mouse hovering without a real pointer.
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
// Writes `image` as NAME.png into the tests' build directory and returns the path.
QString savePicture(const QImage& image, const QString& name);
// The colour of the device pixel under logical point (x, y) of a scale-2 image.
QColor pixelAt(const QImage& image, qreal x, qreal y);
// `over` drawn on opaque `under`, as the painter blends them.
QColor blend(const QColor& under, const QColor& over);
// Each channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);
QString describe(const QColor& color);
// The pixel of the logical rectangle that differs most from `background`: the fullest ink there.
QColor strongestIn(const QImage& image, const QRectF& area, const QColor& background);
// Whether any pixel of the logical rectangle differs from `background` by more than a little.
bool hasInk(const QImage& image, const QRectF& area, const QColor& background);
// Sends the enter (or leave) event a pointer moving onto (or off) `widget` would send.
void hover(QWidget* widget, bool inside);

}  // namespace tarnix::testing
