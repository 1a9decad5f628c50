// Rows for the grid: cell text from the row caches, the one-line form of a cell and the initial
// column widths.

#include <QFontMetricsF>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "csv_document_store.hpp"
#include "store_parts.hpp"
#include "store_text.hpp"

namespace tarnix {

QString CsvDocumentStore::cellText(qint64 row, qint64 column) {
    return parts_->rows.cellText(row, column);
}

QString CsvDocumentStore::fullCellText(qint64 row, qint64 column) {
    return parts_->rows.fullCellText(row, column);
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
    const DocumentState& doc = state_.doc;
    if (doc.columnCount < 1) return 80;
    const bool numeric =
        column >= 0 && column < doc.columnTypes.size() && isNumeric(doc.columnTypes.at(column));
    const double cap = numeric ? 220 : 380;
    const QString header =
        column >= 0 && column < doc.headers.size() ? doc.headers.at(column) : QString();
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
    const qint64 n = doc.rowCount;
    const bool wide = doc.columnCount > chunkColumns;
    const qint64 headEnd =
        std::min<qint64>(n, wide ? std::min<qint64>(256, parts_->rows.chunkRows()) : 256);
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
