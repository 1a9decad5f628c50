// TablesContentView: everything inside the window, top to bottom: the header, a divider, the find
// or go-to bar, the filter bar, the table area (the grid or the empty state, the loading card
// over it, the statistics panel inline in its top right corner), a divider and the status line.
// It follows the store: a bar appears with its mode, the filter bar while filters exist, and
// each open builds a fresh grid. While shown it holds the sink that carries out the commands.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tarnix {

class CsvDocumentStore;
class EmptyTablesState;
class FilterBar;
class LoadingOverlay;
class TableArea;
class TableGridView;
class TablesCommandCenter;
class TablesCommandSink;
class TablesHeaderView;
class TablesStatusBar;

class TablesContentView : public QWidget {
  public:
    TablesContentView(CsvDocumentStore* store, TablesCommandCenter* commands,
                      QWidget* parent = nullptr);
    ~TablesContentView() override;

    TablesHeaderView* header() const { return header_; }
    // The find or go-to bar when one is shown, else null.
    QWidget* searchBar() const { return searchBar_; }
    // The filter bar while filters exist, else null.
    FilterBar* filterBar() const;
    // The grid while a document is open, else null.
    TableGridView* grid() const;
    EmptyTablesState* emptyState() const;
    LoadingOverlay* loadingOverlay() const;
    // The statistics panel shown inline, else null.
    QWidget* inlineStats() const;
    TablesStatusBar* statusBar() const { return statusBar_; }
    // The sink while the content is shown, else null.
    TablesCommandSink* sink() const { return sink_.get(); }

    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void updateSearchBar();
    void updateFilterBar();
    // Offers once per document to reopen a file changed on disk.
    void offerReopen();

    CsvDocumentStore* store_;
    TablesCommandCenter* commands_;
    TablesHeaderView* header_;
    QWidget* barSlot_;
    QPointer<QWidget> searchBar_;
    int searchBarMode_ = 0;
    QPointer<QWidget> filterBar_;
    TableArea* area_;
    TablesStatusBar* statusBar_;
    std::unique_ptr<TablesCommandSink> sink_;
    qint64 reopenOffered_ = -1;
};

}  // namespace tarnix
