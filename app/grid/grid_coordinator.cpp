// GridCoordinator: making the table, the update pass and the syncing steps it runs. The table's
// callbacks are in grid_coordinator_actions.cpp.
#include "grid_coordinator.hpp"

#include <QMenu>

#include <algorithm>

#include "csv_header_view.hpp"
#include "csv_table_view.hpp"
#include "stats_popover.hpp"
#include "table_font.hpp"

namespace tarnix {

const QString GridCoordinator::statsTitle = QStringLiteral("Statistiques et valeurs…");
const QString GridCoordinator::keepNotEmptyTitle = QStringLiteral("Garder les lignes non vides");
const QString GridCoordinator::keepEmptyTitle = QStringLiteral("Garder les lignes vides");

GridCoordinator::GridCoordinator(CsvDocumentStore* store, QObject* parent)
    : QObject(parent), store_(store) {
    // update runs on each change of the store; with a null store nothing is connected.
    if (store_) connect(store_, &CsvDocumentStore::changed, this, &GridCoordinator::update);
}

GridCoordinator::~GridCoordinator() {
    if (!table_) return;
    // The table outlives its coordinator, empty: it hears nothing from it and asks it nothing.
    disconnect(table_, nullptr, this, nullptr);
    // The copy callback and, if it is still this coordinator, the source are cleared so the table
    // never calls back into a destroyed coordinator.
    table_->setOnCopy(nullptr);
    if (table_->source() == this) table_->setSource(nullptr);
}

QString GridCoordinator::columnIdentifier(qint64 index) {
    return QLatin1Char('C') + QString::number(index);
}

std::optional<qint64> GridCoordinator::columnIndex(QStringView identifier) {
    // Reads the digits after the first character: "C12" gives 12, while "C", "C1a" or "C-1" give
    // none, and a number too large for qint64 fails toLongLong and also gives none.
    if (identifier.size() < 2) return std::nullopt;
    const QStringView digits = identifier.mid(1);
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 index = digits.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return index;
}

CsvTableView* GridCoordinator::makeView(QWidget* parent) {
    auto* table = new CsvTableView(parent);
    table->setSource(this);
    connect(table, &CsvTableView::headerClicked, this, &GridCoordinator::headerClicked);
    connect(table, &CsvTableView::selectionChanged, this, &GridCoordinator::selectionChanged);
    connect(table, &CsvTableView::clicked, this, &GridCoordinator::clickAction);
    connect(table, &CsvTableView::doubleClicked, this, &GridCoordinator::doubleAction);
    connect(table, &CsvTableView::editingEnded, this, &GridCoordinator::editingEnded);
    // The copy callback lives in the table, which can outlive this coordinator; the weak pointer
    // makes it do nothing then.
    QPointer<GridCoordinator> self(this);
    table->setOnCopy([self] {
        if (self && self->store_) self->store_->copySelection();
    });
    table->setHeaderMenu(makeHeaderMenu());
    attach(table);
    syncColumns();
    // The counters are read just before update, leaving only the generation unseen, so this first
    // update takes the new-document path: it builds the columns, resets scrolling and loads the
    // rows.
    rememberCounters();
    update();
    return table;
}

QMenu* GridCoordinator::makeHeaderMenu() {
    // Made without a parent: setHeaderMenu reparents it to the table, which then owns it.
    auto* menu = new QMenu();
    connect(menu->addAction(statsTitle), &QAction::triggered, this, &GridCoordinator::statsAction);
    menu->addSeparator();
    connect(menu->addAction(keepNotEmptyTitle), &QAction::triggered, this,
            &GridCoordinator::keepNotEmptyAction);
    connect(menu->addAction(keepEmptyTitle), &QAction::triggered, this,
            &GridCoordinator::keepEmptyAction);
    return menu;
}

void GridCoordinator::attach(CsvTableView* table) {
    table_ = table;
    if (!store_) return;
    QPointer<CsvTableView> weakTable(table);
    // The store asks the table for its first visible row; once the table is gone the weak pointer
    // answers 0.
    store_->setTopVisibleRow(
        [weakTable]() -> qint64 { return weakTable ? weakTable->firstVisibleRow() : 0; });
}

void GridCoordinator::rememberCounters() {
    if (!store_) return;
    // A request made before the grid existed is not carried out; the generation stays unseen
    // so that the first update pass builds the columns and loads the rows.
    revision_ = store_->revision();
    typesRevision_ = store_->typesRevision();
    contentRevision_ = store_->contentRevision();
    findRevision_ = store_->findRevision();
    statsToken_ = store_->statsToken();
    const std::optional<GridScrollRequest> request = store_->scrollRequest();
    scrollToken_ = request ? request->token : 0;
}

void GridCoordinator::update() {
    if (!ready()) return;
    CsvDocumentStore& store = *store_;
    // Three cases, most sweeping first: a new document rebuilds the columns and resets scrolling
    // and hover; a new revision keeps the columns but reloads every row and returns to the first;
    // otherwise only what changed is updated.
    if (generation_ != store.generation()) {
        generation_ = store.generation();
        revision_ = store.revision();
        // A new document gets new columns even when it has as many as the last one.
        syncColumns(true);
        // A new document starts at its first row and column, nothing hovered, as a fresh grid
        // would.
        table_->setVerticalOffset(0);
        table_->setHorizontalOffset(0);
        table_->setHoveredRow(-1);
        table_->reloadData();
    } else if (revision_ != store.revision()) {
        revision_ = store.revision();
        syncSortIndicators();
        table_->reloadData();
        table_->scrollRowToVisible(0);
    } else {
        // The same column count with a new row count takes the cheap path, which repaints no
        // visible row; a different column count rebuilds the columns and reloads.
        if (table_->columnCount() == store.columnCount()) {
            if (table_->rowCount() != store.displayRowCount()) table_->noteNumberOfRowsChanged();
        } else {
            syncColumns();
            table_->reloadData();
        }
        // Type or content changes can turn a column numeric or change its cells, so the header's
        // number flags are refreshed and the rows reloaded.
        if (typesRevision_ != store.typesRevision() ||
            contentRevision_ != store.contentRevision()) {
            typesRevision_ = store.typesRevision();
            contentRevision_ = store.contentRevision();
            syncColumnTypes();
            table_->reloadData();
        }
    }
    // These steps run after every case; each compares what it last showed with the store, so
    // repeated updates cost little.
    syncSortIndicatorsIfNeeded();
    syncSelection();
    if (!ready()) return;
    if (findRevision_ != store.findRevision()) {
        findRevision_ = store.findRevision();
        syncMatches();
    }
    const std::optional<GridScrollRequest> request = store.scrollRequest();
    // A scroll request is carried out once per token, so later updates that still see the same
    // request ignore it.
    if (request && request->token != scrollToken_) {
        scrollToken_ = request->token;
        scrollTo(*request);
    }
    if (statsToken_ != store.statsToken()) {
        statsToken_ = store.statsToken();
        presentStats();
    } else if (!store.statsColumn() && statsPopover_ && statsPopover_->isVisible()) {
        statsPopover_->close();
    }
}

void GridCoordinator::syncColumns(bool rebuild) {
    if (!ready()) return;
    const qint64 count = store_->columnCount();
    if (!rebuild && count == table_->columnCount()) return;

    CsvTableView::ColumnSet columns;
    columns.count = count;
    columns.titles = store_->headers();
    columns.toolTips = store_->columnNotes();
    columns.numeric = numericFlags();
    // Measuring a column reads its cells: the first ones are measured, the rest start at the
    // default width, so that a table of a million columns opens as fast as one of ten.
    const qint64 measured = std::min(count, measuredColumns);
    // widths holds only the measured columns, so it is shorter than count whenever count exceeds
    // measuredColumns, which ColumnSet allows.
    columns.widths.reserve(measured);
    for (qint64 i = 0; i < measured; ++i) {
        columns.widths.append(
            qRound(store_->columnWidth(i, TableFont::cell(), TableFont::header())));
    }
    table_->setColumns(std::move(columns));
    syncSortIndicators();
}

QList<bool> GridCoordinator::numericFlags() const {
    QList<bool> flags;
    if (!store_) return flags;
    const QList<CsvColumnType>& types = store_->columnTypes();
    flags.reserve(types.size());
    for (const CsvColumnType type : types) flags.append(tarnix::isNumeric(type));
    return flags;
}

void GridCoordinator::syncSortIndicators() {
    if (!ready()) return;
    // A pending sort is shown over the applied one and flagged as pending; a sort on a column the
    // table lacks shows no indicator, and with no sort at all the direction passed is ascending.
    const std::optional<CsvSort> sort = store_->sort();
    const std::optional<CsvSort> pending = store_->pendingSort();
    // Both sorts are remembered so syncSortIndicatorsIfNeeded can tell when either changes.
    shownSorts_ = {sort, pending};
    const std::optional<CsvSort>& shown = pending ? pending : sort;
    std::optional<int> column;
    if (shown && shown->column >= 0 && shown->column < table_->columnCount())
        column = static_cast<int>(shown->column);
    table_->header()->setSortIndicator(column, shown ? shown->ascending : true,
                                       pending.has_value());
}

void GridCoordinator::syncSortIndicatorsIfNeeded() {
    if (!store_) return;
    const std::array<std::optional<CsvSort>, 2> current = {store_->sort(), store_->pendingSort()};
    if (current != shownSorts_) syncSortIndicators();
}

void GridCoordinator::syncColumnTypes() {
    if (!ready()) return;
    table_->header()->setNumeric(numericFlags());
}

void GridCoordinator::syncSelection() {
    if (!ready()) return;
    const std::optional<CsvCellAddress> selected = store_->selectedCell();
    if (selected == shownSelection_) return;
    const qint64 rows = table_->rowCount();
    // The old selected row is repainted to drop its outline, if the table still has it; the new
    // one is repainted to draw it.
    if (shownSelection_ && shownSelection_->row < rows) table_->redisplayRow(shownSelection_->row);
    shownSelection_ = selected;
    if (selected && selected->row >= 0 && selected->row < rows) {
        // selectRow emits no selectionChanged, so mirroring the document's selection does not loop
        // back into the store.
        if (table_->selectedRow() != selected->row) table_->selectRow(selected->row);
        table_->redisplayRow(selected->row);
    } else if (table_->selectedRow() >= 0) {
        table_->deselectAll();
    }
}

void GridCoordinator::syncMatches() {
    if (!ready()) return;
    // The rows in view are painted from the store's answers; repainting them shows new ones.
    table_->redisplayRows();
}

void GridCoordinator::scrollTo(const GridScrollRequest& request) {
    if (!table_) return;
    if (request.row < 0 || request.row >= table_->rowCount()) return;
    // With h = 26 and a 260-pixel viewport at offset 0: row 3 (78 to 104) lies between 52 and 208
    // and stays put; row 9 (234 to 260) is near the bottom and is centred at 234 + 13 − 130 = 117;
    // row 1 is near the top, and 26 + 13 − 130 clamps to 0.
    const qint64 h = CsvTableView::rowHeight;
    const qint64 rowTop = request.row * h;
    const qint64 rowBottom = rowTop + h;
    const qint64 height = table_->viewport()->height();
    const qint64 visibleTop = table_->verticalOffset();
    const qint64 visibleBottom = visibleTop + height;
    // Rows well inside the view stay put; rows outside or within two rows of an edge are
    // centred.
    const bool nearTop = rowTop < visibleTop + 2 * h;
    const bool nearBottom = rowBottom > visibleBottom - 2 * h;
    if (nearTop || nearBottom) {
        table_->setVerticalOffset(std::max<qint64>(0, rowTop + h / 2 - height / 2));
    }
    if (request.column && *request.column >= 0 && *request.column < table_->columnCount()) {
        table_->scrollColumnToVisible(static_cast<int>(*request.column));
    }
    syncMatches();
}

std::optional<qint64> GridCoordinator::documentColumn(int column) const {
    // Table column i is document column i; only the range is checked, against the table's columns.
    if (!table_ || column < 0 || column >= table_->columnCount()) return std::nullopt;
    return column;
}

bool GridCoordinator::isNumericColumn(qint64 documentColumn) const {
    if (!store_) return false;
    const QList<CsvColumnType>& types = store_->columnTypes();
    return documentColumn >= 0 && documentColumn < types.size() &&
           tarnix::isNumeric(types[documentColumn]);
}

// GridSource -----------------------------------------------------------------------------------

qint64 GridCoordinator::rowCount() const {
    // With no store every GridSource answer is neutral: no rows, empty text, no match and no
    // selection.
    return store_ ? store_->displayRowCount() : 0;
}

QString GridCoordinator::cellText(qint64 row, int column) {
    const std::optional<qint64> documentColumn = this->documentColumn(column);
    if (!store_ || !documentColumn) return {};
    return CsvDocumentStore::displayText(store_->cellText(row, *documentColumn));
}

bool GridCoordinator::isNumeric(int column) const {
    const std::optional<qint64> documentColumn = this->documentColumn(column);
    return documentColumn && isNumericColumn(*documentColumn);
}

RowMatch GridCoordinator::rowMatch(qint64 row) const {
    return store_ ? store_->rowMatch(row) : RowMatch::None;
}

std::optional<CsvCellAddress> GridCoordinator::selectedCell() const {
    return store_ ? store_->selectedCell() : std::nullopt;
}

}  // namespace tarnix
