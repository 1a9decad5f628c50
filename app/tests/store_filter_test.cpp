// Filters: merging, duplicates, the limit, refusals, titles, and what a new result sets off
// (re-sorting, statistics, find counts).

#include <QRegularExpression>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Reads column c for every displayed row, from 0 up to displayRowCount, so a test can compare what
// the grid shows in view order after a filter or a sort has been applied.
QStringList shownColumn(CsvDocumentStore& store, qint64 c) {
    QStringList cells;
    for (qint64 row = 0; row < store.displayRowCount(); ++row) cells.append(store.cellText(row, c));
    return cells;
}

}  // namespace

// QtTest runs each private slot as a test case. initTestCase runs once before the others and
// writes the shared files into dir_, which is removed when the test object is destroyed.
class StoreFilterTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void valueFiltersOnAColumnMerge();
    void duplicatesAreRefused();
    void emptyAndNotEmptyAreTwoPredicates();
    void atMostEightPredicatesButMergingStillWorks();
    void filteringShowsTheKeptRows();
    void removingTheLastChipClearsTheFilter();
    void aFilterUnderASortIsSortedAgain();
    void aSortUnderAFilterIsSortedAgainWhenTheFilterWidens();
    void statisticsAndFindFollowTheFilter();
    void clearingARunningFilterSaysNothing();
    void aRefusedFilterTextKeepsTheChip();
    void filterFromFindNeedsAColumn();
    void titles();
    void idsAreNeverReused();

  private:
    QTemporaryDir dir_;
    // The people file is the small table most cases open. medium_ has 400 000 numbered rows, so a
    // filter is still running when the test acts on it right after addFilter.
    QString people_;
    QString medium_;
};

void StoreFilterTest::initTestCase() {
    people_ = writePeopleCsv(dir_);
    medium_ = writeNumberedCsv(dir_, QStringLiteral("medium.csv"), 400'000);
}

// A second oneOf on the same column merges into the existing predicate and keeps its id. Existing
// {"Lyon"} plus new {"lyon","Nantes","nantes"}: "lyon" matches "Lyon" ignoring case and is
// dropped, while both spellings of Nantes are kept, giving three values.
void StoreFilterTest::valueFiltersOnAColumnMerge() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(2, FilterKind::oneOf({QStringLiteral("Lyon")}));
    QCOMPARE(h.store.filterPredicates().size(), 1);
    const qint64 id = h.store.filterPredicates().first().id;
    h.store.addFilter(2, FilterKind::oneOf({QStringLiteral("lyon"), QStringLiteral("Nantes"),
                                            QStringLiteral("nantes")}));
    QCOMPARE(h.store.filterPredicates().size(), 1);
    QCOMPARE(h.store.filterPredicates().first().id, id);
    // New values are compared with the existing ones only, not with each other.
    QCOMPARE(h.store.filterPredicates().first().kind.values,
             QStringList({"Lyon", "Nantes", "nantes"}));
    QVERIFY(h.settle());
    // The merged predicate keeps the rows whose column 2 is one of its values, 4 in the people
    // file.
    QCOMPARE(h.store.shownRowCount(), 4);
}

// There are two refusals. An identical predicate reports that the filter is already set. A value
// that differs only in case from one already present reports that the value is in the filter.
// Neither refusal changes the list or starts a run.
void StoreFilterTest::duplicatesAreRefused() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("Alice")}));
    QVERIFY(h.settle());
    const QList<FilterPredicate> before = h.store.filterPredicates();
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("Alice")}));
    QCOMPARE(h.store.statusText(), QStringLiteral("Ce filtre est déjà posé"));
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("alice")}));
    QCOMPARE(h.store.statusText(), QStringLiteral("Cette valeur est déjà dans le filtre"));
    QCOMPARE(h.store.filterPredicates(), before);
    QVERIFY(!h.store.filterRunning());
    // Outside the table, or without a document, nothing happens.
    h.store.addFilter(4, FilterKind::empty());
    h.store.addFilter(-1, FilterKind::empty());
    QCOMPARE(h.store.filterPredicates(), before);
}

// empty and notEmpty on one column are distinct predicates, while repeating empty is refused. All
// predicates must hold at once, so no cell can pass both and 0 rows remain.
void StoreFilterTest::emptyAndNotEmptyAreTwoPredicates() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(2, FilterKind::empty());
    h.store.addFilter(2, FilterKind::notEmpty());
    QCOMPARE(h.store.filterPredicates().size(), 2);
    h.store.addFilter(2, FilterKind::empty());
    QCOMPARE(h.store.statusText(), QStringLiteral("Ce filtre est déjà posé"));
    QCOMPARE(h.store.filterPredicates().size(), 2);
    QVERIFY(h.settle());
    QCOMPARE(h.store.shownRowCount(), 0);
}

// One oneOf on column 1 plus seven contains on column 2 (different texts, hence distinct
// predicates) reach the limit of 8. A ninth new predicate is refused with the limit message. Bob
// still merges into the first predicate because merging adds no predicate, so the count stays 8
// and its values become Alice, Bob.
void StoreFilterTest::atMostEightPredicatesButMergingStillWorks() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("Alice")}));
    for (const char* text : {"a", "b", "c", "d", "e", "f", "g"}) {
        h.store.addFilter(2, FilterKind::contains(QString::fromLatin1(text)));
    }
    QCOMPARE(h.store.filterPredicates().size(), 8);
    h.store.addFilter(3, FilterKind::notEmpty());
    QCOMPARE(h.store.statusText(), QStringLiteral("Au plus 8 filtres à la fois"));
    QCOMPARE(h.store.filterPredicates().size(), 8);
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("Bob")}));
    QCOMPARE(h.store.filterPredicates().size(), 8);
    QCOMPARE(h.store.filterPredicates().first().kind.values, QStringList({"Alice", "Bob"}));
    QVERIFY(h.settle());
    QVERIFY(h.store.filterShown());
}

// isFiltering turns true as soon as addFilter returns, before any result exists. filterShown
// follows only once the run ends. Contains ignores case here: "PARIS" keeps the four Paris rows.
void StoreFilterTest::filteringShowsTheKeptRows() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    QVERIFY(!h.store.isFiltering());
    const qint64 revision = h.store.revision();
    // A selection is set first so the test can check that a new filter result clears it.
    h.store.setSelectedCell(CsvCellAddress{3, 1});
    h.store.addFilter(2, FilterKind::contains(QStringLiteral("PARIS")));
    QVERIFY(h.store.isFiltering());
    QVERIFY(h.settle());
    QVERIFY(h.store.filterShown());
    QCOMPARE(h.store.shownRowCount(), 4);
    QCOMPARE(h.store.displayRowCount(), 4);
    // rowCount stays the file's 12 rows, while shownRowCount and displayRowCount count the kept
    // ones.
    QCOMPARE(h.store.rowCount(), 12);
    // A finished filter bumps revision by exactly one.
    QCOMPARE(h.store.revision(), revision + 1);
    QVERIFY(!h.store.selectedCell());
    QCOMPARE(shownColumn(h.store, 1), QStringList({"Alice", "Élodie", "François", "Inès"}));
    // The elapsed time is written either as whole milliseconds or as seconds with one decimal, so
    // the pattern accepts both forms.
    QVERIFY2(QRegularExpression(QStringLiteral("^4 lignes sur 12 en (\\d+ ms|\\d+\\.\\d s)$"))
                 .match(h.store.statusText())
                 .hasMatch(),
             qPrintable(h.store.statusText()));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\[tables\\] filtre 1 prédicat\\(s\\) : 4 lignes sur 12 "
                                "en \\d+ ms, vue 1$"))
                 .match(h.logLines.last())
                 .hasMatch(),
             qPrintable(h.logLines.last()));
    // Once the result is shown, nothing is queued and progress is back to 0.
    QVERIFY(!h.store.filterQueued());
    QCOMPARE(h.store.filterProgress(), 0.0);
}

// Lyon and contains "e" together keep only Emma. Removing the "e" predicate reruns the filter on
// Lyon alone (3 rows). Removing the last predicate clears the filter at once, without a run: all
// 12 rows come back, revision rises by one, and the cleared status and log line are written.
void StoreFilterTest::removingTheLastChipClearsTheFilter() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(2, FilterKind::oneOf({QStringLiteral("Lyon")}));
    h.store.addFilter(1, FilterKind::contains(QStringLiteral("e")));
    QVERIFY(h.settle());
    QCOMPARE(h.store.shownRowCount(), 1);  // Emma
    h.store.removeFilter(h.store.filterPredicates().last().id);
    QCOMPARE(h.store.filterPredicates().size(), 1);
    QVERIFY(h.settle());
    QCOMPARE(h.store.shownRowCount(), 3);
    const qint64 revision = h.store.revision();
    h.store.removeFilter(h.store.filterPredicates().first().id);
    QVERIFY(!h.store.filterShown());
    QVERIFY(!h.store.isFiltering());
    QCOMPARE(h.store.shownRowCount(), 12);
    QCOMPARE(h.store.revision(), revision + 1);
    QCOMPARE(h.store.statusText(), QStringLiteral("Filtres effacés : 12 lignes"));
    QCOMPARE(h.logLines.last(), QStringLiteral("[tables] filtres effacés"));
    // Row 11 holding Karim shows the rows are back in file order.
    QCOMPARE(h.store.cellText(11, 1), QStringLiteral("Karim"));
}

// The sort is set first. The later filter result keeps CsvSort{3, true} and is ordered by it.
// Scores compare as numbers, so "9" comes before "10". The 10 rows with a city miss scores 6 and
// 8.
void StoreFilterTest::aFilterUnderASortIsSortedAgain() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.applySort(CsvSort{3, true});
    QVERIFY(h.settle());
    h.store.addFilter(2, FilterKind::notEmpty());
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{3, true}));
    QCOMPARE(h.store.shownRowCount(), 10);
    QCOMPARE(shownColumn(h.store, 3),
             QStringList({"1", "3", "4", "7", "9", "10", "11", "12", "13", "15"}));
}

void StoreFilterTest::aSortUnderAFilterIsSortedAgainWhenTheFilterWidens() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(2, FilterKind::notEmpty());
    QVERIFY(h.settle());
    h.store.applySort(CsvSort{3, false});
    QVERIFY(h.settle());
    QCOMPARE(shownColumn(h.store, 3).size(), 10);
    // The order covers the filtered rows only: without a new sort the grid would fall back to
    // file order once every row is shown again.
    h.store.clearFilters();
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{3, false}));
    // All 12 scores in descending order, now including 8 and 6, which the notEmpty filter had
    // hidden.
    QCOMPARE(shownColumn(h.store, 3),
             QStringList({"15", "13", "12", "11", "10", "9", "8", "7", "6", "4", "3", "1"}));
}

// Statistics on column 2 and a find for "lyon" are set before filtering. Keeping scores 7, 13 and
// 10 leaves 3 rows, two of them in Lyon. Both results are recomputed on the filtered rows, and
// findRevision rises. Clearing the filter brings the statistics back to 12 rows.
void StoreFilterTest::statisticsAndFindFollowTheFilter() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.showStats(2);
    h.store.setFindQuery(QStringLiteral("lyon"));
    h.store.startFind();
    QVERIFY(h.settle());
    QCOMPARE(h.store.stats()->rows, 12);
    QCOMPARE(h.store.findCount(), 3);
    const qint64 findRevision = h.store.findRevision();

    h.store.addFilter(3, FilterKind::oneOf({"7", "13", "10"}));  // Bob, Karim (Lyon), Alice
    QVERIFY(h.settle());
    QCOMPARE(h.store.stats()->rows, 3);
    QCOMPARE(h.store.findCount(), 2);
    QVERIFY(h.store.findRevision() > findRevision);

    h.store.clearFilters();
    QVERIFY(h.settle());
    QCOMPARE(h.store.stats()->rows, 12);
}

// On the 400 000-row file the run is still going after addFilter. Clearing it then cancels it
// without touching the status or the revision, and every row stays shown.
void StoreFilterTest::clearingARunningFilterSaysNothing() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    h.store.addFilter(1, FilterKind::contains(QStringLiteral("7")));
    QVERIFY(h.store.filterRunning());
    QVERIFY(!h.store.filterShown());
    const QString status = h.store.statusText();
    const qint64 revision = h.store.revision();
    h.store.clearFilters();
    QCOMPARE(h.store.statusText(), status);
    QCOMPARE(h.store.revision(), revision);
    QVERIFY(!h.store.filterRunning());
    QVERIFY(!h.store.isFiltering());
    QCOMPARE(h.store.shownRowCount(), 400'000);
}

void StoreFilterTest::aRefusedFilterTextKeepsTheChip() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    // A record separator inside a value splits the filter text into a record the engine cannot
    // read.
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("a\u001Eb")}));
    // A refused filter text leaves the predicate in the list and starts no run, yet isFiltering
    // still reports true.
    QCOMPARE(h.store.statusText(), QStringLiteral("Filtre refusé"));
    QCOMPARE(h.store.filterPredicates().size(), 1);
    QVERIFY(!h.store.filterRunning());
    QVERIFY(h.store.isFiltering());
}

// filterFromFind strips newlines from the find query. A query of only "\n" adds nothing. "paris"
// with no find column asks for a column. After setFindColumn(2), it adds a case-insensitive
// contains on column 2, which keeps the 4 Paris rows.
void StoreFilterTest::filterFromFindNeedsAColumn() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.setFindQuery(QStringLiteral("\n"));
    h.store.filterFromFind();
    QVERIFY(h.store.filterPredicates().isEmpty());
    h.store.setFindQuery(QStringLiteral("\nparis\n"));
    h.store.filterFromFind();
    QCOMPARE(h.store.statusText(),
             QStringLiteral("Choisissez une colonne pour filtrer sur « paris »"));
    QVERIFY(h.store.filterPredicates().isEmpty());
    h.store.setFindColumn(2);
    h.store.filterFromFind();
    QCOMPARE(h.store.filterPredicates().size(), 1);
    QCOMPARE(h.store.filterPredicates().first().column, 2);
    QCOMPARE(h.store.filterPredicates().first().kind,
             FilterKind::contains(QStringLiteral("paris")));
    QVERIFY(h.settle());
    QCOMPARE(h.store.shownRowCount(), 4);
}

// The header "nom,,ville" gives column 1 an empty name, and column 5 lies past the header. Named
// columns show their name followed by "=" with comma-joined values, or "∋" with the text. Both
// unnamed examples become "colonne N" with a one-based N and " · ".
void StoreFilterTest::titles() {
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("titles.csv"), "nom,,ville\na,b,c\n")));
    const auto title = [&](qint64 column, const FilterKind& kind) {
        return h.store.filterTitle(FilterPredicate{1, column, kind});
    };
    QCOMPARE(title(0, FilterKind::oneOf({"A", "B"})), QStringLiteral("nom = A, B"));
    QCOMPARE(title(2, FilterKind::contains(QStringLiteral("ly"))), QStringLiteral("ville ∋ ly"));
    QCOMPARE(title(1, FilterKind::empty()), QStringLiteral("colonne 2 · vide"));
    QCOMPARE(title(5, FilterKind::notEmpty()), QStringLiteral("colonne 6 · non vide"));
}

// Ids keep counting within one store: clearing and reopening the same file gives 3 after 1 and 2,
// not 1 again.
void StoreFilterTest::idsAreNeverReused() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.addFilter(1, FilterKind::notEmpty());
    h.store.addFilter(2, FilterKind::notEmpty());
    QCOMPARE(h.store.filterPredicates().last().id, 2);
    h.store.clearFilters();
    QVERIFY(h.open(people_));
    h.store.addFilter(1, FilterKind::notEmpty());
    QCOMPARE(h.store.filterPredicates().first().id, 3);
}

TARNIX_QTEST_MAIN(StoreFilterTest)
#include "store_filter_test.moc"
