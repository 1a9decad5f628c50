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

qint64 CsvDocumentStore::columnBlocks() const {
    return std::max<qint64>(1, (columnCount_ + chunkColumns - 1) / chunkColumns);
}

qint64 CsvDocumentStore::chunkRows() const {
    if (columnCount_ <= chunkColumns) return chunkSize;
    return std::max(minimumChunkRows, chunkSize * chunkColumns / columnCount_);
}

qint64 CsvDocumentStore::chunkKey(qint64 rowBlock, qint64 column) const {
    return rowBlock * columnBlocks() + column / chunkColumns;
}

QString CsvDocumentStore::cellText(qint64 row, qint64 column) {
    if (!handle_ || columnCount_ < 1 || row < 0 || column < 0 || column >= columnCount_) return {};
    if (isOrdered()) return sortedCell(row, column);
    const qint64 rows = chunkRows();
    const qint64 k = chunkKey(row / rows, column);
    if (!chunks_.contains(k)) fetchChunk(k);
    const auto chunk = chunks_.constFind(k);
    if (chunk == chunks_.constEnd()) return {};
    const qint64 i = row % rows;
    const qint64 c = column % chunkColumns;
    if (i >= chunk->size() || c >= chunk->at(i).size()) return {};
    return chunk->at(i).at(c);
}

QString CsvDocumentStore::fullCellText(qint64 row, qint64 column) {
    QString text = cellText(row, column);
    // A cut text holds at least cellBytes - 3 bytes of UTF-8, so at least a third as many
    // UTF-16 units: anything shorter is whole.
    if (text.size() < (cellBytes - 3) / 3 || !handle_) return text;
    TarnixTable* h = handle_.get();
    const EngineText whole(isOrdered() ? tarnix_table_sort_rows_part(h, row, 1, column, 1, 0)
                                       : tarnix_csv_rows_part(h, row, 1, column, 1, 0));
    const RowBlock rows = decodeRows(whole.bytes());
    if (rows.size() == 1 && rows.first().size() == 1) return rows.first().first();
    return text;
}

void CsvDocumentStore::fetchChunk(qint64 k) {
    if (!handle_) return;
    const double started = nowSeconds();
    const qint64 blocks = columnBlocks();
    RowBlock rows;
    {
        const qint64 count = chunkRows();
        const EngineText text(tarnix_csv_rows_part(handle_.get(), (k / blocks) * count, count,
                                                   (k % blocks) * chunkColumns, chunkColumns,
                                                   cellBytes));
        rows = decodeRows(text.bytes());
    }
    assign(lastChunkMillis_, (nowSeconds() - started) * 1000.0,
           &CsvDocumentStore::lastChunkMillisChanged);
    if (isFirstChunk_) {
        isFirstChunk_ = false;
        log(QStringLiteral("[tables] première plage de %1 lignes lue en %2 ms, %3 ms après le "
                           "démarrage du processus")
                .arg(QString::number(chunkRows()), oneDecimal(lastChunkMillis_),
                     QString::number(millisSinceLaunch())));
    }
    chunks_.insert(k, std::move(rows));
    chunkKeys_.append(k);
    while (chunkKeys_.size() > maxChunks) chunks_.remove(chunkKeys_.takeFirst());
}

void CsvDocumentStore::dropRowBlock(qint64 rowBlock) {
    const qint64 blocks = columnBlocks();
    for (qint64 b = 0; b < blocks; ++b) {
        const qint64 k = rowBlock * blocks + b;
        if (chunks_.remove(k)) chunkKeys_.removeOne(k);
    }
}

QString CsvDocumentStore::sortedCell(qint64 row, qint64 column) {
    const qint64 rows = std::min(sortedChunkSize, chunkRows());
    const qint64 k = chunkKey(row / rows, column);
    if (!sortedChunks_.contains(k)) {
        if (!handle_) return {};
        const qint64 blocks = columnBlocks();
        const EngineText text(tarnix_table_sort_rows_part(handle_.get(), (k / blocks) * rows, rows,
                                                          (k % blocks) * chunkColumns, chunkColumns,
                                                          cellBytes));
        sortedChunks_.insert(k, decodeRows(text.bytes()));
        sortedChunkKeys_.append(k);
        while (sortedChunkKeys_.size() > maxSortedChunks) {
            sortedChunks_.remove(sortedChunkKeys_.takeFirst());
        }
    }
    const RowBlock& chunk = *sortedChunks_.constFind(k);
    const qint64 i = row % rows;
    const qint64 c = column % chunkColumns;
    if (i >= chunk.size() || c >= chunk.at(i).size()) return {};
    return chunk.at(i).at(c);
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
    // `text`'s width when it may exceed `widest`, else `widest`; a width beyond `cap` counts as
    // `cap` or more. No glyph of a cell font is narrower than half a pixel, nor holds more than two
    // UTF-16 units: beyond 4 × cap units a text is wider than the cap, and only its start is
    // measured, so a cell of hundreds of megabytes costs what a short one does.
    double widerOf(const QString& text, double widest, double cap) {
        const qsizetype enough = static_cast<qsizetype>(4 * cap) + 4;
        const QString measured = text.size() > enough ? text.left(enough) : text;
        if (bound(measured) <= widest) return widest;
        if (measured_.contains(measured)) return widest;
        measured_.insert(measured);
        return std::max(widest, metrics_.horizontalAdvance(measured));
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
            if (!text.isEmpty()) widest = probe.widerOf(text, widest, cap);
        }
    };
    // The head, the middle and the tail of the rows, each row measured once. The rows of a table
    // wider than a chunk are long and read whole: it is measured on the rows of its first chunk.
    const qint64 n = rowCount_;
    const bool wide = columnCount_ > chunkColumns;
    const qint64 headEnd = std::min<qint64>(n, wide ? std::min<qint64>(256, chunkRows()) : 256);
    measure(0, headEnd);
    if (wide) return width();
    const qint64 middleBegin = n < 2 ? 0 : n / 2;
    const qint64 middleEnd = std::min<qint64>(n, n / 2 + 64);
    const qint64 tailBegin = std::max<qint64>(n - 64, 0);
    measure(std::max(middleBegin, headEnd), middleEnd);
    measure(std::max({tailBegin, headEnd, middleEnd}), n);
    return width();
}

}  // namespace tarnix
