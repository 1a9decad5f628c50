#include "scroll_scale.hpp"

#include <algorithm>
#include <cmath>

namespace tarnix {

ScrollScale::ScrollScale(qint64 maxOffset, int page, int step)
    : maxOffset_(std::max<qint64>(0, maxOffset)),
      page_(std::max(0, page)),
      step_(std::max(0, step)) {}

int ScrollScale::maximum() const {
    return isScaled() ? scaledRange : static_cast<int>(maxOffset_);
}

int ScrollScale::pageStep() const {
    if (!isScaled()) return page_;
    // The page's share of the whole length, so the slider keeps its proportions.
    const double share = static_cast<double>(page_) / static_cast<double>(maxOffset_);
    return std::max(1, static_cast<int>(share * scaledRange));
}

int ScrollScale::singleStep() const {
    if (!isScaled()) return step_;
    const double share = static_cast<double>(step_) / static_cast<double>(maxOffset_);
    return std::max(1, static_cast<int>(share * scaledRange));
}

qint64 ScrollScale::clamp(qint64 offset) const {
    return std::clamp<qint64>(offset, 0, maxOffset_);
}

int ScrollScale::valueFor(qint64 offset) const {
    const qint64 clamped = clamp(offset);
    if (!isScaled()) return static_cast<int>(clamped);
    if (clamped == maxOffset_) return scaledRange;
    // Doubles hold these offsets exactly (below 2^53), and the range is a power of two.
    const double value =
        static_cast<double>(clamped) * scaledRange / static_cast<double>(maxOffset_);
    return std::clamp(static_cast<int>(std::llround(value)), 0, scaledRange);
}

qint64 ScrollScale::offsetFor(int value) const {
    if (!isScaled()) return clamp(value);
    const qint64 v = std::clamp(value, 0, scaledRange);
    // offset = maxOffset * v / range, rounded, without overflowing 64 bits: split maxOffset into
    // whole ranges and a remainder below the range.
    const qint64 whole = maxOffset_ / scaledRange;
    const qint64 rest = maxOffset_ % scaledRange;
    return whole * v + (rest * v + scaledRange / 2) / scaledRange;
}

}  // namespace tarnix
