// The virtual table over synthetic rows: 64-bit scrolling to the end of five billion rows,
// painting only what is in view, memory independent of the row count, hover, clicks, keys,
// copy, the header and the inline editor, through synthesized events.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "csv_header_view.hpp"
#include "csv_row_view.hpp"
#include "csv_table_view.hpp"
#include "grid_scroll_bar.hpp"
#include "grid_test_support.hpp"
#include "qt_test_main.hpp"
#include "table_color.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

constexpr int columnWidth = 120;
constexpr int visibleRows = 15;
constexpr qint64 fiveBillion = 5'000'000'000;

QList<CsvTableView::Column> fourColumns() {
    QList<CsvTableView::Column> columns;
    for (int i = 0; i < 4; ++i) {
        CsvTableView::Column column;
        column.header.title = i == 0 ? QStringLiteral("n") : QStringLiteral("Colonne %1").arg(i);
        column.header.numeric = i == 0;
        column.width = columnWidth;
        columns.append(column);
    }
    return columns;
}

// A shown table of four 120-pixel columns whose rows area holds exactly 15 rows.
class Fixture {
  public:
    explicit Fixture(qint64 rows) : source(rows, {0}) {
        view.setColumns(fourColumns());
        view.setSource(&source);
        view.resize(640, 100);
        view.show();
        // Size the rows area exactly, whatever the scroll bar takes.
        const int chrome = view.height() - view.viewport()->height();
        view.resize(640, chrome + visibleRows * CsvTableView::rowHeight);
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    QPoint cellCentre(qint64 row, int column) const {
        return QPoint(column * columnWidth + columnWidth / 2,
                      static_cast<int>(row * CsvTableView::rowHeight - view.verticalOffset()) +
                          CsvTableView::rowHeight / 2);
    }
    void wheel(int notches) {
        const QPoint at = view.viewport()->mapFromGlobal(QCursor::pos());
        QWheelEvent event(at, QCursor::pos(), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }

    SyntheticSource source;
    CsvTableView view;
};

}  // namespace

class CsvTableViewTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useLook(false); }
    void cleanup() { useLook(false); }
    void fiveBillionRowsScrollToTheirEnd();
    void memoryDoesNotDependOnTheRowCount();
    void hoverFollowsThePointerAndScrolling();
    void clicksSelectRowsAndReportCells();
    void keysMoveTheSelectionAndScroll();
    void copyCallsItsActionWhenSet();
    void headerClicksResizingAndMenu();
    void inlineEditorEndsByKeysAndFocus();
    void rowCountChangesKeepTheView();
    void paintsTintsOutlineAndLines_data();
    void paintsTintsOutlineAndLines();
    void repaintsShowEveryChangeOfARow();
    void scrollBarKnobFollowsValueAndPointer_data();
    void scrollBarKnobFollowsValueAndPointer();
    void jumpsPaintRowsWithoutKeepingThem();
    void jumpsMatchKeptRowsAtEveryScale_data();
    void jumpsMatchKeptRowsAtEveryScale();
    void aMillionColumnsAreSetInOneStep();
};

void CsvTableViewTest::fiveBillionRowsScrollToTheirEnd() {
    Fixture f(fiveBillion);
    QVERIFY(f.exposed());
    QCOMPARE(f.view.viewport()->height(), visibleRows * CsvTableView::rowHeight);
    QCOMPARE(f.view.verticalScrollBar()->maximum(), ScrollScale::scaledRange);

    // The end key reaches the last row exactly: its bottom is the view's bottom.
    f.view.setFocus();
    QTest::keyClick(&f.view, Qt::Key_End);
    const qint64 end = fiveBillion * CsvTableView::rowHeight - f.view.viewport()->height();
    QCOMPARE(f.view.verticalOffset(), end);
    QCOMPARE(f.view.maximumVerticalOffset(), end);
    QCOMPARE(f.view.verticalScrollBar()->value(), ScrollScale::scaledRange);
    QCOMPARE(f.view.lastVisibleRow(), fiveBillion - 1);
    QCOMPARE(f.view.firstVisibleRow(), fiveBillion - visibleRows);

    // Only the rows in view are asked for, each for its four cells.
    f.source.forget();
    const QImage image = renderAtScale2(&f.view);
    savePicture(image, QStringLiteral("table-five-billion-end"));
    QCOMPARE(f.source.askedRows.size(), visibleRows);
    QVERIFY(f.source.askedRows.contains(fiveBillion - 1));
    QVERIFY(f.source.askedRows.contains(fiveBillion - visibleRows));
    QCOMPARE(f.source.askedCells, qint64{visibleRows} * 4);
    // The last row's number is drawn, right-aligned in the first column.
    const int lastRowTop = 28 + (visibleRows - 1) * CsvTableView::rowHeight;
    const QList<InkRun> ink =
        inkRuns(image.copy(0, lastRowTop * 2, columnWidth * 2, 50), 0, 50, TarnixTheme::surface());
    QVERIFY(!ink.isEmpty());
    QVERIFY(ink.last().last >= (columnWidth - 14) * 2);

    // Dragging the bar to its middle shows the middle rows.
    f.view.verticalScrollBar()->setValue(ScrollScale::scaledRange / 2);
    const double middle = static_cast<double>(end) / 2;
    QVERIFY(std::abs(static_cast<double>(f.view.verticalOffset()) - middle) < 200);
    QVERIFY(std::abs(f.view.firstVisibleRow() - fiveBillion / 2) < 10);

    // Revealing a far row puts it exactly at the bottom edge when it lies below.
    const qint64 far = 3'141'592'653;
    f.view.scrollRowToVisible(far);
    QCOMPARE((far + 1) * CsvTableView::rowHeight - f.view.verticalOffset(),
             f.view.viewport()->height());
    f.source.forget();
    renderAtScale2(&f.view);
    QVERIFY(f.source.askedRows.contains(far));
    QCOMPARE(f.source.askedRows.size(), visibleRows);

    QTest::keyClick(&f.view, Qt::Key_Home);
    QCOMPARE(f.view.verticalOffset(), 0);
    QCOMPARE(f.view.verticalScrollBar()->value(), 0);
}

void CsvTableViewTest::memoryDoesNotDependOnTheRowCount() {
    SyntheticSource thousand(1000, {0});
    SyntheticSource billions(fiveBillion, {0});
    Fixture f(1000);
    QVERIFY(f.exposed());
    // Each place twice: a jump paints its rows without keeping them, the paint after it keeps
    // them as images.
    auto paintTopAndEnd = [&f](GridSource* source) {
        f.view.setSource(source);
        renderAtScale2(&f.view);
        renderAtScale2(&f.view);
        f.view.setVerticalOffset(f.view.maximumVerticalOffset());
        renderAtScale2(&f.view);
        renderAtScale2(&f.view);
        f.view.setVerticalOffset(0);
    };
    // The first round warms Qt's own caches (glyphs, images, styles).
    paintTopAndEnd(&thousand);
    paintTopAndEnd(&billions);
    paintTopAndEnd(&thousand);
    const std::size_t small = heapInUse();
    paintTopAndEnd(&billions);
    const std::size_t large = heapInUse();
    const qint64 difference = static_cast<qint64>(large) - static_cast<qint64>(small);
    // New rows are shared out between two painting threads, each with its own shaped texts, in
    // an order that varies from run to run: the heap varies by some tens of kilobytes. Anything
    // kept per row, even a bit, would be hundreds of megabytes at five billion rows.
    QVERIFY2(std::abs(difference) < 256 * 1024, qPrintable(QString::number(difference)));
}

void CsvTableViewTest::hoverFollowsThePointerAndScrolling() {
    Fixture f(100);
    QVERIFY(f.exposed());
    QCOMPARE(f.view.hoveredRow(), -1);
    QTest::mouseMove(f.view.viewport(), f.cellCentre(3, 1));
    QTRY_COMPARE(f.view.hoveredRow(), 3);
    QTest::mouseMove(f.view.viewport(), f.cellCentre(5, 2));
    QTRY_COMPARE(f.view.hoveredRow(), 5);

    const QImage image = renderAtScale2(&f.view);
    const QColor surface = TarnixTheme::surface();
    const qreal y5 = 28 + 5 * CsvTableView::rowHeight + 4;
    const qreal y4 = 28 + 4 * CsvTableView::rowHeight + 4;
    QVERIFY(near(pixelAt(image, 600, y5), blend(surface, TableColor::hover())));
    QVERIFY(near(pixelAt(image, 600, y4), surface));

    // Three lines per notch: the rows move up by three under the still pointer.
    f.wheel(-1);
    QCOMPARE(f.view.verticalOffset(), 3 * CsvTableView::rowHeight);
    QCOMPARE(f.view.hoveredRow(), 8);
    f.view.setVerticalOffset(0);
    QCOMPARE(f.view.hoveredRow(), 5);

    // Leaving the rows clears the hover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view.viewport(), &leave);
    QCOMPARE(f.view.hoveredRow(), -1);
    // With nothing hovered, scrolling hovers nothing.
    f.wheel(-1);
    QCOMPARE(f.view.hoveredRow(), -1);
}

void CsvTableViewTest::clicksSelectRowsAndReportCells() {
    Fixture f(5);
    QVERIFY(f.exposed());
    QSignalSpy selection(&f.view, &CsvTableView::selectionChanged);
    QSignalSpy clicks(&f.view, &CsvTableView::clicked);
    QSignalSpy doubles(&f.view, &CsvTableView::doubleClicked);

    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.cellCentre(2, 1));
    QCOMPARE(selection.size(), 1);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(f.view.selectedRow(), 2);
    QCOMPARE(f.view.clickedRow(), 2);
    QCOMPARE(f.view.clickedColumn(), 1);

    // Another column of the same row: a click, no selection change.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.cellCentre(2, 3));
    QCOMPARE(selection.size(), 1);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(f.view.clickedColumn(), 3);

    // Right of the last column: a row but no column.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, QPoint(600, f.cellCentre(4, 0).y()));
    QCOMPARE(f.view.clickedRow(), 4);
    QCOMPARE(f.view.clickedColumn(), -1);

    // Below the last row: no row, and the table's selection is cleared.
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.cellCentre(8, 1));
    QCOMPARE(f.view.clickedRow(), -1);
    QCOMPARE(f.view.selectedRow(), -1);

    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, f.cellCentre(1, 2));
    QCOMPARE(doubles.size(), 1);
    QCOMPARE(f.view.clickedRow(), 1);
    QCOMPARE(f.view.clickedColumn(), 2);
}

void CsvTableViewTest::keysMoveTheSelectionAndScroll() {
    Fixture f(1000);
    QVERIFY(f.exposed());
    f.view.setFocus();
    QSignalSpy selection(&f.view, &CsvTableView::selectionChanged);

    QTest::keyClick(&f.view, Qt::Key_Down);
    QCOMPARE(f.view.selectedRow(), 0);
    QTest::keyClick(&f.view, Qt::Key_Down);
    QCOMPARE(f.view.selectedRow(), 1);
    QTest::keyClick(&f.view, Qt::Key_Up);
    QTest::keyClick(&f.view, Qt::Key_Up);
    QCOMPARE(f.view.selectedRow(), 0);
    QCOMPARE(selection.size(), 3);

    // A page is the view less one row.
    QTest::keyClick(&f.view, Qt::Key_PageDown);
    QCOMPARE(f.view.verticalOffset(), (visibleRows - 1) * CsvTableView::rowHeight);
    QCOMPARE(f.view.selectedRow(), 0);
    QTest::keyClick(&f.view, Qt::Key_End);
    QCOMPARE(f.view.lastVisibleRow(), 999);
    // Moving the selection brings its row back into view.
    QTest::keyClick(&f.view, Qt::Key_Down);
    QCOMPARE(f.view.selectedRow(), 1);
    QCOMPARE(f.view.firstVisibleRow(), 1);
    QCOMPARE(f.view.verticalOffset(), CsvTableView::rowHeight);
}

void CsvTableViewTest::copyCallsItsActionWhenSet() {
    Fixture f(10);
    QVERIFY(f.exposed());
    f.view.setFocus();
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);  // nothing set: nothing happens
    int copies = 0;
    f.view.setOnCopy([&copies] { ++copies; });
    QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(copies, 1);
}

void CsvTableViewTest::headerClicksResizingAndMenu() {
    Fixture f(10);
    QVERIFY(f.exposed());
    CsvHeaderView* header = f.view.header();
    QSignalSpy titles(&f.view, &CsvTableView::headerClicked);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(2 * columnWidth + 40, 14));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles.first().first().toInt(), 2);

    // Widths stay within 44 and 1200, whether given or dragged.
    QList<CsvTableView::Column> columns = fourColumns();
    columns[1].width = 10;
    columns[2].width = 5000;
    f.view.setColumns(columns);
    QCOMPARE(header->sectionSize(1), CsvHeaderView::minimumColumnWidth);
    QCOMPARE(header->sectionSize(2), CsvHeaderView::maximumColumnWidth);
    f.view.setColumns(fourColumns());
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(columnWidth - 1, 14));
    QTest::mouseMove(header->viewport(), QPoint(10, 14));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(10, 14));
    QCOMPARE(header->sectionSize(0), CsvHeaderView::minimumColumnWidth);
    QCOMPARE(titles.size(), 1);  // a drag is no click
    // The rows follow the new widths.
    QCOMPARE(f.view.columnSpan(1)->left, CsvHeaderView::minimumColumnWidth);

    // A right-click on a title opens the menu for that column; past the last one, for none.
    auto* menu = new QMenu();
    menu->addAction(QStringLiteral("Action"));
    f.view.setHeaderMenu(menu);
    const QPoint onTitlePoint(columnWidth * 1 + 20, 14);
    QContextMenuEvent onTitle(QContextMenuEvent::Mouse, onTitlePoint,
                              header->viewport()->mapToGlobal(onTitlePoint));
    QApplication::sendEvent(header->viewport(), &onTitle);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(f.view.clickedColumn(), 1);
    QCOMPARE(f.view.clickedRow(), -1);
    menu->close();
    const QPoint pastTitlesPoint(600, 14);
    QContextMenuEvent pastTitles(QContextMenuEvent::Mouse, pastTitlesPoint,
                                 header->viewport()->mapToGlobal(pastTitlesPoint));
    QApplication::sendEvent(header->viewport(), &pastTitles);
    QCOMPARE(f.view.clickedColumn(), -1);
    menu->close();
}

void CsvTableViewTest::inlineEditorEndsByKeysAndFocus() {
    Fixture f(100);
    QVERIFY(f.exposed());
    QSignalSpy ended(&f.view, &CsvTableView::editingEnded);

    // Escape cancels; the raw text, line break included, was in the editor, all selected.
    QVERIFY(f.view.beginEditing(2, 1, QStringLiteral("deux\nlignes")));
    QLineEdit* editor = f.view.cellEditor();
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("deux\nlignes"));
    QCOMPARE(editor->selectedText(), editor->text());
    QTRY_VERIFY(editor->hasFocus());
    const QRect cell(columnWidth, 2 * CsvTableView::rowHeight, columnWidth,
                     CsvTableView::rowHeight);
    QVERIFY(cell.contains(editor->geometry()));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toLongLong(), 2);
    QCOMPARE(ended[0][1].toInt(), 1);
    QCOMPARE(ended[0][2].toString(), QStringLiteral("deux\nlignes"));
    QCOMPARE(ended[0][3].toBool(), true);
    QVERIFY(!f.view.cellEditor());
    QTRY_VERIFY(f.view.hasFocus());

    // Return keeps what was typed.
    QVERIFY(f.view.beginEditing(3, 2, QStringLiteral("avant")));
    QTest::keyClicks(f.view.cellEditor(), QStringLiteral("nouveau"));
    QTest::keyClick(f.view.cellEditor(), Qt::Key_Return);
    QCOMPARE(ended.size(), 2);
    QCOMPARE(ended[1][2].toString(), QStringLiteral("nouveau"));
    QCOMPARE(ended[1][3].toBool(), false);

    // Clicking elsewhere ends it too, kept.
    QVERIFY(f.view.beginEditing(4, 0, QStringLiteral("12")));
    QTRY_VERIFY(f.view.cellEditor()->hasFocus());
    QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.cellCentre(6, 3));
    QTRY_COMPARE(ended.size(), 3);
    QCOMPARE(ended[2][3].toBool(), false);

    // A row out of view cannot be edited; a reload cancels an edit.
    QVERIFY(!f.view.beginEditing(60, 0, QString()));
    QVERIFY(f.view.beginEditing(5, 0, QStringLiteral("5")));
    f.view.reloadData();
    QCOMPARE(ended.size(), 4);
    QCOMPARE(ended[3][3].toBool(), true);
    QVERIFY(!f.view.cellEditor());
}

void CsvTableViewTest::rowCountChangesKeepTheView() {
    Fixture f(100);
    QVERIFY(f.exposed());
    f.view.setVerticalOffset(50 * CsvTableView::rowHeight);
    f.view.selectRow(55);
    QVERIFY(f.view.beginEditing(56, 1, QStringLiteral("x")));
    QSignalSpy ended(&f.view, &CsvTableView::editingEnded);

    // Rows added below: same position, selection and edit; the bar takes the new length.
    f.source.setRowCount(1'000'000);
    f.view.noteNumberOfRowsChanged();
    QCOMPARE(f.view.rowCount(), 1'000'000);
    QCOMPARE(f.view.verticalOffset(), 50 * CsvTableView::rowHeight);
    QCOMPARE(f.view.selectedRow(), 55);
    QVERIFY(f.view.cellEditor());
    QCOMPARE(ended.size(), 0);
    QCOMPARE(f.view.maximumVerticalOffset(),
             1'000'000 * CsvTableView::rowHeight - f.view.viewport()->height());

    // Fewer rows than the view stood at: it moves up to the new end and drops what is gone.
    f.source.setRowCount(40);
    f.view.noteNumberOfRowsChanged();
    QCOMPARE(f.view.verticalOffset(), 40 * CsvTableView::rowHeight - f.view.viewport()->height());
    QCOMPARE(f.view.selectedRow(), -1);
    QCOMPARE(ended.size(), 1);
}

void CsvTableViewTest::paintsTintsOutlineAndLines_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void CsvTableViewTest::paintsTintsOutlineAndLines() {
    QFETCH(bool, dark);
    useLook(dark);
    Fixture f(12);
    QVERIFY(f.exposed());
    f.source.selected = CsvCellAddress{3, 1};
    f.source.matches = {{5, RowMatch::Match}, {6, RowMatch::Current}, {3, RowMatch::None}};
    f.view.setHoveredRow(8);
    const QImage image = renderAtScale2(&f.view);
    savePicture(image, dark ? QStringLiteral("table-dark") : QStringLiteral("table-light"));

    auto rowY = [](int row) { return 28.0 + row * CsvTableView::rowHeight + 4; };
    const QColor surface = TarnixTheme::surface();
    const QColor accent = TableColor::accent();
    const QColor hover = blend(surface, TableColor::hover());
    const QColor selection = blend(surface, TableColor::selection());
    QColor match = accent;
    match.setAlphaF(static_cast<float>(CsvRowView::matchAlpha));
    const QColor hairline = blend(surface, TableColor::hairline());

    QVERIFY(near(pixelAt(image, 600, rowY(2)), surface));
    QVERIFY(near(pixelAt(image, 600, rowY(3)), selection));
    QVERIFY(near(pixelAt(image, 600, rowY(5)), blend(surface, match)));
    QVERIFY(near(pixelAt(image, 600, rowY(8)), hover));
    // Rows past the last one are blank: no tint and no line.
    QVERIFY(near(pixelAt(image, 600, rowY(13)), surface));
    QVERIFY(near(pixelAt(image, 600, 28 + 13 * CsvTableView::rowHeight - 0.5), surface));
    // The hairline at the bottom of a plain row.
    QVERIFY(near(pixelAt(image, 600, 28 + 3 * CsvTableView::rowHeight - 0.5), hairline));
    // The selected cell's outline, in the second column of row 3.
    const int outlineLeft = static_cast<int>((columnWidth + 1.5) * 2);
    const int middle = (28 + 3 * CsvTableView::rowHeight + 13) * 2;
    QVERIFY2(near(image.pixelColor(outlineLeft, middle), accent, 6),
             qPrintable(describe(image.pixelColor(outlineLeft, middle))));
}

// Rows are kept as images between paints: a change of a row's texts, tint or outline must show at
// the next paint however the repaint was asked for, and a row scrolled away and back must show
// its own pixels.
void CsvTableViewTest::repaintsShowEveryChangeOfARow() {
    Fixture f(40);
    QVERIFY(f.exposed());
    const QColor surface = TarnixTheme::surface();
    auto rowY = [&f](int row) {
        return 28.0 + static_cast<qreal>(row * CsvTableView::rowHeight - f.view.verticalOffset()) +
               4;
    };
    // Device rows of a row's text band, and the second column's device columns.
    auto inkInSecondColumn = [&](const QImage& image, int row) {
        const int top = static_cast<int>(rowY(row)) * 2;
        return strongestIn(image, columnWidth * 2 + 4, columnWidth * 4 - 4, top, top + 36, surface);
    };
    QImage before = renderAtScale2(&f.view);
    QVERIFY(!near(inkInSecondColumn(before, 2), surface, 40));

    f.source.secondColumn.insert(2, QString());
    f.source.matches = {{4, RowMatch::Match}};
    f.source.selected = CsvCellAddress{6, 2};
    f.view.viewport()->update();
    QImage after = renderAtScale2(&f.view);
    QVERIFY(near(inkInSecondColumn(after, 2), surface, 40));
    QColor match = TableColor::accent();
    match.setAlphaF(static_cast<float>(CsvRowView::matchAlpha));
    QVERIFY(near(pixelAt(after, 600, rowY(4)), blend(surface, match)));
    QVERIFY(near(pixelAt(after, 600, rowY(6)), blend(surface, TableColor::selection())));

    // Scrolled by a page and back: the rows are those of their places.
    f.view.setVerticalOffset(20 * CsvTableView::rowHeight);
    QImage scrolled = renderAtScale2(&f.view);
    QVERIFY(near(pixelAt(scrolled, 600, rowY(24)), surface));
    f.view.setVerticalOffset(0);
    f.source.secondColumn.remove(2);
    QImage back = renderAtScale2(&f.view);
    QVERIFY(!near(inkInSecondColumn(back, 2), surface, 40));
    QVERIFY(near(pixelAt(back, 600, rowY(4)), blend(surface, match)));
}

void CsvTableViewTest::scrollBarKnobFollowsValueAndPointer_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The grid's bars paint themselves: the knob where the style's geometry puts it (so clicks and
// drags land on what is drawn), darker under the pointer, on the grid's surface.
void CsvTableViewTest::scrollBarKnobFollowsValueAndPointer() {
    QFETCH(bool, dark);
    useLook(dark);
    Fixture f(100'000);
    QVERIFY(f.exposed());
    QScrollBar* bar = f.view.verticalScrollBar();
    QVERIFY(dynamic_cast<GridScrollBar*>(bar));
    // The bar lies in a container of the view's: its place in the view's pixels.
    const QRect place(bar->mapTo(&f.view, QPoint(0, 0)), bar->size());
    const QColor surface = TarnixTheme::surface();
    const auto knobColor = [](qreal alpha) {
        return blend(TarnixTheme::surface(), TableColor::textTint(QApplication::palette(), alpha));
    };
    // Down the bar's middle, in the view's logical pixels: where the knob's colour is.
    const auto knobSpan = [&](const QImage& image) -> std::pair<int, int> {
        const int x = place.center().x() + 1;
        int first = -1;
        int last = -1;
        for (int y = place.top(); y <= place.bottom(); ++y) {
            if (near(pixelAt(image, x + 0.25, y + 0.5), knobColor(GridScrollBar::knobAlpha))) {
                if (first < 0) first = y;
                last = y;
            }
        }
        return {first, last};
    };

    bar->setValue(bar->maximum() / 2);
    QImage image = renderAtScale2(&f.view);
    savePicture(image, dark ? QStringLiteral("table-bar-dark") : QStringLiteral("table-bar-light"));
    const auto [first, last] = knobSpan(image);
    QVERIFY2(first > 0 && last > first, qPrintable(QStringLiteral("%1..%2").arg(first).arg(last)));
    const int middle = (first + last) / 2;
    const int barMiddle = place.center().y();
    QVERIFY2(std::abs(middle - barMiddle) <= 3, qPrintable(QString::number(middle)));
    // The track is the surface, with the hairline along the rows.
    QVERIFY(near(pixelAt(image, place.center().x() + 1, barMiddle - 60), surface));
    QVERIFY(near(pixelAt(image, place.left() + 0.25, barMiddle - 60),
                 blend(surface, TableColor::hairline())));

    // The pointer over the knob darkens it.
    const QPoint onKnob(bar->width() / 2, middle - place.top());
    // (From elsewhere on the bar first: a test before may have left the pointer there.)
    QTest::mouseMove(bar, onKnob + QPoint(0, 120));
    QTest::mouseMove(bar, onKnob);
    image = renderAtScale2(&f.view);
    QVERIFY2(near(pixelAt(image, place.center().x() + 1, middle + 0.5),
                  knobColor(GridScrollBar::knobHoverAlpha)),
             qPrintable(describe(pixelAt(image, place.center().x() + 1, middle + 0.5))));

    // Dragging what is drawn moves the rows.
    const int before = bar->value();
    const qint64 offsetBefore = f.view.verticalOffset();
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, onKnob);
    QTest::mouseMove(bar, onKnob + QPoint(0, 40));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, onKnob + QPoint(0, 40));
    QVERIFY(bar->value() > before);
    QVERIFY(f.view.verticalOffset() > offsetBefore);
}

// After a jump every row is new and none is kept: the rows must have the pixels of the same rows
// kept and copied by the next paint, and a paint of part of the view must leave every pixel
// outside that part as it was.
void CsvTableViewTest::jumpsPaintRowsWithoutKeepingThem() {
    Fixture f(1000);
    QVERIFY(f.exposed());
    f.source.selected = CsvCellAddress{502, 1};
    f.source.matches = {{503, RowMatch::Current}, {505, RowMatch::Match}};
    // A jump to a view whose first row is cut by its edge.
    f.view.setVerticalOffset(500 * qint64{CsvTableView::rowHeight} + 7);
    const QImage straight = renderAtScale2(&f.view);
    const qsizetype keptAfterJump = CsvTableViewTestAccess::keptRows(f.view);
    // The same view again: no longer a jump, its rows are kept as images and copied.
    const QImage copied = renderAtScale2(&f.view);
    QVERIFY(CsvTableViewTestAccess::keptRows(f.view) - keptAfterJump >= visibleRows - 1);
    const QRect rows(0, 28 * 2, f.view.viewport()->width() * 2, f.view.viewport()->height() * 2);
    QVERIFY(straight.copy(rows) == copied.copy(rows));
    // The selected row, painted straight, has its tint (its top lies 45 px into the rows).
    QVERIFY(near(pixelAt(straight, 300, 28 + 45 + CsvTableView::rowHeight / 2.0),
                 blend(TarnixTheme::surface(), TableColor::selection())));

    // Another jump, painting only rows 2 to 4 of the view whole and a piece of rows 8 and 9.
    f.view.setVerticalOffset(300 * qint64{CsvTableView::rowHeight});
    const int width = f.view.viewport()->width();
    const auto rowTop = [](int row) { return 28 + row * CsvTableView::rowHeight; };
    QRegion part(0, rowTop(2), width, 3 * CsvTableView::rowHeight);
    part += QRect(20, rowTop(8), 100, 2 * CsvTableView::rowHeight);
    QImage image(f.view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::magenta);
    // (At the part's own place: render puts the part's bounding box at the offset given.)
    f.view.render(&image, part.boundingRect().topLeft(), part);
    savePicture(image, QStringLiteral("table-jump-part"));
    const QColor magenta(Qt::magenta);
    const auto middleOf = [&](int row) { return rowTop(row) + CsvTableView::rowHeight / 2.0; };
    // Painted: the whole rows and the piece.
    QVERIFY(!near(pixelAt(image, 300, middleOf(3)), magenta));
    QVERIFY(!near(pixelAt(image, 60, middleOf(8)), magenta));
    QVERIFY(near(pixelAt(image, 300, middleOf(3)), TarnixTheme::surface()));
    // Untouched: the rows around them, beside the piece and the header.
    for (const QPointF& at :
         {QPointF(300, middleOf(1)), QPointF(300, middleOf(5)), QPointF(300, middleOf(8)),
          QPointF(10, middleOf(9)), QPointF(300, 10)}) {
        QVERIFY2(near(pixelAt(image, at.x(), at.y()), magenta),
                 qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }
}
// A jump's rows, painted partly into images and partly straight through the painter, must be the
// pixels the next paint copies from the rows it kept, in both 32-bit formats and at scales where
// rows start between device pixels (1.5 with a view cut 7 points into its first row).
void CsvTableViewTest::jumpsMatchKeptRowsAtEveryScale_data() {
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QImage::Format>("format");
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        QTest::addRow("%.1f, RGB32", scale) << scale << QImage::Format_RGB32;
        QTest::addRow("%.1f, ARGB32 premultiplied", scale)
            << scale << QImage::Format_ARGB32_Premultiplied;
    }
}

void CsvTableViewTest::jumpsMatchKeptRowsAtEveryScale() {
    QFETCH(qreal, scale);
    QFETCH(QImage::Format, format);
    Fixture f(1000);
    QVERIFY(f.exposed());
    f.source.selected = CsvCellAddress{502, 1};
    f.source.matches = {{503, RowMatch::Current}, {505, RowMatch::Match}};
    f.view.setVerticalOffset(500 * qint64{CsvTableView::rowHeight} + 7);
    const auto render = [&f, scale, format] {
        QImage image((QSizeF(f.view.size()) * scale).toSize(), format);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::magenta);
        f.view.render(&image);
        return image;
    };
    const QImage jump = render();
    const QImage kept = render();
    QVERIFY(jump == kept);
}

// A million columns: the widths given apply to the first ones, the rest take the default, and
// the far end scrolls and paints like the start.
void CsvTableViewTest::aMillionColumnsAreSetInOneStep() {
    constexpr int columns = 1'000'000;
    Fixture f(40);
    QVERIFY(f.exposed());
    CsvTableView::ColumnSet set;
    set.count = columns;
    for (int i = 0; i < columns; ++i) set.titles.append(QStringLiteral("t%1").arg(i));
    set.toolTips = {std::nullopt, QStringLiteral("note")};
    set.numeric = {true};
    set.widths = {120, 10, 5000};
    f.view.setColumns(std::move(set));
    CsvHeaderView* header = f.view.header();
    QCOMPARE(f.view.columnCount(), columns);
    QCOMPARE(header->count(), columns);
    QCOMPARE(header->sectionSize(0), 120);
    QCOMPARE(header->sectionSize(1), CsvHeaderView::minimumColumnWidth);
    QCOMPARE(header->sectionSize(2), CsvHeaderView::maximumColumnWidth);
    const int fallback = header->defaultSectionSize();
    QCOMPARE(header->sectionSize(columns - 1), fallback);
    const int total = 120 + CsvHeaderView::minimumColumnWidth + CsvHeaderView::maximumColumnWidth +
                      (columns - 3) * fallback;
    QCOMPARE(header->length(), total);
    QCOMPARE(header->sectionPosition(columns - 1), total - fallback);
    QCOMPARE(header->cell(0).numeric, true);
    QCOMPARE(header->cell(1).numeric, false);
    QCOMPARE(header->toolTip(1), std::optional<QString>(QStringLiteral("note")));
    QCOMPARE(header->toolTip(columns - 1), std::nullopt);
    QCOMPARE(header->cell(columns - 1).title, QStringLiteral("t999999"));

    f.view.scrollColumnToVisible(columns - 1);
    QCOMPARE(f.view.horizontalOffset(), total - f.view.viewport()->width());
    QCOMPARE(f.view.columnAt(f.view.viewport()->width() - 1), columns - 1);
    f.source.forget();
    const QImage image = renderAtScale2(&f.view);
    savePicture(image, QStringLiteral("table-million-columns-end"));
    QCOMPARE(f.source.askedRows.size(), visibleRows);
    // Only the cells in view are asked for.
    const int inView = f.view.viewport()->width() / fallback + 2;
    QVERIFY(f.source.askedCells <= visibleRows * inView);
    // Sorting a far column marks that title only.
    header->setSortIndicator(columns - 1, false, false);
    QCOMPARE(header->cell(columns - 1).sortAscending, std::optional<bool>(false));
    QCOMPARE(header->cell(columns - 2).sortAscending, std::nullopt);
}

TARNIX_QTEST_MAIN(CsvTableViewTest)
#include "csv_table_view_test.moc"
