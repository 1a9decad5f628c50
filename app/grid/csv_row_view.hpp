// CsvRowView: how one row of the grid is tinted. Row views are not widgets and are never kept:
// the table makes one for each row it paints, from its hover state and the document's selection
// and find state, and paints the row's background and the selected cell's outline with it.
#pragma once

#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <optional>

#include "store_types.hpp"

namespace tarnix {

// The left edge and width of a column, in the coordinates of the row being painted.
struct ColumnSpan {
    qreal left = 0;
    qreal width = 0;
};

class CsvRowView {
  public:
    // Alphas of the accent for a matching row, the current match, its two lines and the fill of
    // the selected cell's outline.
    static constexpr qreal matchAlpha = 0.08;
    static constexpr qreal currentAlpha = 0.24;
    static constexpr qreal currentLineAlpha = 0.7;
    static constexpr qreal outlineFillAlpha = 0.12;
    static constexpr qreal outlineInset = 1.5;
    static constexpr qreal outlineRadius = 4;
    static constexpr qreal outlineWidth = 1.5;

    bool hovered = false;
    // The column of the selected cell when this row holds it.
    std::optional<qint64> selectedColumn;
    RowMatch match = RowMatch::None;

    // Paints the background of the row `bounds`: the find tint, else the selection tint, else the
    // hover tint; then, when `selectedSpan` is given (the span of `selectedColumn`), the selected
    // cell's rounded outline over it. Colours come from the theme for `palette`.
    void paint(QPainter& painter, const QRectF& bounds, std::optional<ColumnSpan> selectedSpan,
               const QPalette& palette) const;

    friend bool operator==(const CsvRowView&, const CsvRowView&) = default;

  private:
    void paintTint(QPainter& painter, const QRectF& bounds, const QPalette& palette) const;
    static void paintOutline(QPainter& painter, const QRectF& cell);
};

}  // namespace tarnix
