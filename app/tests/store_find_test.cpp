// Find and go-to: debounce, where a search starts, stepping with wrap-around, ranks and
// summaries in file and shown order, highlighting, the bars, and jumping to a line.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_test_access.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// 4000 rows "id,text"; the text is "aiguille" on rows 5, 1500 and 3000, "foin" elsewhere.
QByteArray haystack() {
    QByteArray content = "id,text\n";
    for (int row = 0; row < 4000; ++row) {
        // The header takes the first line, so these loop rows are data rows 5, 1500 and 3000, the
        // row numbers the find tests expect.
        const bool needle = row == 5 || row == 1500 || row == 3000;
        content += QByteArray::number(row) + (needle ? ",aiguille\n" : ",foin\n");
    }
    return content;
}

}  // namespace

class StoreFindTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void typingStartsOneDebouncedFind();
    void newlinesAreTrimmedButSpacesSearched();
    void searchStartsAtTheTopVisibleRowAndWraps();
    void stepsAndRanksInFileOrder();
    void noMatchSaysSo();
    void stepWithoutASearchOpensTheFindBar();
    void findColumnRestrictsAndSelects();
    void ranksFollowTheSortedOrder();
    void filteredViewCountsShownMatches();
    void closeBarPutsTheCursorOnTheSelection();
    void goTo_data();
    void goTo();
    void goToPastTheEndSelectsTheLastLine();
    void goToALineHiddenByTheFilter();
    void showGoToOpensTheGoToBar();

  private:
    QTemporaryDir dir_;
    QString people_;
    QString haystack_;
    QString lines_;
};

void StoreFindTest::initTestCase() {
    people_ = writePeopleCsv(dir_);
    haystack_ = writeFile(dir_, QStringLiteral("haystack.csv"), haystack());
    lines_ = writeNumberedCsv(dir_, QStringLiteral("lines.csv"), 20'000);
}

// Each keystroke leaves a start pending without starting a find. After the debounce, exactly one
// find runs, logged with the last text "par", which matches 4 lines.
void StoreFindTest::typingStartsOneDebouncedFind() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    for (const QString& typed :
         {QStringLiteral("p"), QStringLiteral("pa"), QStringLiteral("par")}) {
        h.store.setFindQuery(typed);
        h.store.findQueryChanged();
        QVERIFY(h.store.findStartPending());
        QVERIFY(!h.store.findActive());
    }
    QVERIFY(h.waitUntil([&] { return h.store.findActive(); }));
    QVERIFY(h.settle());
    const QStringList finds = h.logsStartingWith(QStringLiteral("[tables] recherche "));
    QCOMPARE(finds.size(), 1);
    QVERIFY(finds.first().startsWith(
        QStringLiteral("[tables] recherche « par » colonne toutes : 4 lignes en ")));
    QCOMPARE(h.store.findCount(), 4);

    // The same text again starts nothing.
    h.store.setFindQuery(QStringLiteral("par"));
    h.store.findQueryChanged();
    QVERIFY(!h.store.findStartPending());
}

// "\n \n" loses its newlines and leaves " ", which matches only "a b", data row 1. "\n" alone
// becomes empty, so the find ends with no count and no current match.
void StoreFindTest::newlinesAreTrimmedButSpacesSearched() {
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("spaces.csv"), "t\nab\na b\nc\n")));
    h.store.setFindQuery(QStringLiteral("\n \n"));
    h.store.startFind();
    QVERIFY(h.store.findActive());
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 1);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(1));

    h.store.setFindQuery(QStringLiteral("\n"));
    h.store.startFind();
    QVERIFY(!h.store.findActive());
    QCOMPARE(h.store.findCount(), 0);
    QVERIFY(!h.store.currentMatch());
}

// With the top visible row at 1000, the first match at or after it is 1500, and the grid is asked
// to scroll there. Stepping forward from 3000 wraps to 5 and announces it. Stepping back from 5
// wraps to 3000.
void StoreFindTest::searchStartsAtTheTopVisibleRowAndWraps() {
    StoreHarness h;
    QVERIFY(h.open(haystack_));
    h.store.setTopVisibleRow([] { return qint64(1000); });
    h.store.setFindQuery(QStringLiteral("aiguille"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 3);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(1500));
    QCOMPARE(h.store.scrollRequest()->row, 1500);

    h.store.step(true, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(3000));
    const QString before = h.store.statusText();
    h.store.step(true, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(5));
    QCOMPARE(h.store.statusText(), QStringLiteral("Recherche reprise au début"));
    QVERIFY(before != h.store.statusText());

    h.store.step(false, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(3000));
    QCOMPARE(h.store.statusText(), QStringLiteral("Recherche reprise à la fin"));

    // Wraps found by the find bar's own keys are not announced.
    h.store.setStatsInline(false);
    h.store.step(true, false);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(5));
    QCOMPARE(h.store.statusText(), QStringLiteral("Recherche reprise à la fin"));
}

// With the view at the top, the first match is row 1 with rank 1 of 3, and the status gives
// seconds with one decimal. Each step raises the scroll token by one. The request's column stays
// unset because the find covers every column. rowMatch marks the current row, the other matches
// and the rest.
void StoreFindTest::stepsAndRanksInFileOrder() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.setFindQuery(QStringLiteral("Lyon"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 3);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(1));
    QCOMPARE(h.store.currentRank(), std::optional<qint64>(1));
    QCOMPARE(h.store.findSummary(), QStringLiteral("1 sur 3"));
    QVERIFY(QRegularExpression(QStringLiteral("^3 lignes trouvées en \\d+\\.\\d s$"))
                .match(h.store.statusText())
                .hasMatch());
    const qint64 token = h.store.scrollRequest()->token;
    h.store.step(true, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(5));
    QCOMPARE(h.store.findSummary(), QStringLiteral("2 sur 3"));
    QCOMPARE(h.store.scrollRequest(),
             std::optional<GridScrollRequest>(GridScrollRequest{5, std::nullopt, token + 1}));
    QCOMPARE(h.store.rowMatch(5), RowMatch::Current);
    QCOMPARE(h.store.rowMatch(1), RowMatch::Match);
    QCOMPARE(h.store.rowMatch(0), RowMatch::None);

    h.store.setFindQuery(QStringLiteral("Marseille"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.findSummary(), QStringLiteral("1 sur 1"));
    // A single match uses the singular "ligne trouvée".
    QVERIFY(h.store.statusText().startsWith(QStringLiteral("1 ligne trouvée en ")));
}

// With no match, the status quotes the query, the summary says so, nothing is highlighted and
// stepping selects nothing. The log still records 0 lines.
void StoreFindTest::noMatchSaysSo() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.setFindQuery(QStringLiteral("zzz"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.statusText(), QStringLiteral("Aucun résultat pour « zzz »"));
    QCOMPARE(h.store.findSummary(), QStringLiteral("Aucun résultat"));
    QCOMPARE(h.store.rowMatch(0), RowMatch::None);
    h.store.step(true, true);
    QVERIFY(!h.store.currentMatch());
    QVERIFY(h.logLines.last().startsWith(
        QStringLiteral("[tables] recherche « zzz » colonne toutes : 0 lignes en ")));
}

// Without a document, step does nothing. With one and no find, it opens the find bar and raises
// focusToken to 1.
void StoreFindTest::stepWithoutASearchOpensTheFindBar() {
    StoreHarness h;
    h.store.step(true, true);
    QCOMPARE(h.store.barMode(), SearchBarMode::Hidden);
    QVERIFY(h.open(people_));
    h.store.step(true, true);
    QCOMPARE(h.store.barMode(), SearchBarMode::Find);
    QCOMPARE(h.store.focusToken(), 1);
}

// Changing the find column restarts the find at once. The count drops from every column to column
// 2 only, the selection moves to row 0 in column 2, and the scroll request carries that column.
// Setting the same column again leaves findRevision unchanged.
void StoreFindTest::findColumnRestrictsAndSelects() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.setFindQuery(QStringLiteral("a"));
    h.store.startFind();
    QVERIFY(h.settle());
    const qint64 everywhere = h.store.findCount();
    h.store.setFindColumn(2);
    QVERIFY(h.store.findActive());
    QVERIFY(h.settle());
    QVERIFY(h.store.findCount() < everywhere);
    QCOMPARE(h.store.findCount(), 6);  // Paris ×4, Marseille, Nantes
    QCOMPARE(h.store.selectedCell(), std::optional<CsvCellAddress>(CsvCellAddress{0, 2}));
    QCOMPARE(h.store.scrollRequest()->column, std::optional<qint64>(2));
    QVERIFY(h.logLines.last().contains(QStringLiteral(" colonne 2 : 6 lignes en ")));
    // The same column again changes nothing.
    const qint64 revision = h.store.findRevision();
    h.store.setFindColumn(2);
    QCOMPARE(h.store.findRevision(), revision);
}

// Under a descending score sort, ranks follow shown order. rowMatch takes shown positions: 2 is
// current, 4 is another match, 3 is none. After one step the current match reads 0 while the
// cursor sits at shown position 4, Alice's place. Two steps back go to rank 1 and then wrap to
// rank 4, the last shown match.
void StoreFindTest::ranksFollowTheSortedOrder() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.applySort(CsvSort{3, false});  // score descending: Emma 15, Karim 13, Élodie 12, …
    QVERIFY(h.settle());
    h.store.setFindQuery(QStringLiteral("paris"));
    h.store.startFind();
    QVERIFY(h.settle());
    // Paris rows by descending score: Élodie 12 (position 2), Alice 10 (4), Inès 4 (9),
    // François 1 (11).
    QCOMPARE(h.store.findCount(), 4);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(2));
    QCOMPARE(h.store.currentRank(), std::optional<qint64>(1));
    QCOMPARE(h.store.findSummary(), QStringLiteral("1 sur 4"));
    QCOMPARE(h.store.rowMatch(2), RowMatch::Current);
    QCOMPARE(h.store.rowMatch(4), RowMatch::Match);
    QCOMPARE(h.store.rowMatch(3), RowMatch::None);
    h.store.step(true, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(0));
    QCOMPARE(StoreTestAccess(h.store).cursorPosition(), std::optional<qint64>(4));
    QCOMPARE(h.store.findSummary(), QStringLiteral("2 sur 4"));
    h.store.step(false, true);
    h.store.step(false, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(6));
    QCOMPARE(h.store.statusText(), QStringLiteral("Recherche reprise à la fin"));
    QCOMPARE(h.store.findSummary(), QStringLiteral("4 sur 4"));
}

// Keeping scores 10, 12, 7 and 9 leaves 4 shown rows, and only the 2 shown Paris rows are counted.
// After the step the cursor is at shown position 2.
void StoreFindTest::filteredViewCountsShownMatches() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(3, FilterKind::oneOf({"10", "12", "7", "9"}));  // Alice, Bob, Élodie, Gaëlle
    QVERIFY(h.settle());
    QCOMPARE(h.store.shownRowCount(), 4);
    h.store.setFindQuery(QStringLiteral("paris"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 2);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(0));
    QCOMPARE(h.store.findSummary(), QStringLiteral("1 sur 2"));
    h.store.step(true, true);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(2));
    QCOMPARE(StoreTestAccess(h.store).cursorPosition(), std::optional<qint64>(2));

    // A filter that shows none of the first matches: the first shown one is selected at the end.
    h.store.clearFilters();
    h.store.addFilter(1, FilterKind::contains(QStringLiteral("Inès")));
    QVERIFY(h.settle());
    // closeBar resets the find, so the next find starts from scratch under the Inès filter and
    // finds its one shown match, 9.
    h.store.closeBar();
    h.store.setFindQuery(QStringLiteral("paris"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 1);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(9));
    QCOMPARE(h.store.findSummary(), QStringLiteral("1 sur 1"));
}

// closeBar hides the bar, empties the query and ends the find. The selected row, 2000, becomes
// both the find cursor and the cursor position, so the next "aiguille" find goes to 3000 rather
// than 5. With no selection, closeBar clears both.
void StoreFindTest::closeBarPutsTheCursorOnTheSelection() {
    StoreHarness h;
    QVERIFY(h.open(haystack_));
    h.store.setBarMode(SearchBarMode::Find);
    h.store.setFindQuery(QStringLiteral("aiguille"));
    h.store.startFind();
    QVERIFY(h.settle());
    h.store.setSelectedCell(CsvCellAddress{2000, 1});
    h.store.closeBar();
    QCOMPARE(h.store.barMode(), SearchBarMode::Hidden);
    QCOMPARE(h.store.findQuery(), QString());
    QVERIFY(!h.store.findActive());
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(2000));
    QCOMPARE(StoreTestAccess(h.store).cursorPosition(), std::optional<qint64>(2000));

    h.store.setFindQuery(QStringLiteral("aiguille"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(3000));

    h.store.setSelectedCell(std::nullopt);
    h.store.closeBar();
    QVERIFY(!StoreTestAccess(h.store).findCursor());
    QVERIFY(!StoreTestAccess(h.store).cursorPosition());
}

// Each case gives the typed text, the expected status and the zero-based row, or -1 when the text
// is refused. "12 345" keeps its digits, 12345, and selects row 12344. The status groups digits
// with the French locale's separator. "l. 7!" keeps 7, which is row 6.
void StoreFindTest::goTo_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("row");
    const QString sep = QLocale(QLocale::French, QLocale::France).groupSeparator();
    const QString refused = QStringLiteral("Numéro de ligne attendu");
    QTest::newRow("digits split by a space")
        << QStringLiteral("12 345") << QStringLiteral("Ligne 12") + sep + "345" << qint64(12344);
    QTest::newRow("letters dropped")
        << QStringLiteral("l. 7!") << QStringLiteral("Ligne 7") << qint64(6);
    QTest::newRow("first line") << QStringLiteral("1") << QStringLiteral("Ligne 1") << qint64(0);
    // Zero, no digits, empty text, digits from another script, a superscript and a 20-digit number
    // beyond qint64 are all refused.
    QTest::newRow("zero") << QStringLiteral("0") << refused << qint64(-1);
    QTest::newRow("no digits") << QStringLiteral("abc") << refused << qint64(-1);
    QTest::newRow("empty") << QString() << refused << qint64(-1);
    QTest::newRow("other numerals") << QStringLiteral("١٢") << refused << qint64(-1);
    QTest::newRow("superscript") << QStringLiteral("1²") << refused << qint64(-1);
    QTest::newRow("overflow") << QStringLiteral("99999999999999999999") << refused << qint64(-1);
}

// On success the bar closes and column 0 of the row is selected. The scroll request has token 1,
// the first scroll in this store. The find cursor moves to the row. On refusal the GoTo bar stays
// open and nothing is selected.
void StoreFindTest::goTo() {
    QFETCH(QString, typed);
    QFETCH(QString, status);
    QFETCH(qint64, row);
    StoreHarness h;
    QVERIFY(h.open(lines_));
    QVERIFY(h.settle());
    h.store.showGoTo();
    h.store.setGoToText(typed);
    h.store.submitGoTo();
    QCOMPARE(h.store.statusText(), status);
    if (row < 0) {
        QCOMPARE(h.store.barMode(), SearchBarMode::GoTo);
        QVERIFY(!h.store.selectedCell());
        return;
    }
    QCOMPARE(h.store.barMode(), SearchBarMode::Hidden);
    QCOMPARE(h.store.selectedCell(), std::optional<CsvCellAddress>(CsvCellAddress{row, 0}));
    QCOMPARE(h.store.scrollRequest(),
             std::optional<GridScrollRequest>(GridScrollRequest{row, std::nullopt, 1}));
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(row));
}

// "5 000 000" exceeds the 3 data lines, so the last line, row 2, is selected. The status names the
// line count, and the selected column 1 is kept.
void StoreFindTest::goToPastTheEndSelectsTheLastLine() {
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("three.csv"), "a,b\n1,x\n2,y\n3,z\n")));
    h.store.setSelectedCell(CsvCellAddress{0, 1});
    h.store.setFindQuery(QStringLiteral("y"));
    h.store.startFind();
    QVERIFY(h.settle());
    h.store.showGoTo();
    h.store.setGoToText(QStringLiteral("5 000 000"));
    h.store.submitGoTo();
    // The find is still active, so its bar comes back.
    QCOMPARE(h.store.barMode(), SearchBarMode::Find);
    QCOMPARE(h.store.selectedCell(), std::optional<CsvCellAddress>(CsvCellAddress{2, 1}));
    QCOMPARE(h.store.statusText(), QStringLiteral("Le fichier compte 3 lignes : dernière ligne"));
}

void StoreFindTest::goToALineHiddenByTheFilter() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(2, FilterKind::oneOf({QStringLiteral("Lyon")}));
    QVERIFY(h.settle());
    h.store.setSelectedCell(CsvCellAddress{1, 1});
    h.store.setGoToText(QStringLiteral("1"));
    h.store.submitGoTo();
    QCOMPARE(h.store.statusText(), QStringLiteral("Ligne 1 : masquée par le filtre"));
    QCOMPARE(h.store.selectedCell(), std::optional<CsvCellAddress>(CsvCellAddress{1, 1}));
    // Line 6 (Emma, Lyon) is the second shown row.
    h.store.setGoToText(QStringLiteral("6"));
    h.store.submitGoTo();
    QCOMPARE(h.store.statusText(), QStringLiteral("Ligne 6"));
    QCOMPARE(h.store.selectedCell(), std::optional<CsvCellAddress>(CsvCellAddress{1, 1}));
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(5));
}

// Without a document, showGoTo does nothing. With one, it opens the GoTo bar, clears any earlier
// go-to text and raises focusToken to 1.
void StoreFindTest::showGoToOpensTheGoToBar() {
    StoreHarness h;
    h.store.showGoTo();
    QCOMPARE(h.store.barMode(), SearchBarMode::Hidden);
    QVERIFY(h.open(people_));
    h.store.setGoToText(QStringLiteral("42"));
    h.store.showGoTo();
    QCOMPARE(h.store.barMode(), SearchBarMode::GoTo);
    QCOMPARE(h.store.goToText(), QString());
    QCOMPARE(h.store.focusToken(), 1);
}

TARNIX_QTEST_MAIN(StoreFindTest)
#include "store_find_test.moc"
