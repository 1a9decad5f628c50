// CellTextCache: the shaped text of the cells painted lately. Shaping a text (finding its glyphs
// and their places) is most of the cost of painting a cell, and while the grid scrolls most of
// the cells of one frame were in the frame before. The cache keeps the fitted, shaped text of
// the cells of the last paints, keyed by row and column and checked against the cell's current
// text and room, and forgets the cells that have not been painted for two paints once it holds
// more than the view can show: its size follows the view, never the row count.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>

namespace tarnix {

class CellTextCache {
  public:
    // A text ready to draw: its glyphs placed from the top-left corner of its line.
    struct Shaped {
        QList<QGlyphRun> runs;
        // Width of the text as shown, in logical pixels.
        qreal advance = 0;
    };

    // The text of cell (`row`, `column`) fitted into `width` (cut at its tail when needed) and
    // shaped in `font` (of `metrics`), from the cache when the cell's text and width are
    // unchanged.
    const Shaped& shaped(qint64 row, int column, const QString& text, qreal width,
                         const QFont& font, const QFontMetricsF& metrics);
    // `text` fitted into `width` and shaped, without the cache.
    static Shaped shape(const QString& text, qreal width, const QFont& font,
                        const QFontMetricsF& metrics);
    // Ends a paint; entries beyond `capacity` that the last two paints did not use are dropped.
    void endPaint(qsizetype capacity);
    void clear() { entries_.clear(); }
    qsizetype size() const { return entries_.size(); }

  private:
    struct Key {
        qint64 row = 0;
        int column = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.row, key.column);
        }
    };
    struct Entry {
        QString text;
        qreal width = -1;
        Shaped shaped;
        quint64 paint = 0;
    };

    QHash<Key, Entry> entries_;
    quint64 paint_ = 1;
};

}  // namespace tarnix
