// The grid over the real document store: columns and widths, sort arrows, find highlights,
// go-to scrolling, selection, the header menu, the statistics popover, editing, copy, and rows
// added by the background index, driven by synthesized mouse and key events.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "column_stats_panel.hpp"
#include "csv_header_view.hpp"
#include "csv_row_view.hpp"
#include "csv_table_view.hpp"
#include "grid_coordinator.hpp"
#include "grid_test_support.hpp"
#include "qt_test_main.hpp"
#include "stats_popover.hpp"
#include "store_harness.hpp"
#include "table_color.hpp"
#include "table_font.hpp"
#include "table_grid_view.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

constexpr int rowHeight = CsvTableView::rowHeight;
constexpr int headerHeight = CsvHeaderView::preferredHeight;

// A store and its grid, shown, whose rows area holds `rows` rows.
class Grid {
  public:
    explicit Grid(int width = 900, int rows = 15)
        : view(std::make_unique<TableGridView>(&h.store)) {
        view->resize(width, 100);
        view->show();
        const int chrome = view->height() - table()->viewport()->height();
        view->resize(width, chrome + rows * rowHeight);
    }
    bool exposed() { return QTest::qWaitForWindowExposed(view.get()); }
    bool open(const QString& path) {
        if (!h.open(path)) return false;
        return StoreHarness::waitUntil(
            [this] { return table()->columnCount() == h.store.columnCount(); });
    }
    CsvTableView* table() const { return view->table(); }
    CsvHeaderView* header() const { return table()->header(); }
    GridCoordinator& coordinator() const { return view->coordinator(); }
    QPoint cellCentre(qint64 row, int column) const {
        const std::optional<ColumnSpan> span = table()->columnSpan(column);
        return QPoint(
            static_cast<int>(span->left + span->width / 2),
            static_cast<int>(row * rowHeight - table()->verticalOffset()) + rowHeight / 2);
    }
    QPoint titleCentre(int column) const {
        return QPoint(header()->sectionViewportPosition(column) + header()->sectionSize(column) / 2,
                      headerHeight / 2);
    }
    // Opens the header menu on `at` (header viewport coordinates) and chooses `title`.
    void chooseInHeaderMenu(const QPoint& at, const QString& title) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                header()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(header()->viewport(), &event);
        QMenu* menu = table()->headerMenu();
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                menu->close();
                action->trigger();
                return;
            }
        }
        QFAIL(qPrintable("no menu entry " + title));
    }
    // The y of a point inside row `row`, away from its lines, in the grid's coordinates.
    qreal rowY(qint64 row) const {
        return headerHeight + static_cast<qreal>(row * rowHeight - table()->verticalOffset()) + 6;
    }

    QTemporaryDir dir;
    StoreHarness h;
    std::unique_ptr<TableGridView> view;
};

QColor accentAt(qreal alpha) {
    QColor color = TableColor::accent();
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Records the areas of the viewport that are repainted.
class PaintSpy : public QObject {
  public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace

class GridCoordinatorTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useLook(false); }
    void cleanup() { useLook(false); }
    void columnsFollowTheDocument();
    void identifiersNameColumns_data();
    void identifiersNameColumns();
    void documentWithoutRows();
    void sortArrowsArePendingThenApplied();
    void newOrderReloadsAndReturnsToTheTop();
    void findHighlightsMatchesAndTheCurrentOne_data();
    void findHighlightsMatchesAndTheCurrentOne();
    void goToCentresOnlyRowsNearTheEdges();
    void findStartsAtTheTopVisibleRow();
    void earlierScrollRequestIsNotReplayed();
    void selectionFollowsClicksKeysAndSurvivesScrolling();
    void headerMenuAddsFiltersOnItsColumn();
    void statisticsPopoverOpensUnderItsColumn();
    void inlineStatisticsOpenNoPopover();
    void doubleClickEditsOnlyInEditingMode();
    void readOnlyDocumentRefusesEditing();
    void copyPutsTheSelectedCellOnTheClipboard();
    void rowsAddedByTheIndexKeepTheView();
    void wideDocumentMeasuresItsFirstColumns();
};

void GridCoordinatorTest::columnsFollowTheDocument() {
    Grid g;
    QVERIFY(g.exposed());
    QCOMPARE(g.table()->columnCount(), 0);
    QVERIFY(g.open(writePeopleCsv(g.dir)));
    CsvDocumentStore& store = g.h.store;
    QCOMPARE(g.table()->columnCount(), 4);
    QTRY_COMPARE(g.table()->rowCount(), 12);
    const QStringList titles = {"id", "name", "city", "score"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(g.header()->cell(i).title, titles[i]);
        QCOMPARE(g.header()->cell(i).numeric, i == 0 || i == 3);
        QCOMPARE(g.header()->cell(i).sortAscending, std::nullopt);
        const int width = qRound(store.columnWidth(i, TableFont::cell(), TableFont::header()));
        QCOMPARE(g.header()->sectionSize(i), std::clamp(width, CsvHeaderView::minimumColumnWidth,
                                                        CsvHeaderView::maximumColumnWidth));
    }
    // The cells show the store's one-line texts.
    QCOMPARE(g.coordinator().cellText(2, 1), QStringLiteral("Élodie"));
    QCOMPARE(g.coordinator().isNumeric(3), true);
    QCOMPARE(g.coordinator().cellText(0, 9), QString());

    // Another document with as many columns still gets new titles and widths, even when the
    // grid sees the new document without having seen the store empty in between.
    {
        const QSignalBlocker quiet(&store);
        QVERIFY(g.h.open(writeFile(g.dir, "other.csv", "a,b,c,d\n1,2,3,4\n")));
    }
    QCOMPARE(g.table()->columnCount(), 4);
    g.coordinator().update();
    QCOMPARE(g.header()->cell(0).title, QStringLiteral("a"));
    QCOMPARE(g.header()->cell(3).title, QStringLiteral("d"));
    QCOMPARE(g.header()->cell(3).numeric, true);
    QCOMPARE(g.header()->sectionSize(0),
             qRound(store.columnWidth(0, TableFont::cell(), TableFont::header())));
    QCOMPARE(g.table()->rowCount(), 1);
    // Rows wider than the header: the extra columns have empty titles.
    QVERIFY(g.open(writeFile(g.dir, "ragged.csv", "a,b\n1,2,3\n4,5,6\n")));
    QTRY_COMPARE(g.table()->columnCount(), static_cast<int>(store.columnCount()));
    for (int i = 0; i < g.table()->columnCount(); ++i) {
        QCOMPARE(g.header()->cell(i).title, i < 2 ? QStringList({"a", "b"})[i] : QString());
    }
    // Closing leaves no columns and no rows.
    store.close();
    QTRY_COMPARE(g.table()->columnCount(), 0);
    QCOMPARE(g.table()->rowCount(), 0);
}

void GridCoordinatorTest::identifiersNameColumns_data() {
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<qint64>("index");
    QTest::newRow("first") << "C0" << qint64{0};
    QTest::newRow("many digits") << "C1234" << qint64{1234};
    QTest::newRow("no digits") << "C" << qint64{-1};
    QTest::newRow("sign") << "C-1" << qint64{-1};
    QTest::newRow("letters") << "C1a" << qint64{-1};
    QTest::newRow("empty") << "" << qint64{-1};
}

void GridCoordinatorTest::identifiersNameColumns() {
    QFETCH(QString, identifier);
    QFETCH(qint64, index);
    QCOMPARE(GridCoordinator::columnIndex(identifier).value_or(-1), index);
    if (index >= 0) QCOMPARE(GridCoordinator::columnIdentifier(index), identifier);
}

void GridCoordinatorTest::documentWithoutRows() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeFile(g.dir, "empty.csv", "alpha,beta\n")));
    QCOMPARE(g.table()->columnCount(), 2);
    QCOMPARE(g.table()->rowCount(), 0);
    const QImage image = renderAtScale2(g.view.get());
    // The rows area is the bare background: no tint, no line, no text.
    const QColor surface = TarnixTheme::surface();
    for (const qreal y :
         {headerHeight + 5.0, headerHeight + rowHeight - 0.5, headerHeight + 100.0}) {
        QVERIFY(near(pixelAt(image, 40, y), surface));
    }
}

void GridCoordinatorTest::sortArrowsArePendingThenApplied() {
    Grid g;
    QVERIFY(g.exposed());
    // The people and, after them, enough rows scored between their lowest and highest score that
    // the sort cannot end before the store's first look at it: the pending state is seen for sure.
    QByteArray people = QByteArray(
        "id,name,city,score\n1,Alice,Paris,10\n2,Bob,Lyon,7\n3,Élodie,paris,12\n"
        "4,Chloé,Marseille,3\n5,David,,8\n6,Emma,Lyon,15\n7,François,Paris,1\n"
        "8,Gaëlle,Nantes,9\n9,Hugo,Lille,11\n10,Inès,Paris,4\n11,Jules,,6\n12,Karim,Lyon,13\n");
    for (int row = 13; row < 300'000; ++row)
        people += QByteArray::number(row) + ",Autre,Ailleurs,7.5\n";
    QVERIFY(g.open(writeFile(g.dir, QStringLiteral("many-people.csv"), people)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;

    // A click on the score title asks for the sort; until it is applied every header is
    // pending and the score column shows its arrow.
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, g.titleCentre(3));
    QCOMPARE(store.pendingSort(), (CsvSort{3, true}));
    QVERIFY(g.table()->hasFocus());
    g.coordinator().update();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(g.header()->cell(i).sortPending, true);
        QCOMPARE(g.header()->cell(i).sortAscending,
                 i == 3 ? std::optional<bool>(true) : std::nullopt);
    }
    QImage image = renderAtScale2(g.view.get());
    savePicture(image, "grid-sort-pending");
    const QRect section = g.header()->sectionRect(3);
    const QImage pendingHeader =
        image.copy(section.left() * 2, 0, section.width() * 2, headerHeight * 2);
    QVERIFY(
        !hasBluishPixel(pendingHeader, 0, pendingHeader.width() - 1, 0, pendingHeader.height()));

    // Applied: the arrow turns to the accent and the rows come in score order.
    QVERIFY(g.h.settle());
    QTRY_COMPARE(g.header()->cell(3).sortPending, false);
    QCOMPARE(g.header()->cell(3).sortAscending, std::optional<bool>(true));
    QCOMPARE(g.header()->cell(1).sortAscending, std::nullopt);
    QCOMPARE(g.coordinator().cellText(0, 1), QStringLiteral("François"));
    image = renderAtScale2(g.view.get());
    savePicture(image, "grid-sort-applied");
    const QImage appliedHeader =
        image.copy(section.left() * 2, 0, section.width() * 2, headerHeight * 2);
    QVERIFY(hasBluishPixel(appliedHeader, 0, appliedHeader.width() - 1, 0, appliedHeader.height()));

    // Again: descending.
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, g.titleCentre(3));
    QVERIFY(g.h.settle());
    QTRY_COMPARE(g.header()->cell(3).sortAscending, std::optional<bool>(false));
    QCOMPARE(g.coordinator().cellText(0, 1), QStringLiteral("Emma"));
}

void GridCoordinatorTest::newOrderReloadsAndReturnsToTheTop() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeNumberedCsv(g.dir, "numbers.csv", 2000)));
    QVERIFY(g.h.settle());
    QTRY_COMPARE(g.table()->rowCount(), 2000);
    g.table()->setVerticalOffset(700 * rowHeight);
    g.h.store.toggleSort(1);
    QVERIFY(g.h.settle());
    QTRY_COMPARE(g.h.store.sort(), std::optional<CsvSort>(CsvSort{1, true}));
    QTRY_COMPARE(g.table()->verticalOffset(), 0);
    QCOMPARE(g.coordinator().cellText(0, 1), QStringLiteral("0"));
}

void GridCoordinatorTest::findHighlightsMatchesAndTheCurrentOne_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void GridCoordinatorTest::findHighlightsMatchesAndTheCurrentOne() {
    QFETCH(bool, dark);
    useLook(dark);
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writePeopleCsv(g.dir)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;
    QTest::mouseClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(4, 1));
    store.setBarMode(SearchBarMode::Find);
    store.setFindQuery(QStringLiteral("paris"));
    store.findQueryChanged();
    QVERIFY(g.h.settle());
    QTRY_VERIFY(store.findCount() > 0);
    QCoreApplication::processEvents();

    const QImage image = renderAtScale2(g.view.get());
    savePicture(image, dark ? "grid-find-dark" : "grid-find-light");
    const QColor surface = TarnixTheme::surface();
    const QColor matchTint = blend(surface, accentAt(CsvRowView::matchAlpha));
    const QColor currentTint = blend(surface, accentAt(CsvRowView::currentAlpha));
    int matches = 0;
    int currents = 0;
    const qreal x = g.view->width() - 30;
    for (qint64 row = 0; row < 12; ++row) {
        const QColor seen = pixelAt(image, x, g.rowY(row));
        switch (store.rowMatch(row)) {
            case RowMatch::Match:
                ++matches;
                QVERIFY2(near(seen, matchTint), qPrintable(describe(seen)));
                break;
            case RowMatch::Current: {
                ++currents;
                QVERIFY2(near(seen, currentTint), qPrintable(describe(seen)));
                // Its two lines, at its top and its bottom.
                // The bottom one lies over the row's hairline.
                const QColor line = blend(currentTint, accentAt(CsvRowView::currentLineAlpha));
                const QColor overHairline = blend(blend(blend(surface, TableColor::hairline()),
                                                        accentAt(CsvRowView::currentAlpha)),
                                                  accentAt(CsvRowView::currentLineAlpha));
                const qreal top = g.rowY(row) - 6;
                QVERIFY(near(pixelAt(image, x, top + 0.25), line));
                QVERIFY(near(pixelAt(image, x, top + rowHeight - 0.75), overHairline));
                break;
            }
            case RowMatch::None:
                // The selected row (hovered or not) shows the selection or plain background.
                QVERIFY(!near(seen, matchTint) && !near(seen, currentTint));
                break;
        }
    }
    QCOMPARE(matches + currents, 4);  // Paris, paris, Paris, Paris
    QCOMPARE(currents, 1);
}

void GridCoordinatorTest::goToCentresOnlyRowsNearTheEdges() {
    Grid g(900, 15);
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeNumberedCsv(g.dir, "numbers.csv", 2000)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;
    const int height = g.table()->viewport()->height();
    QCOMPARE(height, 15 * rowHeight);
    auto goTo = [&store](int line) {
        store.setGoToText(QString::number(line));
        store.submitGoTo();
    };

    // Row 7 of 0-14 in view sits well inside: no move, but it is selected.
    goTo(8);
    QTRY_COMPARE(g.table()->selectedRow(), 7);
    QCOMPARE(g.table()->verticalOffset(), 0);
    // Row 13 is one row from the bottom edge: centred.
    goTo(14);
    QTRY_COMPARE(g.table()->verticalOffset(), 13 * rowHeight + rowHeight / 2 - height / 2);
    // A far row is centred; asked again while it is in the middle, nothing moves.
    goTo(1500);
    const qint64 centred = 1499 * rowHeight + rowHeight / 2 - height / 2;
    QTRY_COMPARE(g.table()->verticalOffset(), centred);
    goTo(1500);
    QTRY_COMPARE(store.scrollRequest()->token, 4);
    QCoreApplication::processEvents();
    QCOMPARE(g.table()->verticalOffset(), centred);
    // The first row is near the top edge: centring cannot go above the start.
    goTo(1);
    QTRY_COMPARE(g.table()->verticalOffset(), 0);
}

void GridCoordinatorTest::findStartsAtTheTopVisibleRow() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeNumberedCsv(g.dir, "numbers.csv", 2000)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;
    // Nothing selected: a new find starts from the first row in view, which the grid tells.
    g.table()->setVerticalOffset(1000 * rowHeight + 7);
    store.setBarMode(SearchBarMode::Find);
    store.setFindQuery(QStringLiteral("7"));
    store.findQueryChanged();
    QVERIFY(g.h.settle());
    QTRY_VERIFY(store.currentMatch().has_value());
    QCOMPARE(*store.currentMatch(), 1000);
}

void GridCoordinatorTest::earlierScrollRequestIsNotReplayed() {
    QTemporaryDir dir;
    StoreHarness h;
    QVERIFY(h.open(writeNumberedCsv(dir, "numbers.csv", 2000)));
    QVERIFY(h.settle());
    h.store.setGoToText(QStringLiteral("1500"));
    h.store.submitGoTo();
    QVERIFY(h.store.scrollRequest());
    TableGridView grid(&h.store);
    grid.resize(600, 400);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    QCOMPARE(grid.table()->rowCount(), 2000);
    QCOMPARE(grid.table()->verticalOffset(), 0);
    // The selection is shown all the same.
    QCOMPARE(grid.table()->selectedRow(), 1499);
}

void GridCoordinatorTest::selectionFollowsClicksKeysAndSurvivesScrolling() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeNumberedCsv(g.dir, "numbers.csv", 2000)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;

    QTest::mouseClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(2, 1));
    QCOMPARE(store.selectedCell(), (CsvCellAddress{2, 1}));
    QTest::keyClick(g.table(), Qt::Key_Down);
    QCOMPARE(store.selectedCell(), (CsvCellAddress{3, 1}));

    // Far away and back.
    g.table()->setVerticalOffset(1000 * rowHeight + 7);
    QImage image = renderAtScale2(g.view.get());
    g.table()->setVerticalOffset(0);
    QCoreApplication::processEvents();
    image = renderAtScale2(g.view.get());
    // Back in view, the selected cell is outlined and its row tinted.
    const std::optional<ColumnSpan> span = g.table()->columnSpan(1);
    const QColor selection = blend(TarnixTheme::surface(), TableColor::selection());
    QVERIFY(near(pixelAt(image, g.view->width() - 30, g.rowY(3)), selection));
    QVERIFY(near(pixelAt(image, span->left + 1.75, headerHeight + 3 * rowHeight + 13),
                 TableColor::accent(), 6));

    // A selection made by the store moves the table's row too; none clears it.
    store.setSelectedCell(CsvCellAddress{40, 0});
    QTRY_COMPARE(g.table()->selectedRow(), 40);
    store.setSelectedCell(std::nullopt);
    QTRY_COMPARE(g.table()->selectedRow(), -1);
}

void GridCoordinatorTest::headerMenuAddsFiltersOnItsColumn() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writePeopleCsv(g.dir)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;
    const QStringList entries = {GridCoordinator::statsTitle, QString(),
                                 GridCoordinator::keepNotEmptyTitle,
                                 GridCoordinator::keepEmptyTitle};
    QStringList seen;
    for (QAction* action : g.table()->headerMenu()->actions()) {
        seen.append(action->isSeparator() ? QString() : action->text());
        QVERIFY(action->isEnabled());
    }
    QCOMPARE(seen, entries);

    // Past the last title there is no column: nothing is added.
    g.chooseInHeaderMenu(QPoint(g.header()->length() + 20, 10), GridCoordinator::keepEmptyTitle);
    QVERIFY(store.filterPredicates().isEmpty());

    g.chooseInHeaderMenu(g.titleCentre(2), GridCoordinator::keepEmptyTitle);
    QCOMPARE(store.filterPredicates().size(), 1);
    QCOMPARE(store.filterPredicates()[0].column, 2);
    QCOMPARE(store.filterPredicates()[0].kind, FilterKind::empty());
    QVERIFY(g.h.settle());
    QTRY_COMPARE(g.table()->rowCount(), 2);
    QCOMPARE(g.coordinator().cellText(1, 1), QStringLiteral("Jules"));

    g.chooseInHeaderMenu(g.titleCentre(1), GridCoordinator::keepNotEmptyTitle);
    QCOMPARE(store.filterPredicates().size(), 2);
    QCOMPARE(store.filterPredicates()[1].column, 1);
    QCOMPARE(store.filterPredicates()[1].kind, FilterKind::notEmpty());
}

void GridCoordinatorTest::statisticsPopoverOpensUnderItsColumn() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writePeopleCsv(g.dir)));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;
    // Narrow: the last column starts out of view.
    g.view->resize(g.header()->sectionPosition(3) - 20, g.view->height());
    QCoreApplication::processEvents();
    QVERIFY(g.header()->sectionRect(3).intersected(g.header()->viewport()->rect()).isEmpty());

    store.showStats(3);
    QTRY_VERIFY(g.coordinator().statsPopover() && g.coordinator().statsPopover()->isVisible());
    StatsPopover* popover = g.coordinator().statsPopover();
    // The column was brought into view and the popover hangs below its title.
    const QRect anchor = g.header()->sectionRect(3).intersected(g.header()->viewport()->rect());
    QVERIFY(!anchor.isEmpty());
    const QPoint below =
        g.header()->viewport()->mapToGlobal(QPoint(anchor.center().x(), anchor.bottom() + 1));
    QCOMPARE(popover->geometry().top(), below.y());
    // It hosts the statistics panel of the store, sized to it.
    auto* panel = dynamic_cast<ColumnStatsPanel*>(popover->content());
    QVERIFY(panel);
    QCOMPARE(panel->width(), ColumnStatsPanel::panelWidth);
    QTRY_VERIFY(!store.statsRunning());
    QCOMPARE(panel->model().title, QStringLiteral("score"));
    QTRY_COMPARE(popover->size(), panel->size() + QSize(2, 2) * StatsPopover::frameWidth);
    // Its frame shows around the panel.
    const QImage picture = renderAtScale2(popover);
    QVERIFY(near(pixelAt(picture, 0.25, popover->height() / 2.0),
                 TarnixTheme::divider(popover->palette())));
    savePicture(picture, "stats-popover");
    if (popover->geometry().left() > popover->screen()->availableGeometry().left()) {
        QVERIFY(std::abs(popover->geometry().center().x() - below.x()) <= 1);
    }

    // The store closing the statistics closes the popover.
    store.closeStats();
    QTRY_VERIFY(!popover->isVisible());

    // Asked through the header menu, and closed by the user: the store closes them too. The
    // same popover serves again.
    g.chooseInHeaderMenu(g.titleCentre(3), GridCoordinator::statsTitle);
    QCOMPARE(store.statsColumn(), std::optional<qint64>(3));
    QTRY_VERIFY(popover->isVisible());
    QCOMPARE(g.coordinator().statsPopover(), popover);
    popover->close();
    QCOMPARE(store.statsColumn(), std::nullopt);
    QVERIFY(g.h.settle());
}

void GridCoordinatorTest::inlineStatisticsOpenNoPopover() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writePeopleCsv(g.dir)));
    QVERIFY(g.h.settle());
    g.h.store.setStatsInline(true);
    g.h.store.showStats(1);
    QTRY_COMPARE(g.h.store.statsToken(), 1);
    QCoreApplication::processEvents();
    QVERIFY(!g.coordinator().statsPopover() || !g.coordinator().statsPopover()->isVisible());
    QVERIFY(g.h.settle());
}

void GridCoordinatorTest::doubleClickEditsOnlyInEditingMode() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeFile(g.dir, "notes.csv", "id,note\n1,\"deux\nlignes\"\n2,simple\n")));
    QVERIFY(g.h.settle());
    CsvDocumentStore& store = g.h.store;
    QCOMPARE(g.coordinator().cellText(0, 1), QStringLiteral("deux \u21b5 lignes"));

    // Not in editing mode: a message, no editor.
    QTest::mouseDClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(0, 1));
    QCOMPARE(store.statusText(),
             QStringLiteral("Lecture seule : Modifier (⌘E) déverrouille l'édition"));
    QVERIFY(!g.table()->cellEditor());

    store.toggleEditing();
    QVERIFY(store.isEditing());
    // The raw text, line break included; Escape leaves the document as it was.
    QTest::mouseDClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(0, 1));
    QLineEdit* editor = g.table()->cellEditor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("deux\nlignes"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!g.table()->cellEditor());
    QVERIFY(!store.isDirty());

    // Unchanged text makes no edit.
    QTest::mouseDClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(0, 1));
    QTest::keyClick(g.table()->cellEditor(), Qt::Key_Return);
    QVERIFY(!store.isDirty());

    // A new text is stored and shown.
    QTest::mouseDClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(1, 1));
    QTest::keyClicks(g.table()->cellEditor(), QStringLiteral("autre"));
    QTest::keyClick(g.table()->cellEditor(), Qt::Key_Return);
    QVERIFY(store.isDirty());
    QCOMPARE(store.cellText(1, 1), QStringLiteral("autre"));
    QCOMPARE(g.coordinator().cellText(1, 1), QStringLiteral("autre"));
    QCOMPARE(store.cellText(0, 1), QStringLiteral("deux\nlignes"));

    // Clicking another cell ends an edit and keeps it.
    QTest::mouseDClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(0, 0));
    QTest::keyClicks(g.table()->cellEditor(), QStringLiteral("9"));
    QTest::mouseClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(1, 0));
    QTRY_COMPARE(store.cellText(0, 0), QStringLiteral("9"));
}

void GridCoordinatorTest::readOnlyDocumentRefusesEditing() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(testDataPath(QStringLiteral("parquet/groups_zstd.parquet"))));
    QVERIFY(g.h.settle());
    QVERIFY(!g.h.store.isEditable());
    QVERIFY(g.table()->rowCount() > 0);
    // Column notes are the titles' tool tips.
    const QList<std::optional<QString>>& notes = g.h.store.columnNotes();
    for (int i = 0; i < g.table()->columnCount(); ++i) {
        QCOMPARE(g.header()->toolTip(i), i < notes.size() ? notes[i] : std::nullopt);
    }
    QTest::mouseDClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(0, 0));
    QCOMPARE(g.h.store.statusText(),
             QStringLiteral("Fichier Parquet : lecture seule, pas d'édition"));
    QVERIFY(!g.table()->cellEditor());
}

void GridCoordinatorTest::copyPutsTheSelectedCellOnTheClipboard() {
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writePeopleCsv(g.dir)));
    QVERIFY(g.h.settle());
    QTest::keyClick(g.table(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(g.h.platform->clipboard.isEmpty());  // nothing selected
    QTest::mouseClick(g.table()->viewport(), Qt::LeftButton, {}, g.cellCentre(3, 2));
    QTest::keyClick(g.table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(g.h.platform->clipboard, QStringList{QStringLiteral("Marseille")});
    QCOMPARE(g.h.store.statusText(), QStringLiteral("Cellule copiée"));
}

void GridCoordinatorTest::rowsAddedByTheIndexKeepTheView() {
    Grid g;
    QVERIFY(g.exposed());
    const QString path = writeNumberedCsv(g.dir, "long.csv", 4'000'000);
    QVERIFY(g.open(path));
    if (!g.h.store.isIndexing()) QSKIP("the index was complete when the open returned");
    const qint64 first = g.table()->rowCount();
    QVERIFY(first > 0);
    g.table()->setVerticalOffset(100 * rowHeight);
    QTest::mouseMove(g.table()->viewport(), g.cellCentre(103, 1));
    QTRY_COMPARE(g.table()->hoveredRow(), 103);
    QCoreApplication::processEvents();
    PaintSpy paints(g.table()->viewport());

    QVERIFY(g.h.settle());
    QTRY_COMPARE(g.table()->rowCount(), 4'000'000);
    QCoreApplication::processEvents();
    QVERIFY(first < 4'000'000);
    QCOMPARE(g.table()->verticalOffset(), 100 * rowHeight);
    QCOMPARE(g.table()->hoveredRow(), 103);
    // The rows in view were there before: none of them was painted again.
    QVERIFY2(paints.painted.isEmpty(),
             qPrintable(QString::number(paints.painted.boundingRect().height())));
    QCOMPARE(g.table()->maximumVerticalOffset(),
             4'000'000LL * rowHeight - g.table()->viewport()->height());
}

// Two hundred thousand columns from a file: the first ones are measured from their cells, the
// others take the default width, and the last one scrolls into view with its title and cells.
void GridCoordinatorTest::wideDocumentMeasuresItsFirstColumns() {
    constexpr int columns = 200'000;
    QByteArray text;
    for (int c = 0; c < columns; ++c) text += (c ? ",c" : "c") + QByteArray::number(c);
    for (int r = 0; r < 2; ++r) {
        text += '\n';
        for (int c = 0; c < columns; ++c) {
            text += (c ? ",v" : "v") + QByteArray::number(r) + '_' + QByteArray::number(c);
        }
    }
    text += '\n';
    Grid g;
    QVERIFY(g.exposed());
    QVERIFY(g.open(writeFile(g.dir, "wide.csv", text)));
    CsvDocumentStore& store = g.h.store;
    // The names past the first megabyte come with the index, read off the main thread.
    QVERIFY(StoreHarness::waitUntil(
        [&] { return !store.columnsReading() && g.table()->columnCount() == columns; }));
    qint64 length = 0;
    for (int i = 0; i < columns; ++i) {
        const bool measured = i < GridCoordinator::measuredColumns;
        const int width =
            measured
                ? std::clamp(qRound(store.columnWidth(i, TableFont::cell(), TableFont::header())),
                             CsvHeaderView::minimumColumnWidth, CsvHeaderView::maximumColumnWidth)
                : g.header()->defaultSectionSize();
        if (measured || i % 1000 == 0) QCOMPARE(g.header()->sectionSize(i), width);
        length += g.header()->sectionSize(i);
    }
    QCOMPARE(g.header()->length(), length);
    g.table()->scrollColumnToVisible(columns - 1);
    QCOMPARE(g.header()->title(columns - 1), QStringLiteral("c199999"));
    QCOMPARE(g.coordinator().cellText(1, columns - 1), QStringLiteral("v1_199999"));
    const std::optional<ColumnSpan> span = g.table()->columnSpan(columns - 1);
    QVERIFY(span);
    QCOMPARE(static_cast<int>(span->left + span->width), g.table()->viewport()->width());
    const QImage image = renderAtScale2(g.view.get());
    savePicture(image, QStringLiteral("grid-wide-document-end"));
}

TARNIX_QTEST_MAIN(GridCoordinatorTest)
#include "grid_coordinator_test.moc"
