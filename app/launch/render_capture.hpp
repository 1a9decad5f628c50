// Capturing a window's content for the render mode: laying it out, finding its table, drawing it
// into an image at twice its size, and telling whether that image was really painted.
#pragma once

#include <QImage>

#include <optional>

class QWidget;

namespace tarnix {

class CsvTableView;

namespace render_capture {

// The scale of every capture: 1280 × 800 logical pixels give a 2560 × 1600 image.
constexpr int scale = 2;
// The sampling grid, and how many transparent samples make an image count as unpainted.
constexpr int sampleSide = 24;
constexpr int transparentLimit = 145;

// Runs every pending layout of `view` and its descendants now.
void layOut(QWidget* view);
// `view` itself when it is a table, else its first table depth-first, else null.
CsvTableView* findTable(QWidget* view);
// `view` drawn into a transparent image of twice its size, with a device pixel ratio of 2; none
// when the image cannot be made (an empty view).
std::optional<QImage> bitmapOf(QWidget* view);
// Of the 24 × 24 samples spread evenly over the image, corners included, those that are
// (almost) fully transparent or cannot be read.
int transparentSamples(const QImage& image);
// Whether the image looks painted rather than left transparent.
inline bool looksPainted(const QImage& image) {
    return transparentSamples(image) < transparentLimit;
}

}  // namespace render_capture

}  // namespace tarnix
