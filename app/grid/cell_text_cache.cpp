#include "cell_text_cache.hpp"

#include <QTextLayout>

#include "csv_cell_view.hpp"

namespace tarnix {

namespace {

// `text` laid out on one line; `advance` receives its width.
std::shared_ptr<QTextLayout> shapedLine(const QString& text, const QFont& font, qreal* advance) {
    auto layout = std::make_shared<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    // Keeps the glyphs for the next draws.
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    layout->endLayout();
    *advance = line.isValid() ? line.naturalTextWidth() : 0;
    return layout;
}

}  // namespace

CellTextCache::Shaped CellTextCache::shape(const QString& text, qreal width, const QFont& font,
                                           const QFontMetricsF& metrics) {
    Shaped shaped;
    // Most texts fit: one shaping gives both their width and their glyphs.
    const qsizetype length = CsvCellView::measuredLength(text, width);
    if (length == text.size()) {
        shaped.layout = shapedLine(text, font, &shaped.advance);
        if (shaped.advance <= width) return shaped;
    }
    const QString shown = metrics.elidedText(text.left(length), Qt::ElideRight, width);
    shaped.layout = shapedLine(shown, font, &shaped.advance);
    return shaped;
}

const CellTextCache::Shaped& CellTextCache::shaped(const QString& text, qreal width,
                                                   const QFont& font,
                                                   const QFontMetricsF& metrics) {
    // A text too long for any width shows as its start cut: the start is the key.
    const qsizetype length = CsvCellView::measuredLength(text, width);
    const bool cut = length < text.size();
    const Key key{cut ? text.left(length) : text, qRound64(width * 64), cut};
    auto found = entries_.find(key);
    if (found == entries_.end())
        found = entries_.insert(key, Entry{shape(text, width, font, metrics), 0});
    found->paint = paint_;
    return found->shaped;
}

void CellTextCache::endPaint(qsizetype capacity) {
    if (entries_.size() > capacity) {
        const quint64 oldest = paint_ > 1 ? paint_ - 1 : paint_;
        entries_.removeIf([oldest](const auto& item) { return item.value().paint < oldest; });
    }
    ++paint_;
}

}  // namespace tarnix
