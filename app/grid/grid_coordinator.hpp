// GridCoordinator: drives a CsvTableView from the document store. It answers the table's
// questions (rows, cells, find and selection state) from the store, turns the table's clicks,
// header menu and edits into store operations, and after every store change runs one update
// pass: it compares the store's counters with the values it last acted on and does only the
// work a changed counter calls for. A new document rebuilds the columns, a new order or filter
// reloads the rows and returns to the top, new types or contents reload in place, and rows the
// background index adds only change the row count.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringView>

#include <array>
#include <optional>

#include "csv_document_store.hpp"
#include "grid_source.hpp"

class QMenu;

namespace tarnix {

class CsvTableView;
class StatsPopover;

class GridCoordinator : public QObject, public GridSource {
    Q_OBJECT

  public:
    // The header menu's entries, in order (a separator follows the first).
    static const QString statsTitle;
    static const QString keepNotEmptyTitle;
    static const QString keepEmptyTitle;

    // The coordinator follows `store`, which must outlive it or be destroyed with the grid.
    explicit GridCoordinator(CsvDocumentStore* store, QObject* parent = nullptr);
    ~GridCoordinator() override;

    // Makes the table, wires it to this coordinator and the store, builds its columns and runs
    // the first update pass. The caller owns the table and keeps it alive no longer than needed:
    // destroying the coordinator first leaves the table empty but safe.
    CsvTableView* makeView(QWidget* parent = nullptr);
    CsvTableView* table() const { return table_; }

    // The update pass; runs by itself after every store change, once per event-loop turn.
    void update();

    StatsPopover* statsPopover() const;

    // Columns measured from their contents when the columns are built.
    static constexpr qint64 measuredColumns = 256;

    // The identifier of document column `index` ("C" and the index) and the index an
    // identifier names, none when it names none. Table column i shows document column i and
    // bears the identifier of i.
    static QString columnIdentifier(qint64 index);
    static std::optional<qint64> columnIndex(QStringView identifier);

    // GridSource.
    qint64 rowCount() const override;
    QString cellText(qint64 row, int column) override;
    bool isNumeric(int column) const override;
    RowMatch rowMatch(qint64 row) const override;
    std::optional<CsvCellAddress> selectedCell() const override;

  private:
    void attach(CsvTableView* table);
    QMenu* makeHeaderMenu();
    void rememberCounters();

    // Update pass steps.
    // Builds the table's columns when their count differs from the document's, or always with
    // `rebuild`.
    void syncColumns(bool rebuild = false);
    // Whether each document column aligns as numbers.
    QList<bool> numericFlags() const;
    void syncSortIndicators();
    void syncSortIndicatorsIfNeeded();
    void syncColumnTypes();
    void syncSelection();
    void syncMatches();
    void scrollTo(const GridScrollRequest& request);
    void presentStats();

    // The table's callbacks.
    void headerClicked(int column);
    void selectionChanged();
    void clickAction();
    void doubleAction();
    void statsAction();
    void keepNotEmptyAction();
    void keepEmptyAction();
    void editingEnded(qint64 row, int column, const QString& text, bool cancelled);
    void popoverClosed();

    // The document column shown in table column `column`, none when there is none.
    std::optional<qint64> documentColumn(int column) const;
    bool isNumericColumn(qint64 documentColumn) const;
    // Both the table and the store are there.
    bool ready() const { return table_ && store_; }

    QPointer<CsvTableView> table_;
    QPointer<CsvDocumentStore> store_;
    // Store counters last acted on.
    qint64 generation_ = -1;
    qint64 revision_ = -1;
    qint64 typesRevision_ = -1;
    qint64 contentRevision_ = -1;
    qint64 findRevision_ = -1;
    qint64 scrollToken_ = 0;
    qint64 statsToken_ = 0;
    std::optional<CsvCellAddress> shownSelection_;
    // The store's sort and pending sort as the header last showed them.
    std::array<std::optional<CsvSort>, 2> shownSorts_;
    QPointer<StatsPopover> statsPopover_;
};

}  // namespace tarnix
