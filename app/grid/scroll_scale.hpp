// ScrollScale: the vertical scroll bar of a table whose height may exceed what an int holds.
// The table's scroll position is a 64-bit pixel offset; the bar shows it. Up to `directLimit`
// pixels of scrolling the bar's value is the offset itself; beyond, the bar ranges over
// [0, scaledRange] and each value stands for a proportional offset, the last value for the
// exact end. The offset stays the truth: setting it from code keeps it to the pixel, and only
// a value the user gives the bar is turned back into an offset.
#pragma once

#include <QtGlobal>

namespace tarnix {

class ScrollScale {
  public:
    // The bar is scaled when the scrollable length exceeds this, and then ranges over
    // [0, scaledRange] (both 2^30: far from int's limit, so the slider's arithmetic is safe).
    static constexpr qint64 directLimit = qint64{1} << 30;
    static constexpr int scaledRange = 1 << 30;

    ScrollScale() = default;
    // `maxOffset`: how far the content can scroll (content height less the viewport's);
    // `page` and `step`: the pixels of one page and one step.
    ScrollScale(qint64 maxOffset, int page, int step);

    qint64 maxOffset() const { return maxOffset_; }
    bool isScaled() const { return maxOffset_ > directLimit; }

    // The bar's range and steps.
    int maximum() const;
    int pageStep() const;
    int singleStep() const;

    // The bar value that shows `offset` (clamped to the range).
    int valueFor(qint64 offset) const;
    // The offset a bar value stands for: exact at both ends.
    qint64 offsetFor(int value) const;

    // `offset` kept within [0, maxOffset].
    qint64 clamp(qint64 offset) const;

  private:
    qint64 maxOffset_ = 0;
    int page_ = 0;
    int step_ = 0;
};

}  // namespace tarnix
