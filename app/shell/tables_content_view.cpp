/*
 * Stacks the window's content vertically and rebuilds its variable parts from the store on each
 * change. The search bar is recreated when the bar mode changes, the filter bar exists only while
 * filter predicates do, and TableArea replaces its grid for each new document generation.
 * TableArea layers its children by hand, with the statistics panel pinned top right. The command
 * sink is built on show and destroyed on a non-spontaneous hide, so commands reach the store only
 * while the content is displayed.
 */
#include "tables_content_view.hpp"

#include <QHideEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "column_stats_panel.hpp"
#include "csv_document_store.hpp"
#include "empty_tables_state.hpp"
#include "filter_bar.hpp"
#include "find_bar.hpp"
#include "go_to_bar.hpp"
#include "loading_overlay.hpp"
#include "table_grid_view.hpp"
#include "tables_commands.hpp"
#include "tables_header_view.hpp"
#include "tables_status_bar.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

// A hairline across the window in the divider colour.
class Divider : public QWidget {
  public:
    // The fixed 1-pixel height keeps the layout from stretching the hairline.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), TarnixTheme::divider(palette()));
    }
};

}  // namespace

// The table area: the grid or the empty state filling it, the loading card over them and the
// inline statistics panel in the top right corner, 14 points from the edges.
class TableArea : public QWidget {
  public:
    static constexpr int statsInset = 14;

    TableArea(CsvDocumentStore* store, TablesCommandCenter* commands, QWidget* parent)
        : QWidget(parent), store_(store) {
        empty_ = new EmptyTablesState(commands, this);
        overlay_ = new LoadingOverlay(this);
        stats_ = new ColumnStatsPanel(store, this);
        // The panel grows and shrinks with its figures: follow its size.
        stats_->installEventFilter(this);
    }

    TableGridView* grid() const { return grid_; }
    EmptyTablesState* empty() const { return empty_; }
    LoadingOverlay* overlay() const { return overlay_; }
    ColumnStatsPanel* stats() const { return stats_; }

    void refresh() {
        const CsvDocumentStore& s = *store_;
        // A grid is rebuilt when there is none or the store's generation has moved, say from 3 to
        // 4 after opening another file. The old grid is deleted with its widths and scroll state.
        if (s.hasDocument() && (!grid_ || generation_ != s.generation())) {
            // Each open gets a fresh grid: its own widths and scroll position.
            delete grid_;
            grid_ = new TableGridView(store_, this);
            generation_ = s.generation();
            grid_->show();
        } else if (!s.hasDocument() && grid_) {
            delete grid_;
            grid_ = nullptr;
        }
        // The empty state shows exactly when there is no grid.
        empty_->setVisible(!grid_);
        overlay_->setVisible(s.isLoading());
        stats_->setVisible(s.statsInline() && s.statsColumn().has_value());
        layoutChildren();
        // Stacking is reset on each refresh because a newly created grid sits above its older
        // siblings. Lowering it keeps the overlay and panel on top.
        if (grid_) grid_->lower();
        empty_->lower();
        overlay_->raise();
        stats_->raise();
    }

  protected:
    void resizeEvent(QResizeEvent*) override { layoutChildren(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The panel is outside any layout. When its size hint changes it receives a LayoutRequest,
        // and the area repositions it by hand here.
        if (watched == stats_ && event->type() == QEvent::LayoutRequest) layoutChildren();
        return QWidget::eventFilter(watched, event);
    }

  private:
    void layoutChildren() {
        const QRect all = rect();
        if (grid_) grid_->setGeometry(all);
        empty_->setGeometry(all);
        overlay_->setGeometry(all);
        const int width = ColumnStatsPanel::panelWidth;
        // The height is capped to the area minus both insets and never drops below 0. An area 300
        // high with a panel wanting 400 gives min(400, 272) = 272.
        const int height =
            std::min(stats_->sizeHint().height(), std::max(0, all.height() - 2 * statsInset));
        // all.right() + 1 is the area's width, so the panel's right edge sits 14 px in from the
        // area's edge.
        stats_->setGeometry(all.right() + 1 - statsInset - width, all.top() + statsInset, width,
                            height);
    }

    CsvDocumentStore* store_;
    TableGridView* grid_ = nullptr;
    qint64 generation_ = -1;
    EmptyTablesState* empty_;
    LoadingOverlay* overlay_;
    ColumnStatsPanel* stats_;
};

TablesContentView::TablesContentView(CsvDocumentStore* store, TablesCommandCenter* commands,
                                     QWidget* parent)
    : QWidget(parent), store_(store), commands_(commands) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new TablesHeaderView(store, commands, this);
    barSlot_ = new QWidget(this);
    auto* bars = new QVBoxLayout(barSlot_);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);
    area_ = new TableArea(store, commands, this);
    statusBar_ = new TablesStatusBar(store, this);
    stack->addWidget(header_);
    stack->addWidget(new Divider(this));
    stack->addWidget(barSlot_);
    stack->addWidget(area_, 1);
    stack->addWidget(new Divider(this));
    stack->addWidget(statusBar_);
    connect(store, &CsvDocumentStore::changed, this, &TablesContentView::refresh);
    // Asked from the event loop, not from inside the store's change.
    connect(store, &CsvDocumentStore::changedOnDiskChanged, this,
            [this] { QTimer::singleShot(0, this, &TablesContentView::offerReopen); });
    refresh();
}

void TablesContentView::offerReopen() {
    // A hidden view neither offers nor records the generation, so a later change-on-disk signal
    // can still make the offer once.
    if (!store_->changedOnDisk() || reopenOffered_ == store_->generation() || !isVisible()) return;
    reopenOffered_ = store_->generation();
    store_->offerReopen();
}

TablesContentView::~TablesContentView() = default;

FilterBar* TablesContentView::filterBar() const {
    // Only FilterBar instances are ever stored in filterBar_, and the guarded pointer reads null
    // once the bar is deleted.
    return static_cast<FilterBar*>(filterBar_.data());
}

TableGridView* TablesContentView::grid() const {
    return area_->grid();
}

EmptyTablesState* TablesContentView::emptyState() const {
    return area_->empty();
}

LoadingOverlay* TablesContentView::loadingOverlay() const {
    return area_->overlay();
}

QWidget* TablesContentView::inlineStats() const {
    // isVisibleTo(area_) tests the panel's own visibility relative to the area, so it answers even
    // while the window itself is hidden.
    return area_->stats()->isVisibleTo(area_) ? area_->stats() : nullptr;
}

void TablesContentView::refresh() {
    updateSearchBar();
    updateFilterBar();
    area_->refresh();
}

void TablesContentView::updateSearchBar() {
    const int mode = static_cast<int>(store_->barMode());
    // Nothing is done when the mode is unchanged and its bar still exists, or when it is unchanged
    // at 0, the value the view starts with. If a bar is destroyed elsewhere, the same mode
    // rebuilds it.
    if (mode == searchBarMode_ && (searchBar_ || mode == 0)) return;
    // The bar that goes takes the focus with it: give it back to the grid.
    const bool hadFocus = searchBar_ && searchBar_->isAncestorOf(focusWidget());
    delete searchBar_;
    searchBarMode_ = mode;
    auto* bars = static_cast<QVBoxLayout*>(barSlot_->layout());
    switch (store_->barMode()) {
        case SearchBarMode::Find:
            searchBar_ = new FindBar(store_, barSlot_);
            break;
        case SearchBarMode::GoTo:
            searchBar_ = new GoToBar(store_, barSlot_);
            break;
        case SearchBarMode::Hidden:
            break;
    }
    if (searchBar_) {
        // Inserting at 0 keeps the find or go-to bar above the filter bar, which is appended.
        bars->insertWidget(0, searchBar_);
        searchBar_->show();
    } else if (hadFocus && area_->grid()) {
        area_->grid()->setFocus();
    }
}

void TablesContentView::updateFilterBar() {
    const bool wanted = !store_->filterPredicates().isEmpty();
    // The guarded pointer converts to true only while a filter bar exists.
    if (wanted == static_cast<bool>(filterBar_)) return;
    if (wanted) {
        filterBar_ = new FilterBar(store_, barSlot_);
        barSlot_->layout()->addWidget(filterBar_.data());
        filterBar_->show();
    } else {
        // Deleting through the guarded pointer leaves it null, so the next call sees no bar.
        delete filterBar_;
    }
}

void TablesContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Repeated show events keep the existing sink instead of connecting the commands twice.
    if (!sink_) sink_ = std::make_unique<TablesCommandSink>(store_, commands_);
}

void TablesContentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window still has its content.
    if (event->spontaneous()) return;
    // Resetting the sink makes sink() return null. Its destructor calls stop again, which finds an
    // empty list.
    if (sink_) sink_->stop();
    sink_.reset();
}

void TablesContentView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), TarnixTheme::background(palette()));
}

}  // namespace tarnix
