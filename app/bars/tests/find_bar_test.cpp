// The find bar over a real store: the scope picker's titles, states and tool tips, typing and
// Return (including Return before the typing delay has run out), the buttons (dimmed ones still
// act), Escape from the field or a button, focus on show and on request, Tab through every
// control, and its look in both themes.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "bar_bottom_line.hpp"
#include "bar_text.hpp"
#include "bars_test_support.hpp"
#include "find_bar.hpp"
#include "find_scope_picker.hpp"
#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "table_tool_button.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// A find bar in a window of its own, over a store that has opened `path`.
struct FindBarHarness {
    explicit FindBarHarness(const QString& path) {
        if (!store.open(path)) qFatal("open failed");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Something else that can hold focus, so that focus can leave the bar.
        other = new QLineEdit(&window);
        layout->addWidget(other);
        bar = new FindBar(&store.store, &window);
        layout->addWidget(bar);
        window.resize(1000, 80);
    }
    void show() {
        window.show();
        if (!QTest::qWaitForWindowActive(&window)) qFatal("window not active");
    }
    // The store's changes reach the bar on the next turn of the event loop.
    // The store's changes reach the bar on the next turn of the event loop, and the bar's new
    // sizes its layout on the turn after.
    void sync() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    CsvDocumentStore& s() { return store.store; }

    StoreHarness store;
    QWidget window;
    QLineEdit* other = nullptr;
    FindBar* bar = nullptr;
};

}  // namespace

class FindBarTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void scopeWithoutSelectionOrColumn();
    void scopeTitles_data();
    void scopeTitles();
    void choosingScopes();
    void typingThenReturnStartsAtOnceThenSteps();
    void summaryInkFollowsTheResult();
    void dimmedButtonsStillAct();
    void filterButtonFiltersOnTheText();
    void escapeClosesFromFieldAndButtons();
    void focusOnShowAndOnRequest();
    void tabReachesEveryControl();
    void looks_data();
    void looks();

  private:
    QTemporaryDir dir_;
    QString people_;
    QString blankHeader_;
    QString large_;
};

void FindBarTest::initTestCase() {
    people_ = writePeopleCsv(dir_);
    blankHeader_ = writeFile(dir_, QStringLiteral("blank.csv"), "a,b,c,,e\n1,2,3,4,5\n");
}

void FindBarTest::scopeWithoutSelectionOrColumn() {
    FindBarHarness h(people_);
    FindScopeSegment* column = h.bar->scopePicker()->columnSegment();
    FindScopeSegment* all = h.bar->scopePicker()->allColumnsSegment();
    QCOMPARE(column->text(), QStringLiteral("Colonne"));
    QVERIFY(!column->isEnabled());
    QCOMPARE(column->toolTip(),
             QStringLiteral("Sélectionnez une cellule pour chercher dans sa colonne"));
    QCOMPARE(column->titleColor(), TarnixTheme::tertiary(column->palette()));
    QVERIFY(all->isSelected());
    QCOMPARE(all->text(), QStringLiteral("Toutes les colonnes"));
    QCOMPARE(all->titleColor(), TarnixTheme::text(all->palette()));
    QCOMPARE(h.bar->filterButton()->label(), QStringLiteral("Filtrer : choisissez une colonne"));
    QVERIFY(h.bar->filterButton()->isDimmed());

    // A click on the disabled segment does nothing.
    h.show();
    QTest::mouseClick(column, Qt::LeftButton);
    QCOMPARE(h.s().findColumn(), std::nullopt);
}

void FindBarTest::scopeTitles_data() {
    QTest::addColumn<bool>("blank");
    QTest::addColumn<qint64>("selectedColumn");
    QTest::addColumn<QString>("title");
    QTest::newRow("header") << false << qint64(2) << QStringLiteral("city");
    QTest::newRow("empty header") << true << qint64(3) << QStringLiteral("Colonne 4");
    QTest::newRow("past the headers") << true << qint64(7) << QStringLiteral("Colonne 8");
}

void FindBarTest::scopeTitles() {
    QFETCH(bool, blank);
    QFETCH(qint64, selectedColumn);
    QFETCH(QString, title);
    FindBarHarness h(blank ? blankHeader_ : people_);
    h.s().setSelectedCell(CsvCellAddress{0, selectedColumn});
    h.sync();
    FindScopeSegment* column = h.bar->scopePicker()->columnSegment();
    QCOMPARE(column->text(), title);
    QVERIFY(column->isEnabled());
    QVERIFY(!column->isSelected());
    QCOMPARE(column->titleColor(), TarnixTheme::secondary(column->palette()));
    QCOMPARE(column->toolTip(), QStringLiteral("Chercher dans la colonne ") + title);
    QCOMPARE(column->accessibleName(), title);
}

void FindBarTest::choosingScopes() {
    FindBarHarness h(people_);
    h.show();
    FindScopeSegment* all = h.bar->scopePicker()->allColumnsSegment();
    FindScopeSegment* column = h.bar->scopePicker()->columnSegment();
    h.s().setFindQuery(QStringLiteral("paris"));

    // All columns while it is already chosen: nothing starts.
    QTest::mouseClick(all, Qt::LeftButton);
    QVERIFY(!h.s().findActive());
    QVERIFY(!h.s().findStartPending());

    // The selected cell's column: the find runs there and the segment shows it chosen.
    h.s().setSelectedCell(CsvCellAddress{0, 2});
    h.sync();
    QTest::mouseClick(column, Qt::LeftButton);
    QCOMPARE(h.s().findColumn(), std::optional<qint64>(2));
    QVERIFY(h.s().findActive());
    QVERIFY(h.store.settle());
    QCOMPARE(h.s().findCount(), 4);
    h.sync();
    QVERIFY(column->isSelected());
    QVERIFY(!all->isSelected());
    QCOMPARE(h.bar->filterButton()->label(),
             QStringLiteral("Garder les lignes qui contiennent ce texte"));
    QVERIFY(!h.bar->filterButton()->isDimmed());

    // Back to all columns: the find starts again over every column.
    QTest::mouseClick(all, Qt::LeftButton);
    QCOMPARE(h.s().findColumn(), std::nullopt);
    QVERIFY(h.s().findRunning() || h.s().findActive());
    QVERIFY(h.store.settle());
    QCOMPARE(h.s().findCount(), 4);
}

void FindBarTest::typingThenReturnStartsAtOnceThenSteps() {
    FindBarHarness h(people_);
    h.show();
    QTest::keyClicks(h.bar->field(), QStringLiteral("lyon"));
    QCOMPARE(h.s().findQuery(), QStringLiteral("lyon"));
    QVERIFY(h.s().findStartPending());
    QVERIFY(!h.s().findActive());

    // Return before the delay: the find starts now instead of stepping.
    QTest::keyClick(h.bar->field(), Qt::Key_Return);
    QVERIFY(!h.s().findStartPending());
    QVERIFY(h.s().findActive());
    QVERIFY(h.store.settle());
    QCOMPARE(h.s().findCount(), 3);
    const std::optional<qint64> first = h.s().currentMatch();
    QVERIFY(first.has_value());

    // Return once the find runs: the next match.
    QTest::keyClick(h.bar->field(), Qt::Key_Return);
    QVERIFY(h.s().currentMatch() != first);
    h.sync();
    QCOMPARE(h.bar->summary()->text(), QStringLiteral("2 sur 3"));

    // The store emptied the query (the bar closing): the field follows.
    h.s().closeBar();
    QCOMPARE(h.bar->field()->text(), QString());
}

void FindBarTest::summaryInkFollowsTheResult() {
    FindBarHarness h(people_);
    h.s().setFindQuery(QStringLiteral("zzz"));
    h.s().startFind();
    QVERIFY(h.store.settle());
    h.sync();
    QCOMPARE(h.bar->summary()->text(), QStringLiteral("Aucun résultat"));
    QCOMPARE(h.bar->summary()->color(), TarnixTheme::tertiary(h.bar->palette()));
    QCOMPARE(h.bar->bottomLine()->progress(), std::nullopt);

    h.s().setFindQuery(QStringLiteral("paris"));
    h.s().startFind();
    QVERIFY(h.store.settle());
    h.sync();
    QCOMPARE(h.bar->summary()->text(), QStringLiteral("1 sur 4"));
    QCOMPARE(h.bar->summary()->color(), TarnixTheme::secondary(h.bar->palette()));
}

void FindBarTest::dimmedButtonsStillAct() {
    FindBarHarness h(people_);
    h.show();
    QVERIFY(h.bar->nextButton()->isDimmed());
    QVERIFY(h.bar->previousButton()->isDimmed());
    // Without a find, asking for a match opens the find bar and asks for its field's focus.
    for (TableToolButton* button : {h.bar->nextButton(), h.bar->previousButton()}) {
        h.s().setBarMode(SearchBarMode::Hidden);
        const qint64 token = h.s().focusToken();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(h.s().barMode(), SearchBarMode::Find);
        QCOMPARE(h.s().focusToken(), token + 1);
    }
}

void FindBarTest::filterButtonFiltersOnTheText() {
    FindBarHarness h(people_);
    h.show();
    h.s().setFindQuery(QStringLiteral("paris"));
    // Dimmed without a column: it explains instead of filtering.
    QTest::mouseClick(h.bar->filterButton(), Qt::LeftButton);
    QVERIFY(h.s().filterPredicates().isEmpty());
    QCOMPARE(h.s().statusText(),
             QStringLiteral("Choisissez une colonne pour filtrer sur « paris »"));

    h.s().setFindColumn(2);
    QTest::mouseClick(h.bar->filterButton(), Qt::LeftButton);
    QCOMPARE(h.s().filterPredicates().size(), 1);
    QCOMPARE(h.s().filterPredicates()[0].kind, FilterKind::contains(QStringLiteral("paris")));
}

void FindBarTest::escapeClosesFromFieldAndButtons() {
    FindBarHarness h(people_);
    h.show();
    for (QWidget* target :
         {static_cast<QWidget*>(h.bar->field()), static_cast<QWidget*>(h.bar->nextButton())}) {
        h.s().setBarMode(SearchBarMode::Find);
        h.s().setFindQuery(QStringLiteral("lyon"));
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(h.s().barMode(), SearchBarMode::Hidden);
        QCOMPARE(h.s().findQuery(), QString());
    }
}

void FindBarTest::focusOnShowAndOnRequest() {
    FindBarHarness h(people_);
    h.bar->hide();
    h.show();
    h.other->setFocus();
    h.bar->show();
    QTRY_VERIFY(h.bar->field()->hasFocus());

    // The store asks again (the find command while the bar is open): the field takes focus back.
    h.other->setFocus();
    QVERIFY(!h.bar->field()->hasFocus());
    h.s().step(true, true);
    QVERIFY(h.bar->field()->hasFocus());
}

void FindBarTest::tabReachesEveryControl() {
    FindBarHarness h(people_);
    h.s().setSelectedCell(CsvCellAddress{0, 1});
    h.sync();
    h.show();
    h.bar->field()->setFocus();
    QList<QWidget*> reached;
    for (int i = 0; i < 12; ++i) {
        reached.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QList<QWidget*> controls = {
        h.bar->field(),
        h.bar->scopePicker()->allColumnsSegment(),
        h.bar->scopePicker()->columnSegment(),
        h.bar->filterButton(),
        h.bar->previousButton(),
        h.bar->nextButton(),
        h.bar->closeButton(),
    };
    for (QWidget* control : controls) {
        QVERIFY2(reached.contains(control), qPrintable(control->accessibleName()));
    }
    // Left to right.
    for (qsizetype i = 1; i < controls.size(); ++i) {
        QCOMPARE(reached.indexOf(controls[i]), reached.indexOf(controls[i - 1]) + 1);
    }
    // Every button can be told apart by assistive tools.
    for (QWidget* control : controls) QVERIFY(!control->accessibleName().isEmpty());
}

void FindBarTest::looks_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void FindBarTest::looks() {
    QFETCH(bool, dark);
    useLook(dark);
    FindBarHarness h(people_);
    h.show();
    QTest::keyClicks(h.bar->field(), QStringLiteral("lyon"));
    QTest::keyClick(h.bar->field(), Qt::Key_Return);
    QVERIFY(h.store.settle());
    h.s().setSelectedCell(CsvCellAddress{0, 2});
    h.sync();
    h.bar->field()->setFocus();

    const QImage image = renderAtScale2(h.bar);
    savePicture(image, dark ? QStringLiteral("find-bar-dark") : QStringLiteral("find-bar-light"));
    const QPalette& palette = h.bar->palette();
    const QColor background = TarnixTheme::background(palette);

    QCOMPARE(h.bar->height(), 40);
    // The bar's background at its padding, the field's well inside its left part (between the
    // symbol and the text), its border on the well's top edge, and the bottom hairline.
    QVERIFY(near(pixelAt(image, 10, 20), background, 1));
    QVERIFY(near(pixelAt(image, 22 + 150, 7 + 2), TarnixTheme::surface(palette), 1));
    QVERIFY(near(pixelAt(image, 22 + 150, 7.2), TarnixTheme::divider(palette), 2));
    QVERIFY(near(pixelAt(image, 500, 39.5), TarnixTheme::divider(palette), 1));
    // The magnifying glass in the tertiary ink, left in the well.
    const QColor glass =
        strongestIn(image, QRectF(22 + 9, 10, 14, 20), TarnixTheme::surface(palette));
    QVERIFY2(near(glass, blend(TarnixTheme::surface(palette), TarnixTheme::tertiary(palette)), 10),
             qPrintable(describe(glass)));

    // The scope picker sits 10 points after the well, on the hover tint, 26 points high.
    FindScopePicker* picker = h.bar->scopePicker();
    QCOMPARE(picker->x(), 22 + 300 + 10);
    QCOMPARE(picker->height(), 26);
    QVERIFY(near(pixelAt(image, picker->x() + 1, 20),
                 blend(background, TarnixTheme::hover(palette)), 2));
    // The chosen segment is raised on the surface colour.
    const QRect chosen = picker->allColumnsSegment()->geometry().translated(picker->pos());
    QVERIFY(
        near(pixelAt(image, chosen.x() + 3, chosen.y() + 11), TarnixTheme::surface(palette), 2));

    // The four buttons end 22 points from the right edge, 2 points apart.
    QCOMPARE(h.bar->closeButton()->geometry().right() + 1, h.bar->width() - 22);
    QCOMPARE(h.bar->nextButton()->geometry().right() + 1 + 2, h.bar->closeButton()->x());
    QCOMPARE(h.bar->closeButton()->height(), 26);
}

TARNIX_QTEST_MAIN(FindBarTest)
#include "find_bar_test.moc"
