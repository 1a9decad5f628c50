/*
 * Keeps row images for the last two frames, and each paint works on one of them through current_.
 * beginPaint picks the slot whose frame matches, or clears the least recently used one. It moves
 * that slot's passed images and the images of rows far from the view into spare_. find, store and
 * pass then serve the paint, with spareImage reusing spare memory of the right size. endPaint
 * frees the spares nobody took.
 */
#include "row_image_cache.hpp"

#include <cmath>

namespace tarnix {

void RowImageCache::beginPaint(const Frame& frame, qint64 first, qint64 last) {
    ++paint_;
    Rows* rows = kept_[0].frame == frame   ? &kept_[0]
                 : kept_[1].frame == frame ? &kept_[1]
                                           : nullptr;
    if (!rows) {
        // Example: with the slots last used at paints 5 and 8, a new frame replaces the one used
        // at paint 5.
        rows = kept_[0].lastPaint <= kept_[1].lastPaint ? &kept_[0] : &kept_[1];
        *rows = Rows{};
        rows->frame = frame;
    }
    rows->lastPaint = paint_;
    current_ = rows;
    for (QImage& image : rows->passed) spare_.push_back(std::move(image));
    rows->passed.clear();
    // The first paint in a fresh slot is always a jump, since its stored view runs from -1 to -2.
    jump_ = rows->viewLast < first || last < rows->viewFirst;
    rows->viewFirst = first;
    rows->viewLast = last;
    for (auto it = rows->entries.begin(); it != rows->entries.end();) {
        // Rows within margin of the view stay: for a view of rows 10 to 30, rows 7 to 33 are kept.
        if (it->first < first - margin || it->first > last + margin) {
            spare_.push_back(std::move(it->second.image));
            it = rows->entries.erase(it);
        } else {
            ++it;
        }
    }
}

const QImage* RowImageCache::find(qint64 row, const Look& look) {
    const auto found = current_->entries.find(row);
    if (found == current_->entries.end() || !(found->second.look == look)) return nullptr;
    return &found->second.image;
}

RowImageCache::Stored RowImageCache::store(qint64 row, Look look, int height) {
    // Entries are nodes of their own: adding rows moves none of them.
    Entry& entry = current_->entries[row];
    if (entry.image.isNull()) entry.image = spareImage(height);
    entry.look = std::move(look);
    return {entry.image, entry.look};
}

QImage RowImageCache::spareImage(int height) {
    const Frame& frame = current_->frame;
    const QSize size(static_cast<int>(std::ceil(frame.width * frame.scale)),
                     static_cast<int>(std::ceil(height * frame.scale)));
    while (!spare_.empty()) {
        QImage image = std::move(spare_.back());
        spare_.pop_back();
        // Spare images of another size are dropped here rather than kept for later.
        if (image.size() == size) return image;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(frame.scale);
    return image;
}

RowImageCache::Stored RowImageCache::pass(Look look, int height) {
    Entry& entry = passing_.emplace_back();
    entry.image = spareImage(height);
    entry.look = std::move(look);
    return {entry.image, entry.look};
}

void RowImageCache::endPaint() {
    // Spares left unused by this paint are released; the passed images are kept in the slot for
    // its next beginPaint.
    spare_.clear();
    for (Entry& entry : passing_) current_->passed.push_back(std::move(entry.image));
    passing_.clear();
}

qsizetype RowImageCache::size() const {
    return static_cast<qsizetype>(kept_[0].entries.size() + kept_[1].entries.size());
}

}  // namespace tarnix
