// GridCoordinator: what the table's clicks, keys, header menu, inline editor and statistics
// popover do to the document store.
#include <QLineEdit>

#include "column_stats_panel.hpp"
#include "csv_header_view.hpp"
#include "csv_table_view.hpp"
#include "grid_coordinator.hpp"
#include "stats_popover.hpp"

namespace tarnix {

// A table column beyond the document's columns does nothing. Focus moves to the table before the
// store re-sorts, so that key presses reach the grid after a header click.
void GridCoordinator::headerClicked(int column) {
    if (!ready()) return;
    const std::optional<qint64> documentColumn = this->documentColumn(column);
    if (!documentColumn) return;
    table_->setFocus(Qt::MouseFocusReason);
    store_->toggleSort(*documentColumn);
}

// Only the row comes from the table's selection. The column stays the store's selected column, or
// 0 when nothing was selected: with the store at (4, 2) and row 7 selected in the table, the store
// becomes (7, 2). The store is written only when the cell differs, so reporting the same row again
// sends it nothing.
void GridCoordinator::selectionChanged() {
    if (!ready()) return;
    const qint64 row = table_->selectedRow();
    // A negative row means the table has no selected row, and the store's selection is left as it
    // is.
    if (row < 0) return;
    const std::optional<CsvCellAddress> current = store_->selectedCell();
    const CsvCellAddress cell{row, current ? current->column : 0};
    if (current != cell) store_->setSelectedCell(cell);
}

void GridCoordinator::clickAction() {
    if (!ready()) return;
    const qint64 row = table_->clickedRow();
    const std::optional<qint64> column = documentColumn(table_->clickedColumn());
    if (row < 0 || !column) return;
    store_->setSelectedCell(CsvCellAddress{row, *column});
}

void GridCoordinator::doubleAction() {
    if (!ready() || !store_->hasDocument() || store_->isLoading()) return;
    const qint64 row = table_->clickedRow();
    const int column = table_->clickedColumn();
    const std::optional<qint64> documentColumn = this->documentColumn(column);
    if (row < 0 || !documentColumn) return;
    // Outside editing mode a double click only sets a status text, which differs by whether the
    // document can be made editable.
    if (!store_->isEditing()) {
        store_->setStatusText(
            store_->isEditable()
                ? QStringLiteral("Lecture seule : Modifier (⌘E) déverrouille l'édition")
                : QStringLiteral("Fichier Parquet : lecture seule, pas d'édition"));
        return;
    }
    // The raw text, line breaks included, so that they are edited as they are.
    table_->beginEditing(row, column, store_->fullCellText(row, *documentColumn));
}

void GridCoordinator::editingEnded(qint64 row, int column, const QString& text, bool cancelled) {
    if (!ready()) return;
    const std::optional<qint64> documentColumn = this->documentColumn(column);
    if (row < 0 || !documentColumn) return;
    // A cancelled edit, or one that leaves the cell's full text as it was, writes nothing. The
    // comparison is against the same full text the editor started from, so opening a cell with
    // line breaks and closing it does not rewrite the cell.
    if (!cancelled && text != store_->fullCellText(row, *documentColumn)) {
        store_->setCell(row, *documentColumn, text);
    }
    // The cell shows what the store now holds, edited or not.
    table_->redisplayRow(row);
}

void GridCoordinator::statsAction() {
    if (!ready()) return;
    if (const std::optional<qint64> column = documentColumn(table_->clickedColumn())) {
        store_->showStats(*column);
    }
}

// Each header menu action acts on the table's clicked column, and does nothing when that column
// maps to no document column.
void GridCoordinator::keepNotEmptyAction() {
    if (!ready()) return;
    if (const std::optional<qint64> column = documentColumn(table_->clickedColumn())) {
        store_->addFilter(*column, FilterKind::notEmpty());
    }
}

void GridCoordinator::keepEmptyAction() {
    if (!ready()) return;
    if (const std::optional<qint64> column = documentColumn(table_->clickedColumn())) {
        store_->addFilter(*column, FilterKind::empty());
    }
}

StatsPopover* GridCoordinator::statsPopover() const {
    return statsPopover_;
}

void GridCoordinator::presentStats() {
    if (!ready()) return;
    const std::optional<qint64> column = store_->statsColumn();
    if (!column || store_->statsInline()) return;
    // Table column i shows document column i, so a stats column inside the table's column count is
    // used directly as the header section.
    if (*column < 0 || *column >= table_->columnCount()) return;
    const int section = static_cast<int>(*column);

    // The popover is made once and reused; each presentation only replaces its content with a
    // fresh panel reading the store.
    if (!statsPopover_) {
        statsPopover_ = new StatsPopover(table_);
        connect(statsPopover_, &StatsPopover::closed, this, &GridCoordinator::popoverClosed);
    }
    statsPopover_->setContent(new ColumnStatsPanel(store_));

    CsvHeaderView* header = table_->header();
    // The anchor is the visible part of the header section. A section scrolled fully out of view
    // gives an empty intersection, so the column is scrolled into view and the rect is measured
    // again.
    QRect anchor = header->sectionRect(section).intersected(header->viewport()->rect());
    if (anchor.isEmpty()) {
        table_->scrollColumnToVisible(section);
        anchor = header->sectionRect(section).intersected(header->viewport()->rect());
    }
    statsPopover_->showBelow(header->viewport(), anchor);
}

void GridCoordinator::popoverClosed() {
    // The store's statistics are closed only while a stats column is still set, so a popover
    // closing after the store has already cleared it writes nothing.
    if (store_ && store_->statsColumn()) store_->closeStats();
}

}  // namespace tarnix
