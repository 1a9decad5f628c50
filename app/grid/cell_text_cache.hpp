// CellTextCache: the shaped texts of the cells painted lately. Shaping a text (finding its
// glyphs and their places) is most of the cost of painting a cell; while the grid scrolls most
// of the cells of one frame were in the frame before, and many columns repeat their values
// (flags, cities, categories) from row to row. The cache keeps texts fitted to a width and
// shaped, keyed by the text and the width, and once it holds more than the view can show it
// forgets those the last two paints did not use: its size follows the view, never the row
// count.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>

namespace tarnix {

class CellTextCache {
  public:
    // A text ready to draw: one laid-out line, drawn from its top-left corner.
    struct Shaped {
        std::shared_ptr<QTextLayout> layout;
        // Width of the text as shown, in logical pixels.
        qreal advance = 0;
    };

    // `text` fitted into `width` (cut at its tail when needed) and shaped in `font` (of
    // `metrics`), from the cache when it was shaped for that width lately.
    const Shaped& shaped(const QString& text, qreal width, const QFont& font,
                         const QFontMetricsF& metrics);
    // `text` fitted into `width` and shaped, without the cache.
    static Shaped shape(const QString& text, qreal width, const QFont& font,
                        const QFontMetricsF& metrics);
    // Ends a paint; entries beyond `capacity` that the last two paints did not use are dropped.
    void endPaint(qsizetype capacity);
    qsizetype size() const { return entries_.size(); }

  private:
    struct Key {
        QString text;
        // The width in 64ths of a pixel.
        qint64 width = 0;
        // `text` is only the start of a longer one.
        bool cut = false;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.text, key.width, key.cut);
        }
    };
    struct Entry {
        Shaped shaped;
        quint64 paint = 0;
    };

    QHash<Key, Entry> entries_;
    quint64 paint_ = 1;
};

}  // namespace tarnix
