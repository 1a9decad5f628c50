// RowPainter: paints one row of the grid (its hairline, tint, selection outline and cell texts)
// from values alone, without asking any widget, so that rows can be painted on any thread. Each
// painter has its own font and its own cache of shaped texts; one thread uses one painter.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPalette>

#include <optional>

#include "cell_text_cache.hpp"
#include "csv_row_view.hpp"
#include "row_image_cache.hpp"

class QPainter;

namespace tarnix {

// What every row of one paint shares, read only while rows are painted.
struct RowScene {
    QPalette palette;
    QColor surface;
    QColor hairline;
    qreal width = 0;
    int rowHeight = 0;
    int firstColumn = 0;
    QList<ColumnSpan> spans;
    QList<bool> numeric;
};

// One row to paint into an image of its own.
struct RowJob {
    const RowImageCache::Look* look = nullptr;
    // Where the selected cell's outline goes, when the row holds the selected cell.
    std::optional<ColumnSpan> selectedSpan;
    QImage* image = nullptr;
};

class RowPainter {
  public:
    explicit RowPainter(QFont font);

    // Paints a row with `look`, its top at `top`, over a background already painted.
    void paint(QPainter& painter, int top, const RowScene& scene, const RowImageCache::Look& look,
               const std::optional<ColumnSpan>& selectedSpan);
    // Fills the job's image with the surface and paints its row at the image's top.
    void paint(const RowJob& job, const RowScene& scene);
    // Ends a paint: shaped texts beyond `capacity` that the last two paints did not use go.
    void endPaint(qsizetype capacity) { texts_.endPaint(capacity); }

  private:
    QFont font_;
    QFontMetricsF metrics_;
    CellTextCache texts_;
};

}  // namespace tarnix
