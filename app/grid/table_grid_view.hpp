// TableGridView: the grid as one widget for the window: a CsvTableView filling it, driven by a
// GridCoordinator over the document store. It owns both, so the coordinator always goes before
// the table it drives.
#pragma once

#include <QWidget>

#include <memory>

namespace tarnix {

class CsvDocumentStore;
class CsvTableView;
class GridCoordinator;

class TableGridView : public QWidget {
  public:
    explicit TableGridView(CsvDocumentStore* store, QWidget* parent = nullptr);
    ~TableGridView() override;

    GridCoordinator& coordinator() const { return *coordinator_; }
    CsvTableView* table() const { return table_; }

  private:
    std::unique_ptr<GridCoordinator> coordinator_;
    CsvTableView* table_;
};

}  // namespace tarnix
