// Sort orchestration: cycling, the pending key, cancelling, status texts and the log line.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Checks how CsvDocumentStore runs sorts in the background through StoreHarness. toggleSort cycles
// a column through ascending, descending and file order. pendingSort holds the key of a sort still
// running, sort holds the one applied, and revision rises only when the shown order changes. The
// 400,000-row file keeps a sort pending long enough to click again, cancel or change filters
// before it ends. matches requires the whole text to fit the pattern, and column reads one column
// across every displayed row.
bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

QStringList column(CsvDocumentStore& store, qint64 c) {
    QStringList cells;
    for (qint64 row = 0; row < store.displayRowCount(); ++row) cells.append(store.cellText(row, c));
    return cells;
}

}  // namespace

class StoreSortTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void threeClicksCycleAscendingDescendingFileOrder();
    void anotherHeaderSortsItAscending();
    void aClickDuringASortCyclesFromThePendingKey();
    void cancellingFromFileOrderSaysCancelled();
    void cancellingOverAnAppliedSortReturnsToFileOrder();
    void anEmptyHeaderIsNamedByItsNumber();
    void aSortStartedUnderAFilterCoversTheRowsShownWhenItEnds();
    void statusTextsWhileSorting();
    void callsWithoutADocumentAreIgnored();

  private:
    QTemporaryDir dir_;
    QString people_;
    QString medium_;
};

void StoreSortTest::initTestCase() {
    people_ = writePeopleCsv(dir_);
    // Large enough that a sort is still pending right after it starts.
    medium_ = writeNumberedCsv(dir_, QStringLiteral("medium.csv"), 400'000);
}

void StoreSortTest::threeClicksCycleAscendingDescendingFileOrder() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    // Kept so the test can check that turning the sort off restores exactly the file order.
    const QStringList fileOrder = column(h.store, 3);
    QSignalSpy revision(&h.store, &CsvDocumentStore::revisionChanged);

    h.store.toggleSort(3);
    // The key is pending straight after the click; sort stays empty until settling lets the job
    // finish.
    QCOMPARE(h.store.pendingSort(), std::optional<CsvSort>(CsvSort{3, true}));
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{3, true}));
    QVERIFY(!h.store.pendingSort());
    // Only an applied result bumps the revision, so there is one change so far.
    QCOMPARE(revision.count(), 1);
    QCOMPARE(column(h.store, 3),
             QStringList({"1", "3", "4", "6", "7", "8", "9", "10", "11", "12", "13", "15"}));
    // Durations under a second print as whole milliseconds; longer ones print as seconds with one
    // decimal.
    QVERIFY2(matches(QStringLiteral("Trié par score \\(croissant\\) en (\\d+ ms|\\d+\\.\\d s)"),
                     h.store.statusText()),
             qPrintable(h.store.statusText()));
    // The log names the column by its zero-based index and the direction as asc or desc.
    QVERIFY(matches(QStringLiteral("\\[tables\\] tri colonne 3 asc : 12 lignes en \\d+ ms"),
                    h.logLines.last()));

    h.store.toggleSort(3);
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{3, false}));
    QCOMPARE(column(h.store, 3).first(), QStringLiteral("15"));
    QVERIFY(h.store.statusText().startsWith(QStringLiteral("Trié par score (décroissant) en ")));
    QVERIFY(h.logLines.last().startsWith(
        QStringLiteral("[tables] tri colonne 3 desc : 12 lignes en ")));

    // The third click returns to file order at once, without settling. Three applied changes give
    // a revision count of 3.
    h.store.toggleSort(3);
    QVERIFY(!h.store.sort());
    QCOMPARE(h.store.statusText(), QStringLiteral("Ordre du fichier"));
    QCOMPARE(revision.count(), 3);
    QCOMPARE(column(h.store, 3), fileOrder);
}

void StoreSortTest::anotherHeaderSortsItAscending() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.toggleSort(0);
    QVERIFY(h.settle());
    h.store.toggleSort(1);
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, true}));
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("Alice"));
    // Columns outside the table are ignored.
    h.store.toggleSort(-1);
    h.store.toggleSort(4);
    QVERIFY(!h.store.pendingSort());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, true}));
}

void StoreSortTest::aClickDuringASortCyclesFromThePendingKey() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    // Right after the click, the sort on this file is still running.
    h.store.toggleSort(1);
    QVERIFY(h.store.pendingSort());
    // The cycle continues from the pending ascending key, so the second click asks for descending
    // instead of restarting at ascending.
    h.store.toggleSort(1);
    QCOMPARE(h.store.pendingSort(), std::optional<CsvSort>(CsvSort{1, false}));
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, false}));
    // Column 1 holds (row·7919) mod 100003, and its largest value, 100002, leads a descending
    // sort.
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("100002"));
}

void StoreSortTest::cancellingFromFileOrderSaysCancelled() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    const qint64 revision = h.store.revision();
    // Ascending, descending, then file order, all before the first sort ends. The job is dropped,
    // nothing is applied and revision stays as it was.
    h.store.toggleSort(1);
    h.store.toggleSort(1);
    h.store.toggleSort(1);
    QVERIFY(!h.store.pendingSort());
    QVERIFY(!h.store.sort());
    QVERIFY(!h.store.sortQueued());
    QCOMPARE(h.store.sortProgress(), 0.0);
    QCOMPARE(h.store.statusText(), QStringLiteral("Tri annulé"));
    QCOMPARE(h.store.revision(), revision);
}

void StoreSortTest::cancellingOverAnAppliedSortReturnsToFileOrder() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    h.store.applySort(CsvSort{1, true});
    QVERIFY(h.settle());
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("0"));
    const qint64 revision = h.store.revision();

    // Tables of at most four million rows keep the applied order while the new one runs.
    h.store.toggleSort(0);
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, true}));
    QCOMPARE(h.store.pendingSort(), std::optional<CsvSort>(CsvSort{0, true}));
    QCOMPARE(h.store.revision(), revision);

    // Clearing while one order is applied and another is pending drops both. File order comes back
    // with a single revision step.
    h.store.applySort(std::nullopt);
    QCOMPARE(h.store.statusText(), QStringLiteral("Ordre du fichier"));
    QVERIFY(!h.store.sort());
    QVERIFY(!h.store.pendingSort());
    QCOMPARE(h.store.revision(), revision + 1);
    QCOMPARE(h.store.cellText(5, 0), QStringLiteral("5"));
}

void StoreSortTest::anEmptyHeaderIsNamedByItsNumber() {
    StoreHarness h;
    // Column 2 has an empty header, so the status names it by its one-based number, 3.
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("unnamed.csv"), "a,b,\n1,2,z\n2,1,y\n")));
    h.store.toggleSort(2);
    QVERIFY(h.settle());
    QVERIFY2(
        h.store.statusText().startsWith(QStringLiteral("Trié par la colonne 3 (croissant) en ")),
        qPrintable(h.store.statusText()));
    // Sorted ascending, y comes before z.
    QCOMPARE(h.store.cellText(0, 2), QStringLiteral("y"));
}

void StoreSortTest::aSortStartedUnderAFilterCoversTheRowsShownWhenItEnds() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    // Keeps only rows whose column 1 value contains 99, fewer than all 400,000.
    h.store.addFilter(1, FilterKind::contains(QStringLiteral("99")));
    QVERIFY(h.settle());
    QVERIFY(h.store.shownRowCount() < 400'000);
    // The sort starts over the filtered rows; the filter is gone before it ends.
    h.store.applySort(CsvSort{1, false});
    QVERIFY(h.store.pendingSort());
    h.store.clearFilters();
    // The finished sort covers all 400,000 rows, from 100002 down to 0, not only the rows that
    // matched when it started.
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, false}));
    QCOMPARE(h.store.displayRowCount(), 400'000);
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("100002"));
    QCOMPARE(h.store.cellText(399'999, 1), QStringLiteral("0"));
    QVERIFY(h.store.statusText().startsWith(QStringLiteral("Trié par value (décroissant) en ")));
}

void StoreSortTest::statusTextsWhileSorting() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    // Collects every status text emitted from the click until the sort is applied.
    QStringList seen;
    connect(&h.store, &CsvDocumentStore::statusTextChanged, this,
            [&] { seen.append(h.store.statusText()); });
    h.store.toggleSort(1);
    QVERIFY(h.settle());
    QVERIFY(!seen.isEmpty());
    // Every status but the last is either the waiting text or a whole percentage.
    for (qsizetype i = 0; i + 1 < seen.size(); ++i) {
        QVERIFY2(
            matches(QStringLiteral("Tri sur value : en attente|Tri sur value… \\d+ %"), seen.at(i)),
            qPrintable(seen.at(i)));
    }
    QVERIFY(seen.last().startsWith(QStringLiteral("Trié par value (croissant) en ")));
    // Once the sort is done, nothing is queued and progress falls back to 0.
    QVERIFY(!h.store.sortQueued());
    QCOMPARE(h.store.sortProgress(), 0.0);
}

void StoreSortTest::callsWithoutADocumentAreIgnored() {
    StoreHarness h;
    // With no document open, sort calls change nothing, and the status still asks for a file.
    h.store.applySort(CsvSort{0, true});
    h.store.applySort(std::nullopt);
    h.store.toggleSort(0);
    QVERIFY(!h.store.pendingSort());
    QCOMPARE(h.store.statusText(), QStringLiteral("Ouvrez un fichier .csv ou .parquet (⌘O)"));

    // While an open is in flight the store has no document either.
    h.store.open(QUrl::fromLocalFile(people_));
    h.store.applySort(CsvSort{0, true});
    QVERIFY(!h.store.pendingSort());
    // Waits for the load to end, so the test finishes with no open in progress.
    QVERIFY(h.waitUntil([&] { return !h.store.isLoading(); }));
}

TARNIX_QTEST_MAIN(StoreSortTest)
#include "store_sort_test.moc"
