/*
 * Backs the grid tests' pixel checks and data. It saves rendered images, compares colours channel
 * by channel, and finds inked column runs or the strongest and bluish pixels in a device-pixel
 * area. It also reports the heap in use and answers SyntheticSource cells from a formula while
 * recording which rows and cells were read. Pixel helpers take device coordinates, with right
 * bounds inclusive and bottom bounds exclusive.
 */
#include "grid_test_support.hpp"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRID_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GRID_TEST_ASAN 1
#endif

#ifdef GRID_TEST_ASAN
// The sanitizer's allocator keeps its own count (its interface header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace tarnix::testing {

QString savePicture(const QImage& image, const QString& name) {
    return savePictureIn(QStringLiteral(GRID_TEST_OUTPUT_DIR), image, name);
}

// Alpha is ignored: only red, green and blue are compared.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QList<InkRun> inkRuns(const QImage& image, int top, int bottom, const QColor& background, int gap) {
    QList<InkRun> runs;
    // Starting the blank count at gap makes the first inked column open a run. With gap 6, inked
    // columns 10–12, five blank columns, then column 18 inked give one run [10, 18]; six blanks
    // would start a second run at 18.
    int blank = gap;
    for (int x = 0; x < image.width(); ++x) {
        bool inked = false;
        for (int y = top; y < bottom && !inked; ++y) {
            inked = !near(image.pixelColor(x, y), background, 24);
        }
        if (!inked) {
            ++blank;
            continue;
        }
        if (blank >= gap || runs.isEmpty()) {
            runs.append({x, x});
        } else {
            runs.last().last = x;
        }
        blank = 0;
    }
    return runs;
}

QColor strongestIn(const QImage& image, int left, int right, int top, int bottom,
                   const QColor& background) {
    QColor strongest = background;
    // Starting below zero lets even a pixel equal to the background be taken; an empty area
    // returns the background itself.
    int most = -1;
    for (int x = left; x <= right; ++x) {
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - background.red()) +
                          std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            if (d > most) {
                most = d;
                strongest = c;
            }
        }
    }
    return strongest;
}

bool hasBluishPixel(const QImage& image, int left, int right, int top, int bottom, int margin) {
    for (int x = left; x <= right; ++x) {
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() >= margin) return true;
        }
    }
    return false;
}

std::size_t heapInUse() {
#ifdef GRID_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

QString SyntheticSource::textOf(qint64 row, int column) {
    // Row 5 reads "5" in column 0 and "c2·5" in column 2.
    if (column == 0) return QString::number(row);
    return QStringLiteral("c%1\u00b7%2").arg(column).arg(row);
}

QString SyntheticSource::cellText(qint64 row, int column) {
    askedRows.insert(row);
    ++askedCells;
    // Only column 1 can be replaced; every other column always comes from textOf.
    if (column == 1 && secondColumn.contains(row)) return secondColumn.value(row);
    return textOf(row, column);
}

}  // namespace tarnix::testing
