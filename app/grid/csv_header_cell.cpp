#include "csv_header_cell.hpp"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

#include "table_color.hpp"
#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

// A run of the header text in one colour, as a range of the untruncated text.
struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    QColor color;
};

// The length of the part of `full` that `shown` keeps before its ellipsis.
qsizetype keptPrefix(const QString& full, const QString& shown) {
    const qsizetype limit = std::min(full.size(), shown.size());
    qsizetype i = 0;
    while (i < limit && full.at(i) == shown.at(i)) ++i;
    return i;
}

// The colour runs of `shown`, a tail-truncated form of the text the `runs` describe: kept
// characters keep their colour and the ellipsis takes the colour of the text it replaces.
QList<QTextLayout::FormatRange> formatsFor(const QList<Run>& runs, const QString& full,
                                           const QString& shown) {
    const qsizetype kept = keptPrefix(full, shown);
    QList<QTextLayout::FormatRange> formats;
    for (const Run& run : runs) {
        const qsizetype end = run.start + run.length;
        qsizetype shownEnd = std::min(end, kept);
        if (kept < shown.size() && run.start <= kept && kept < end) shownEnd = shown.size();
        if (shownEnd <= run.start) continue;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(run.start);
        range.length = static_cast<int>(shownEnd - run.start);
        range.format.setForeground(run.color);
        formats.append(range);
    }
    return formats;
}

}  // namespace

QString CsvHeaderCell::arrowText() const {
    if (!sortAscending) return {};
    const QString arrow = *sortAscending ? QStringLiteral("\u2191") : QStringLiteral("\u2193");
    return numeric ? arrow + QLatin1Char(' ') : QLatin1Char(' ') + arrow;
}

QString CsvHeaderCell::fullText() const {
    return numeric ? arrowText() + title : title + arrowText();
}

void CsvHeaderCell::paint(QPainter& painter, const QRectF& frame, const QPalette& palette) const {
    const QFont& font = TableFont::header();
    const QFontMetricsF metrics(font);
    const QColor titleColor =
        carriesAppliedSort() ? TarnixTheme::text(palette) : TarnixTheme::secondary(palette);
    const QColor arrowColor = sortPending ? TarnixTheme::tertiary(palette) : TableColor::accent();

    const QString arrow = arrowText();
    const QString full = fullText();
    QList<Run> runs;
    if (numeric) {
        runs = {{0, arrow.size(), arrowColor}, {arrow.size(), title.size(), titleColor}};
    } else {
        runs = {{0, title.size(), titleColor}, {title.size(), arrow.size(), arrowColor}};
    }

    const qreal width = std::max<qreal>(0, frame.width() - 2 * inset);
    const QString shown = metrics.elidedText(full, Qt::ElideRight, width);
    if (shown.isEmpty()) return;

    QTextLayout layout(shown, font);
    layout.setFormats(formatsFor(runs, full, shown));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(false);
    layout.endLayout();

    const qreal height = metrics.height();
    const qreal left = frame.left() + inset;
    const qreal x = numeric ? left + width - line.naturalTextWidth() : left;
    const qreal y = frame.center().y() - height / 2;
    layout.draw(&painter, QPointF(x, y));
}

}  // namespace tarnix
