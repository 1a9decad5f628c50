// The go-to and filter bars over a real store: the line count (also while indexing), Return and
// Escape, focus; the chips, their removal and the clear button, the status texts, Tab through
// the chips; and both bars' look in the two themes.
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "bar_bottom_line.hpp"
#include "bar_text.hpp"
#include "bars_test_support.hpp"
#include "filter_bar.hpp"
#include "filter_chip.hpp"
#include "go_to_bar.hpp"
#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_text.hpp"
#include "table_tool_button.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// A bar of type Bar in a window of its own, over a store that has opened `path`.
template <typename Bar>
struct BarHarness {
    // Any open or indexing failure calls qFatal, which ends the whole test run rather than failing
    // one test. Passing false for waitForIndex leaves indexing running, so a test can watch the
    // bar while the index is still being built.
    explicit BarHarness(const QString& path, bool waitForIndex = true) {
        if (!store.open(path)) qFatal("open failed");
        if (waitForIndex && !store.settle()) qFatal("index did not finish");
        // The layout is parented to the window and owns no margins or spacing, so the two widgets
        // sit edge to edge and nothing pads the bar.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // A second focusable widget ahead of the bar, so a test can move focus away and check that
        // the bar takes it back.
        other = new QLineEdit(&window);
        layout->addWidget(other);
        bar = new Bar(&store.store, &window);
        layout->addWidget(bar);
        window.resize(900, 80);
    }
    void show() {
        window.show();
        // The focus and key tests depend on an active window, so failing to get one aborts the
        // run.
        if (!QTest::qWaitForWindowActive(&window)) qFatal("window not active");
    }
    // The store's changes reach the bar on the next turn of the event loop, and the bar's new
    // sizes its layout on the turn after.
    void sync() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A shortcut to the store inside the harness, which every test reads and drives.
    CsvDocumentStore& s() { return store.store; }

    // Members are destroyed in reverse order, so the window, and with it the bar that holds a
    // pointer to this store, goes away before the store does.
    StoreHarness store;
    QWidget window;
    QLineEdit* other = nullptr;
    Bar* bar = nullptr;
};

}  // namespace

class GoToAndFilterBarTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void goToCountsLines();
    void goToCountWhileIndexing();
    void goToReturnJumpsAndEscapeCloses();
    void goToFocusOnShowAndOnRequest();
    void chipsFollowTheFilters();
    void chipRemovesItsFilterAndClearRemovesAll();
    void filterStatusTexts();
    void filterWaitingForTheIndex();
    void tabMeetsChipsThenClear();
    void chipLook_data();
    void chipLook();
    void looks_data();
    void looks();

  private:
    // The temporary directory keeps both CSV files for the whole test case and removes them when
    // the test object is destroyed.
    QTemporaryDir dir_;
    QString people_;
    QString large_;
};

void GoToAndFilterBarTest::initTestCase() {
    // This file has 12 lines, as the "sur 12" and "Filtres effacés : 12 lignes" texts below show.
    people_ = writePeopleCsv(dir_);
    // Large enough that indexing outlasts the first moments after the open.
    large_ = writeNumberedCsv(dir_, QStringLiteral("large.csv"), 3'000'000);
}

void GoToAndFilterBarTest::goToCountsLines() {
    BarHarness<GoToBar> h(people_);
    // With the index finished, the count shows only the total, in the tertiary colour, and the
    // bottom line shows no progress.
    QCOMPARE(h.bar->count()->text(), QStringLiteral("sur 12"));
    QCOMPARE(h.bar->count()->color(), TarnixTheme::tertiary(h.bar->palette()));
    QCOMPARE(h.bar->closeButton()->label(), QStringLiteral("Fermer (Échap)"));
    QCOMPARE(h.bar->field()->placeholderText(), QStringLiteral("Aller à la ligne"));
    QCOMPARE(h.bar->field()->accessibleName(), QStringLiteral("Aller à la ligne"));
    QCOMPARE(h.bar->bottomLine()->progress(), std::nullopt);
}

void GoToAndFilterBarTest::goToCountWhileIndexing() {
    // Indexing is left running. The skip below turns a machine that indexes too fast into a
    // skipped test rather than a failure.
    BarHarness<GoToBar> h(large_, false);
    h.sync();
    if (!h.s().isIndexing()) QSKIP("the index finished before the bar could look");
    // The expected text is built from the row count the store reports at that moment, so it
    // matches whatever partial total the bar was shown.
    QCOMPARE(h.bar->count()->text(), QStringLiteral("sur ") + groupedInteger(h.s().rowCount()) +
                                         QStringLiteral(" et plus (indexation en cours)"));
    QVERIFY(h.store.settle());
    h.sync();
    // Once the store settles, the suffix is gone and the total is the full 3,000,000 rows written
    // in initTestCase.
    QCOMPARE(h.bar->count()->text(), QStringLiteral("sur ") + groupedInteger(3'000'000));
}

void GoToAndFilterBarTest::goToReturnJumpsAndEscapeCloses() {
    BarHarness<GoToBar> h(people_);
    h.show();
    h.s().showGoTo();
    QTest::keyClicks(h.bar->field(), QStringLiteral("7"));
    // What is typed in the field is mirrored into the store at once, before Return is pressed.
    QCOMPARE(h.s().goToText(), QStringLiteral("7"));
    QTest::keyClick(h.bar->field(), Qt::Key_Return);
    QCOMPARE(h.s().selectedCell(), std::optional(CsvCellAddress{6, 0}));
    QCOMPARE(h.s().barMode(), SearchBarMode::Hidden);

    // A text without a number keeps the bar open and says why.
    h.s().showGoTo();
    // Reopening the bar starts from an empty field, not from the previous "7".
    QCOMPARE(h.bar->field()->text(), QString());
    QTest::keyClicks(h.bar->field(), QStringLiteral("abc"));
    QTest::keyClick(h.bar->field(), Qt::Key_Return);
    QCOMPARE(h.s().statusText(), QStringLiteral("Numéro de ligne attendu"));
    QCOMPARE(h.s().barMode(), SearchBarMode::GoTo);

    // Escape is tried from the field and from the close button. The bar is reopened before each
    // try, because each press hides it.
    for (QWidget* target :
         {static_cast<QWidget*>(h.bar->field()), static_cast<QWidget*>(h.bar->closeButton())}) {
        h.s().showGoTo();
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(h.s().barMode(), SearchBarMode::Hidden);
    }
    h.s().showGoTo();
    QTest::mouseClick(h.bar->closeButton(), Qt::LeftButton);
    QCOMPARE(h.s().barMode(), SearchBarMode::Hidden);
}

void GoToAndFilterBarTest::goToFocusOnShowAndOnRequest() {
    BarHarness<GoToBar> h(people_);
    // The bar is hidden before the window shows, so the later show() is a real show event that
    // happens while another widget holds focus.
    h.bar->hide();
    h.show();
    h.other->setFocus();
    h.bar->show();
    // QTRY_VERIFY polls, because focus may arrive a turn of the event loop after the show. Calling
    // showGoTo on a visible bar is checked without waiting.
    QTRY_VERIFY(h.bar->field()->hasFocus());
    h.other->setFocus();
    h.s().showGoTo();
    QVERIFY(h.bar->field()->hasFocus());
    QTest::keyClick(h.bar->field(), Qt::Key_Tab);
    // No focusable widget lies between the field and the close button in Tab order.
    QCOMPARE(QApplication::focusWidget(), h.bar->closeButton());
}

void GoToAndFilterBarTest::chipsFollowTheFilters() {
    BarHarness<FilterBar> h(people_);
    // Two filters of different kinds on the same column give two separate chips.
    h.s().addFilter(2, FilterKind::oneOf({QStringLiteral("Paris")}));
    h.s().addFilter(2, FilterKind::notEmpty());
    h.sync();
    QCOMPARE(h.bar->chips().size(), 2);
    QCOMPARE(h.bar->chips()[0]->title(), QStringLiteral("city = Paris"));
    QCOMPARE(h.bar->chips()[1]->title(), QStringLiteral("city · non vide"));
    FilterChip* first = h.bar->chips()[0];

    // A merged value renames the chip in place; a removed filter takes only its own chip.
    h.s().addFilter(2, FilterKind::oneOf({QStringLiteral("Lyon")}));
    h.sync();
    QCOMPARE(h.bar->chips()[0], first);
    QCOMPARE(first->title(), QStringLiteral("city = Paris, Lyon"));
    // Index 1 is the notEmpty predicate. After it is removed, the Paris/Lyon chip is still the
    // same object at index 0.
    h.s().removeFilter(h.s().filterPredicates()[1].id);
    h.sync();
    QCOMPARE(h.bar->chips().size(), 1);
    QCOMPARE(h.bar->chips()[0], first);

    // A long title is shortened in the middle to fit 260 points.
    h.s().addFilter(1, FilterKind::contains(QString(80, QLatin1Char('x')) + QStringLiteral("fin")));
    h.sync();
    FilterChip* longChip = h.bar->chips()[1];
    // U+2026 is the ellipsis character. The title keeps its start and its end, so the elision is
    // in the middle.
    QVERIFY(longChip->shownTitle().contains(QChar(0x2026)));
    QVERIFY(longChip->shownTitle().startsWith(QStringLiteral("name ∋ xx")));
    QVERIFY(longChip->shownTitle().endsWith(QStringLiteral("fin")));
    // The total is 293 points: 260 for the title, then the 14-point remove button with 5 points
    // after it (chipLook checks both), plus 9 and 5 more.
    QCOMPARE(longChip->sizeHint().width(), 9 + 260 + 5 + 14 + 5);
}

void GoToAndFilterBarTest::chipRemovesItsFilterAndClearRemovesAll() {
    BarHarness<FilterBar> h(people_);
    h.show();
    h.s().addFilter(2, FilterKind::oneOf({QStringLiteral("Paris")}));
    h.s().addFilter(3, FilterKind::notEmpty());
    h.sync();
    QAbstractButton* remove = h.bar->chips()[0]->removeButton();
    QCOMPARE(remove->toolTip(), QStringLiteral("Retirer ce filtre"));
    QTest::mouseClick(remove, Qt::LeftButton);
    // The click removes the predicate at once, without waiting for the event loop. Only the column
    // 3 filter is left.
    QCOMPARE(h.s().filterPredicates().size(), 1);
    QCOMPARE(h.s().filterPredicates()[0].column, 3);
    // The store settles after the removal before the clear button is used.
    QVERIFY(h.store.settle());

    QCOMPARE(h.bar->clearButton()->toolTip(), QStringLiteral("Retirer tous les filtres"));
    QCOMPARE(h.bar->clearButton()->text(), QStringLiteral("Tout effacer"));
    QTest::mouseClick(h.bar->clearButton(), Qt::LeftButton);
    QVERIFY(h.s().filterPredicates().isEmpty());
    // The status after clearing reports all 12 lines right away. The chips only disappear after
    // sync, because chip updates reach the bar through the event loop.
    QCOMPARE(h.s().statusText(), QStringLiteral("Filtres effacés : 12 lignes"));
    h.sync();
    QVERIFY(h.bar->chips().isEmpty());
}

void GoToAndFilterBarTest::filterStatusTexts() {
    BarHarness<FilterBar> h(people_);
    // With no filter, the status is empty.
    QCOMPARE(h.bar->status()->text(), QString());
    h.s().addFilter(2, FilterKind::oneOf({QStringLiteral("Lyon")}));
    QVERIFY(h.store.settle());
    h.sync();
    // Three of the twelve rows have Lyon in column 2.
    QCOMPARE(h.bar->status()->text(), QStringLiteral("3 sur 12"));
    QCOMPARE(h.bar->status()->color(), TarnixTheme::secondary(h.bar->palette()));
    QCOMPARE(h.bar->bottomLine()->progress(), std::nullopt);
    QCOMPARE(h.bar->bottomLine()->height(), 1);
    // The resting bottom line is 1 point thick at y 39, so it ends at 40.
    QCOMPARE(h.bar->bottomLine()->y(), 39);
}

void GoToAndFilterBarTest::filterWaitingForTheIndex() {
    BarHarness<FilterBar> h(large_, false);
    // The filter is added while the large file is still indexing. It can only be queued behind the
    // index if indexing is still going when sync returns.
    h.s().addFilter(1, FilterKind::oneOf({QStringLiteral("7")}));
    h.sync();
    // A filter that is both running and queued is one waiting for the index. Anything else means
    // the timing was missed, and the test is skipped.
    if (!(h.s().filterRunning() && h.s().filterQueued())) {
        QSKIP("the index finished before the filter had to wait");
    }
    QCOMPARE(h.bar->status()->text(), QStringLiteral("En attente de l'index…"));
    QCOMPARE(h.bar->bottomLine()->progress(), std::nullopt);
    QCOMPARE(h.bar->bottomLine()->height(), 1);
    // Once it runs, the bottom line follows it; at the end the count shows.
    QVERIFY(h.store.waitUntil([&] {
        h.sync();
        return !h.s().filterQueued() || !h.s().filterRunning();
    }));
    // If the filter already finished, this block is skipped. Otherwise the status shows "Filtre… "
    // and the bottom line grows to 2 points to show progress.
    if (h.s().filterRunning()) {
        h.sync();
        QVERIFY(h.bar->status()->text().startsWith(QStringLiteral("Filtre… ")));
        QVERIFY(h.bar->bottomLine()->progress().has_value());
        QCOMPARE(h.bar->bottomLine()->height(), 2);
    }
    QVERIFY(h.store.settle());
    h.sync();
    // Only the total is checked, because the number of matching rows is not fixed by the test.
    QVERIFY(h.bar->status()->text().endsWith(QStringLiteral(" sur ") + groupedInteger(3'000'000)));
}

void GoToAndFilterBarTest::tabMeetsChipsThenClear() {
    BarHarness<FilterBar> h(people_);
    h.show();
    h.s().addFilter(2, FilterKind::oneOf({QStringLiteral("Paris")}));
    h.s().addFilter(3, FilterKind::notEmpty());
    // Three filters on three columns give three chips, in the order they were added.
    h.s().addFilter(1, FilterKind::empty());
    h.sync();
    // Tab from the first chip's remove button goes through each chip's remove button in order, and
    // then to the clear button.
    h.bar->chips()[0]->removeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.bar->chips()[1]->removeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.bar->chips()[2]->removeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.bar->clearButton());
    // Space on a focused chip button removes that chip's filter.
    h.bar->chips()[1]->removeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(h.s().filterPredicates().size(), 2);
    // Removing chip 1 (column 3) leaves column 2 then column 1, so index 1 is now column 1.
    QCOMPARE(h.s().filterPredicates()[1].column, 1);
}

void GoToAndFilterBarTest::chipLook_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("hovered");
    QTest::newRow("light") << false << false;
    QTest::newRow("light hovered") << false << true;
    QTest::newRow("dark") << true << false;
    QTest::newRow("dark hovered") << true << true;
}

void GoToAndFilterBarTest::chipLook() {
    QFETCH(bool, dark);
    QFETCH(bool, hovered);
    // The look is set before the host and the chip are built, so they take that theme's palette.
    useLook(dark);
    QWidget host;
    host.setAutoFillBackground(true);
    host.resize(200, 40);
    auto* chip = new FilterChip(QStringLiteral("city = Paris"), nullptr, &host);
    chip->move(10, 9);
    host.show();
    hover(chip, hovered);
    // The image is rendered at twice the scale. pixelAt takes point coordinates, so 9.2 lands on
    // the chip's top edge at y 9.
    const QImage image = renderAtScale2(&host);
    savePicture(image, QStringLiteral("chip-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    const QColor background = TarnixTheme::background(host.palette());
    // The chip is 22 points high, placed at y 9.
    QCOMPARE(chip->height(), 22);

    QColor fill = TarnixTheme::accent();
    // The fill is the accent at alpha 0.16 when hovered and 0.1 otherwise. The border is the
    // accent at alpha 0.35 in both cases.
    fill.setAlphaF(hovered ? 0.16f : 0.1f);
    QColor border = TarnixTheme::accent();
    border.setAlphaF(0.35f);
    // Fill just inside the straight top edge, below the border; the border on that edge.
    const QColor inside = blend(background, fill);
    // The sample is 30 points in from the chip's left and 3 below its top: past the rounded corner
    // and below the border.
    QVERIFY2(near(pixelAt(image, 10 + 30, 9 + 3), inside, 2),
             qPrintable(describe(pixelAt(image, 10 + 30, 9 + 3))));
    // The edge sample gets a wider tolerance, 6, because the border line is antialiased.
    QVERIFY(near(pixelAt(image, 10 + 30, 9.2), blend(inside, border), 6));
    // The cross: text ink while hovered, tertiary otherwise (drawn over the chip's fill).
    const QRect cross = chip->removeButton()->geometry().translated(chip->pos());
    QCOMPARE(cross.size(), QSize(14, 14));
    // The cross's right edge sits 5 points inside the chip's right edge.
    QCOMPARE(cross.right() + 1 + 5, chip->geometry().right() + 1);
    // Ink is measured as the strongest departure from the fill, so the fill itself does not count
    // as ink.
    const QColor ink = strongestIn(image, QRectF(cross), inside);
    const QColor wanted = blend(inside, hovered ? TarnixTheme::text(host.palette())
                                                : TarnixTheme::tertiary(host.palette()));
    QVERIFY2(near(ink, wanted, 12), qPrintable(describe(ink) + " vs " + describe(wanted)));
}

void GoToAndFilterBarTest::looks_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void GoToAndFilterBarTest::looks() {
    QFETCH(bool, dark);
    useLook(dark);
    const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");

    // "12" is typed so the saved picture shows a field with text in it.
    BarHarness<GoToBar> goTo(people_);
    goTo.show();
    QTest::keyClicks(goTo.bar->field(), QStringLiteral("12"));
    const QImage goToImage = renderAtScale2(goTo.bar);
    savePicture(goToImage, QStringLiteral("go-to-bar-") + look);
    const QPalette& palette = goTo.bar->palette();
    // A point inside the field, 100 points in from the bar's 22-point margin, has the surface
    // colour.
    QVERIFY(near(pixelAt(goToImage, 22 + 100, 7 + 2), TarnixTheme::surface(palette), 1));
    // The count starts at 222: the 22-point margin, plus 190, plus 10.
    QCOMPARE(goTo.bar->count()->x(), 22 + 190 + 10);
    // The close button ends 22 points before the bar's right edge, matching the left margin.
    QCOMPARE(goTo.bar->closeButton()->geometry().right() + 1, goTo.bar->width() - 22);
    // The divider is read at the middle of the last point row.
    QVERIFY(near(pixelAt(goToImage, 400, 39.5), TarnixTheme::divider(palette), 1));

    BarHarness<FilterBar> filter(people_);
    filter.show();
    filter.s().addFilter(2, FilterKind::oneOf({QStringLiteral("Paris"), QStringLiteral("Lyon")}));
    filter.s().addFilter(1, FilterKind::notEmpty());
    QVERIFY(filter.store.settle());
    filter.sync();
    const QImage filterImage = renderAtScale2(filter.bar);
    savePicture(filterImage, QStringLiteral("filter-bar-") + look);
    // The leading symbol in the accent; the first chip 8 points after it.
    const QColor background = TarnixTheme::background(palette);
    // The symbol box starts at the 22-point margin and is 14 points wide. It must hold ink before
    // its strongest colour can be compared with the accent.
    QVERIFY(hasInk(filterImage, QRectF(22, 12, 14, 16), background));
    const QColor symbol = strongestIn(filterImage, QRectF(22, 12, 14, 16), background);
    QVERIFY2(near(symbol, TarnixTheme::accent(), 12), qPrintable(describe(symbol)));
    const QPoint firstChip = filter.bar->chips()[0]->mapTo(filter.bar, QPoint(0, 0));
    // The first chip starts at 44: the margin, the 14-point symbol, and 8 points more. Its y of 9
    // matches the chip offset used in chipLook.
    QCOMPARE(firstChip.x(), 22 + 14 + 8);
    QCOMPARE(firstChip.y(), 9);
    QCOMPARE(filter.bar->clearButton()->geometry().right() + 1, filter.bar->width() - 22);
    // The hairline under everything.
    QVERIFY(near(pixelAt(filterImage, 300, 39.5), TarnixTheme::divider(palette), 1));
}

TARNIX_QTEST_MAIN(GoToAndFilterBarTest)
#include "go_to_and_filter_bar_test.moc"
