#include "table_grid_view.hpp"

#include <QVBoxLayout>

#include "csv_table_view.hpp"
#include "grid_coordinator.hpp"

namespace tarnix {

TableGridView::TableGridView(CsvDocumentStore* store, QWidget* parent)
    : QWidget(parent), coordinator_(std::make_unique<GridCoordinator>(store)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = coordinator_->makeView(this);
    layout->addWidget(table_);
    setFocusProxy(table_);
}

// The coordinator goes first (a member), then the table (a child widget).
TableGridView::~TableGridView() = default;

}  // namespace tarnix
