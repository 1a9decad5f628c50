// Rows for the grid: two bounded chunk caches (file order and shown order), cell text, the
// one-line form of a cell and the initial column widths.

#include <QFontMetricsF>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "csv_document_store.hpp"
#include "process_clock.hpp"
#include "store_text.hpp"

namespace tarnix {

QString CsvDocumentStore::cellText(qint64 row, qint64 column) {
    if (!handle_ || columnCount_ < 1 || row < 0 || column < 0) return {};
    if (isOrdered()) {
        const QStringList cells = sortedRow(row);
        return column < cells.size() ? cells.at(column) : QString();
    }
    const qint64 k = row / chunkSize;
    if (!chunks_.contains(k)) fetchChunk(k);
    const auto chunk = chunks_.constFind(k);
    if (chunk == chunks_.constEnd()) return {};
    const qint64 i = row % chunkSize;
    if (i >= chunk->size() || column >= chunk->at(i).size()) return {};
    return chunk->at(i).at(column);
}

void CsvDocumentStore::fetchChunk(qint64 k) {
    if (!handle_) return;
    const double started = nowSeconds();
    RowBlock rows;
    {
        const EngineText text(tarnix_csv_rows(handle_.get(), k * chunkSize, chunkSize));
        rows = decodeRows(text.bytes());
    }
    assign(lastChunkMillis_, (nowSeconds() - started) * 1000.0,
           &CsvDocumentStore::lastChunkMillisChanged);
    if (isFirstChunk_) {
        isFirstChunk_ = false;
        log(QStringLiteral("[tables] première plage de %1 lignes lue en %2 ms, %3 ms après le "
                           "démarrage du processus")
                .arg(QString::number(chunkSize), oneDecimal(lastChunkMillis_),
                     QString::number(millisSinceLaunch())));
    }
    chunks_.insert(k, std::move(rows));
    chunkKeys_.append(k);
    while (chunkKeys_.size() > maxChunks) chunks_.remove(chunkKeys_.takeFirst());
}

QStringList CsvDocumentStore::sortedRow(qint64 row) {
    const qint64 k = row / sortedChunkSize;
    if (!sortedChunks_.contains(k)) {
        if (!handle_) return {};
        const EngineText text(
            tarnix_table_sort_rows(handle_.get(), k * sortedChunkSize, sortedChunkSize));
        sortedChunks_.insert(k, decodeRows(text.bytes()));
        sortedChunkKeys_.append(k);
        while (sortedChunkKeys_.size() > maxSortedChunks) {
            sortedChunks_.remove(sortedChunkKeys_.takeFirst());
        }
    }
    const RowBlock& chunk = *sortedChunks_.constFind(k);
    const qint64 i = row % sortedChunkSize;
    return i < chunk.size() ? chunk.at(i) : QStringList();
}

void CsvDocumentStore::clearRowCaches() {
    chunks_.clear();
    chunkKeys_.clear();
    clearSortedRows();
}

void CsvDocumentStore::clearSortedRows() {
    sortedChunks_.clear();
    sortedChunkKeys_.clear();
}

QString CsvDocumentStore::displayText(const QString& text) {
    return oneLineText(text);
}

namespace {

// Measures the texts of one column, skipping those that cannot be wider than the widest so far.
// Measuring a text shapes it, which is most of the cost of sizing a column; a bound from the
// advances of its characters alone rules out most texts of a column without shaping them.
class WidthProbe {
  public:
    explicit WidthProbe(const QFont& font) : metrics_(font), widestGlyph_(metrics_.maxWidth()) {
        latin_.fill(-1);
    }
    // `text`'s width when it may exceed `widest`, else `widest`.
    double widerOf(const QString& text, double widest) {
        if (bound(text) <= widest) return widest;
        if (measured_.contains(text)) return widest;
        measured_.insert(text);
        return std::max(widest, metrics_.horizontalAdvance(text));
    }

  private:
    // Above the shaped width: the sum of the characters' own advances, with room for kerning
    // that widens a pair, and the widest glyph of the font for characters beyond Latin-1.
    double bound(const QString& text) {
        double sum = 0;
        for (const QChar c : text) {
            const char16_t code = c.unicode();
            // A tab's width depends on where it falls: no bound.
            if (code < 0x20) return std::numeric_limits<double>::infinity();
            if (code >= latin_.size()) {
                sum += widestGlyph_;
                continue;
            }
            double& advance = latin_[code];
            if (advance < 0) advance = metrics_.horizontalAdvance(c);
            sum += advance;
        }
        return sum * 1.05 + 1;
    }

    QFontMetricsF metrics_;
    double widestGlyph_;
    std::array<double, 256> latin_{};
    QSet<QString> measured_;
};

}  // namespace

double CsvDocumentStore::columnWidth(qint64 column, const QFont& font, const QFont& headerFont) {
    if (columnCount_ < 1) return 80;
    const bool numeric =
        column >= 0 && column < columnTypes_.size() && isNumeric(columnTypes_.at(column));
    const double cap = numeric ? 220 : 380;
    const QString header =
        column >= 0 && column < headers_.size() ? headers_.at(column) : QString();
    double widest = QFontMetricsF(headerFont).horizontalAdvance(header) + 18;
    const auto width = [&] { return std::min(cap, std::max(std::ceil(widest) + 26, 56.0)); };
    WidthProbe probe(font);
    const auto measure = [&](qint64 from, qint64 to) {
        for (qint64 row = from; row < to; ++row) {
            // A column already at its cap can only stay there.
            if (width() >= cap) return;
            const QString text = displayText(cellText(row, column));
            if (!text.isEmpty()) widest = probe.widerOf(text, widest);
        }
    };
    // The head, the middle and the tail of the rows, each row measured once.
    const qint64 n = rowCount_;
    const qint64 headEnd = std::min<qint64>(n, 256);
    const qint64 middleBegin = n < 2 ? 0 : n / 2;
    const qint64 middleEnd = std::min<qint64>(n, n / 2 + 64);
    const qint64 tailBegin = std::max<qint64>(n - 64, 0);
    measure(0, headEnd);
    measure(std::max(middleBegin, headEnd), middleEnd);
    measure(std::max({tailBegin, headEnd, middleEnd}), n);
    return width();
}

}  // namespace tarnix
