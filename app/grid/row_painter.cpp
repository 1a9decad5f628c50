/*
 * Paints one grid row from a RowScene and a look. The job overload clears the row's own image to
 * the surface colour, then the painter overload draws the bottom hairline and the tint, and draws
 * each non-empty cell text shaped through this painter's cache, font and metrics.
 */
#include "row_painter.hpp"

#include <QPainter>

#include "csv_cell_view.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

RowPainter::RowPainter(QFont font) : font_(std::move(font)), metrics_(font_) {}

void RowPainter::paint(QPainter& painter, int top, const RowScene& scene,
                       const RowImageCache::Look& look,
                       const std::optional<ColumnSpan>& selectedSpan) {
    const QRectF bounds(0, top, scene.width, scene.rowHeight);
    // The hairline takes the row's last pixel line, inside its bounds.
    painter.fillRect(QRectF(0, top + scene.rowHeight - 1, bounds.width(), 1), scene.hairline);
    look.tint.paint(painter, bounds, selectedSpan, scene.palette);

    if (scene.spans.isEmpty()) return;
    painter.setFont(font_);
    painter.setPen(TarnixTheme::text(scene.palette));
    CsvCellView cell;
    for (int i = 0; i < scene.spans.size(); ++i) {
        // The edited column's cell gets no text drawn.
        if (scene.firstColumn + i == look.editedColumn) continue;
        cell.text = look.texts[i];
        if (cell.text.isEmpty()) continue;
        const ColumnSpan& span = scene.spans[i];
        cell.numeric = scene.numeric[i];
        const QRectF cellBounds(span.left, top, span.width, scene.rowHeight);
        // Shaped texts are cached by text and room width, so equal texts at equal width share one
        // layout.
        const CellTextCache::Shaped& shaped =
            texts_.shaped(cell.text, CsvCellView::textRect(cellBounds).width(), font_, metrics_);
        cell.paintShaped(painter, cellBounds, *shaped.layout, shaped.advance, metrics_);
    }
}

void RowPainter::paint(const RowJob& job, const RowScene& scene) {
    QPainter painter(job.image);
    painter.fillRect(QRectF(0, 0, scene.width, scene.rowHeight), scene.surface);
    paint(painter, 0, scene, *job.look, job.selectedSpan);
}

}  // namespace tarnix
