#include "cell_text_cache.hpp"

#include <QTextLayout>

#include "csv_cell_view.hpp"

namespace tarnix {

namespace {

// Shapes `text` on one line; `advance` receives its width.
QList<QGlyphRun> shapedLine(const QString& text, const QFont& font, qreal* advance) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    *advance = line.isValid() ? line.naturalTextWidth() : 0;
    return layout.glyphRuns();
}

}  // namespace

CellTextCache::Shaped CellTextCache::shape(const QString& text, qreal width, const QFont& font,
                                           const QFontMetricsF& metrics) {
    Shaped shaped;
    // Most texts fit: one shaping gives both their width and their glyphs.
    const qsizetype length = CsvCellView::measuredLength(text, width);
    if (length == text.size()) {
        shaped.runs = shapedLine(text, font, &shaped.advance);
        if (shaped.advance <= width) return shaped;
    }
    const QString shown = metrics.elidedText(text.left(length), Qt::ElideRight, width);
    shaped.runs = shapedLine(shown, font, &shaped.advance);
    return shaped;
}

const CellTextCache::Shaped& CellTextCache::shaped(qint64 row, int column, const QString& text,
                                                   qreal width, const QFont& font,
                                                   const QFontMetricsF& metrics) {
    Entry& entry = entries_[Key{row, column}];
    entry.paint = paint_;
    if (entry.width != width || entry.text != text) {
        entry.text = text;
        entry.width = width;
        entry.shaped = shape(text, width, font, metrics);
    }
    return entry.shaped;
}

void CellTextCache::endPaint(qsizetype capacity) {
    if (entries_.size() > capacity) {
        const quint64 oldest = paint_ > 1 ? paint_ - 1 : paint_;
        entries_.removeIf([oldest](const auto& item) { return item.value().paint < oldest; });
    }
    ++paint_;
}

}  // namespace tarnix
