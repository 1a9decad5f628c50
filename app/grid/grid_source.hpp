// GridSource: what the table view asks while it paints. The view keeps nothing per row; every
// row it paints it asks for here, so a source may hold billions of rows. The document's grid
// answers from the document store (GridCoordinator); tests answer with doubles.
#pragma once

#include <QString>

#include <optional>

#include "store_types.hpp"

namespace tarnix {

class GridSource {
  public:
    virtual ~GridSource() = default;

    // How many rows the table has; read by the table when it reloads or is told the count
    // changed, never while painting.
    virtual qint64 rowCount() const = 0;
    // The one-line text of the cell at display `row` of table `column`.
    virtual QString cellText(qint64 row, int column) = 0;
    // Whether the cells of table `column` are aligned as numbers.
    virtual bool isNumeric(int column) const = 0;
    // How the find highlights display `row`.
    virtual RowMatch rowMatch(qint64 row) const = 0;
    // The selected cell, whose row shows the selection tint and whose cell the outline.
    virtual std::optional<CsvCellAddress> selectedCell() const = 0;
};

}  // namespace tarnix
