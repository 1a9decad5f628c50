// RowImageCache: the pixels of the rows painted lately. A frame of the grid is mostly the rows of
// the frame before, moved: while the user scrolls, three rows in thirty are new. Painting a row's
// texts is the grid's whole cost, so each row is painted once into an image of its own and then
// copied while its look stays the same.
//
// A row's look is everything its pixels come from: its texts, hover, selection, find state and
// the cell being edited, under one frame (the columns' places and alignments, the width, the
// scale and the palette). The texts are compared, not trusted to a version number, so a chunk
// arriving, an edit or a new order can never leave a stale row on screen. The cache keeps the
// rows in view and a few around them: its size follows the view, never the row count. It keeps
// the rows of two frames, for a window that is also rendered at another scale (a capture of it
// at twice its size while it stays on screen).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <deque>
#include <unordered_map>
#include <vector>

#include "csv_row_view.hpp"

namespace tarnix {

class RowImageCache {
  public:
    // What every row of a paint shares.
    struct Frame {
        int width = 0;
        qreal scale = 1;
        qint64 paletteKey = 0;
        int firstColumn = 0;
        QList<qreal> lefts;
        QList<qreal> widths;
        QList<bool> numeric;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    // What one row's pixels come from, beyond its frame.
    struct Look {
        CsvRowView tint;
        // The column whose editor covers the cell, -1 for none.
        int editedColumn = -1;
        QList<QString> texts;
        friend bool operator==(const Look&, const Look&) = default;
    };

    // Rows kept beyond each end of the view: one wheel notch.
    static constexpr qint64 margin = 3;

    // Starts a paint under `frame` of a view showing rows `first` to `last`: a frame unlike the
    // last two forgets the rows of the older one, and rows far from the view are forgotten.
    void beginPaint(const Frame& frame, qint64 first, qint64 last);
    // Whether the view of this paint shares no row with the view of the last paint under the
    // same frame (a jump, a first paint): every row is new, and keeping them serves nothing
    // unless the next paint comes back to them, which it then does as an ordinary paint.
    bool isJump() const { return jump_; }
    // The image of `row` when it was painted with `look` under the current frame, else null.
    const QImage* find(qint64 row, const Look& look);
    // A row just kept: its image and the look it is kept with, both valid until the next
    // beginPaint.
    struct Stored {
        QImage& image;
        const Look& look;
    };
    // An image of the frame's row size for `row`, to be painted whole by the caller, kept with
    // `look`. Its pixels are undefined until painted.
    Stored store(qint64 row, Look look, int height);
    // An image of the frame's row size for a row this paint shows and no later paint finds (the
    // rows of a jump), to be painted whole by the caller with `look`. Both stay valid until
    // endPaint, which keeps the image for the next paint under the same frame: the next jump
    // paints into the same memory instead of fresh pages.
    Stored pass(Look look, int height);
    // Ends a paint: images of forgotten rows that no new row took are released.
    void endPaint();
    // Rows kept, over both frames.
    qsizetype size() const;

  private:
    struct Entry {
        Look look;
        QImage image;
    };
    struct Rows {
        Frame frame;
        std::unordered_map<qint64, Entry> entries;
        // The images of the rows the last paint under this frame passed through.
        std::vector<QImage> passed;
        quint64 lastPaint = 0;
        // The view of the last paint under this frame.
        qint64 viewFirst = -1;
        qint64 viewLast = -2;
    };
    QImage spareImage(int height);

    Rows kept_[2];
    Rows* current_ = &kept_[0];
    quint64 paint_ = 0;
    bool jump_ = true;
    // Images of forgotten rows and of rows passed through, reused: a row image is large enough
    // for each new one to cost fresh pages.
    std::vector<QImage> spare_;
    // The rows passed through in this paint; a deque, so that adding one moves none.
    std::deque<Entry> passing_;
};

}  // namespace tarnix
