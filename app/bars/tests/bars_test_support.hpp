// Helpers of the bars' tests: the light or dark look, renders at scale 2 written next to the
// tests for looking at, pixel reading, and mouse hovering without a real pointer.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include "look_test_support.hpp"

namespace tarnix::testing {

// Writes `image` as NAME.png into the tests' build directory and returns the path.
QString savePicture(const QImage& image, const QString& name);
// Each channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);
// The pixel of the logical rectangle that differs most from `background`: the fullest ink there.
QColor strongestIn(const QImage& image, const QRectF& area, const QColor& background);
// Whether any pixel of the logical rectangle differs from `background` by more than a little.
bool hasInk(const QImage& image, const QRectF& area, const QColor& background);
// Sends the enter (or leave) event a pointer moving onto (or off) `widget` would send.
void hover(QWidget* widget, bool inside);

}  // namespace tarnix::testing
