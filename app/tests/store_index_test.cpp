// Files large enough to be indexed in the background: index polling and its texts, the tail
// chunk, a go-to waiting for the index, jobs waiting for it, and the row-count rule that drops
// an applied order on tables of more than four million rows.

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_test_access.hpp"
#include "store_text.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

}  // namespace

class StoreIndexTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void indexingIsPolledToTheEnd();
    void aGoToPastTheIndexedRowsWaits();
    void jobsWaitForTheIndex();
    void editingWaitsForTheIndex();
    void aNewSortDropsTheOrderOfALargeTable();
    void aNewSortKeepsTheOrderOfFourMillionRows();

  private:
    // Opens the large file and runs `duringIndexing` in the open hook, while the file is still
    // being indexed; false when the index was already complete when the open returned.
    bool openIndexing(StoreHarness& h, const QString& path,
                      const std::function<void()>& duringIndexing);

    QTemporaryDir dir_;
    QString large_;
    QString fourMillion_;
};

void StoreIndexTest::initTestCase() {
    // About 55 MB: the engine indexes the first megabyte before its open returns and the rest on
    // its own thread, which takes long enough for everything below to happen meanwhile.
    large_ = writeNumberedCsv(dir_, QStringLiteral("large.csv"), 4'000'001);
    // The same rows but the last: exactly four million.
    fourMillion_ = dir_.filePath(QStringLiteral("four-million.csv"));
    QVERIFY(QFile::copy(large_, fourMillion_));
    QFile shorter(fourMillion_);
    const QByteArray lastRow =
        "4000000," + QByteArray::number((4'000'000LL * 7919) % 100003) + "\n";
    QVERIFY(shorter.resize(shorter.size() - lastRow.size()));
}

bool StoreIndexTest::openIndexing(StoreHarness& h, const QString& path,
                                  const std::function<void()>& duringIndexing) {
    // The open's result reaches the main thread within a millisecond or two, long before the
    // index is complete; on a machine busy enough to delay it further, try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool indexing = false;
        h.logLines.clear();
        h.store.setOnOpen([&] {
            indexing = h.store.isIndexing();
            if (indexing) duringIndexing();
        });
        if (!h.open(path)) return false;
        if (indexing) return true;
        if (!h.settle()) return false;
    }
    return false;
}

void StoreIndexTest::indexingIsPolledToTheEnd() {
    StoreHarness h;
    qint64 firstRows = 0;
    QList<qint64> keysDuringIndexing;
    QString statusAtOpen;
    QVERIFY(openIndexing(h, large_, [&] {
        firstRows = h.store.rowCount();
        statusAtOpen = h.store.statusText();
        // The chunk holding the partial tail, and the one before it.
        h.store.cellText(firstRows - 1, 0);
        h.store.cellText(firstRows, 0);
        h.store.cellText(0, 0);
        keysDuringIndexing = StoreTestAccess(h.store).cachedChunkKeys();
    }));
    QVERIFY(firstRows > 0 && firstRows < 4'000'001);
    QVERIFY2(matches(QStringLiteral("Ouvert en \\d+\\.\\d ms, indexation en cours…"), statusAtOpen),
             qPrintable(statusAtOpen));
    QVERIFY2(
        matches(QStringLiteral("\\[tables\\] large\\.csv : ouvert en \\d+\\.\\d ms, %1 lignes déjà "
                               "prêtes × 2 colonnes, \\d+ octets, index en cours")
                    .arg(firstRows),
                h.logLines.first()),
        qPrintable(h.logLines.first()));
    QVERIFY(keysDuringIndexing.contains(firstRows / 512));

    QVERIFY(h.waitUntil([&] { return !h.store.isIndexing(); }));
    QCOMPARE(h.store.rowCount(), 4'000'001);
    QCOMPARE(h.store.shownRowCount(), 4'000'001);
    QCOMPARE(h.store.indexProgress(), 1.0);
    const QString sep = QLocale(QLocale::French, QLocale::France).groupSeparator();
    QVERIFY2(
        matches(QStringLiteral("4") + sep + "000" + sep + "001 lignes indexées en \\d+\\.\\d s",
                h.store.statusText()),
        qPrintable(h.store.statusText()));
    QVERIFY(matches(
        QStringLiteral("\\[tables\\] index complet : 4000001 lignes × 2 colonnes en \\d+\\.\\d s"),
        h.logLines.last()));
    // Only the chunk that held the old tail was dropped; it is read again on its next use.
    QList<qint64> expected = keysDuringIndexing;
    expected.removeOne(firstRows / 512);
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), expected);
    QCOMPARE(h.store.cellText(firstRows, 0), QString::number(firstRows));
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys().last(), firstRows / 512);
    QCOMPARE(h.store.cellText(4'000'000, 0), QStringLiteral("4000000"));
}

void StoreIndexTest::aGoToPastTheIndexedRowsWaits() {
    StoreHarness h;
    qint64 line = 0;
    QString waiting;
    QVERIFY(openIndexing(h, large_, [&] {
        line = h.store.rowCount() + 1'000'000;
        h.store.showGoTo();
        h.store.setGoToText(QString::number(line));
        h.store.submitGoTo();
        waiting = h.store.statusText();
    }));
    QCOMPARE(waiting,
             QStringLiteral("Ligne %1 : en attente de l'indexation…").arg(groupedInteger(line)));
    QCOMPARE(h.store.barMode(), SearchBarMode::Hidden);
    QCOMPARE(StoreTestAccess(h.store).pendingGoTo(), std::optional<qint64>(line));
    QVERIFY(h.waitUntil([&] { return !StoreTestAccess(h.store).pendingGoTo(); }));
    QCOMPARE(h.store.selectedCell(), std::optional<CsvCellAddress>(CsvCellAddress{line - 1, 0}));
    QCOMPARE(h.store.scrollRequest()->row, line - 1);
    QCOMPARE(h.store.statusText(), QStringLiteral("Ligne ") + groupedInteger(line));
}

void StoreIndexTest::jobsWaitForTheIndex() {
    StoreHarness h;
    QString sortStatus;
    QString filterStatus;
    bool sortQueued = false;
    bool filterQueued = false;
    QVERIFY(openIndexing(h, large_, [&] {
        h.store.applySort(CsvSort{1, true});
        sortStatus = h.store.statusText();
        sortQueued = h.store.sortQueued();
        h.store.addFilter(1, FilterKind::contains(QStringLiteral("77")));
        filterStatus = h.store.statusText();
        filterQueued = h.store.filterQueued();
    }));
    QVERIFY2(matches(QStringLiteral("Indexation \\d+ % · tri en attente"), sortStatus),
             qPrintable(sortStatus));
    QVERIFY(sortQueued);
    QVERIFY2(matches(QStringLiteral("Indexation \\d+ % · filtre en attente"), filterStatus),
             qPrintable(filterStatus));
    QVERIFY(filterQueued);
    QVERIFY(h.settle());
    QVERIFY(!h.store.sortQueued());
    QVERIFY(!h.store.filterQueued());
    QVERIFY(h.store.filterShown());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, true}));
    // Every shown value contains 77, in ascending order.
    QVERIFY(h.store.shownRowCount() > 0);
    QVERIFY(h.store.cellText(0, 1).contains(QStringLiteral("77")));
    QVERIFY(h.store.cellText(0, 1).toLongLong() <=
            h.store.cellText(h.store.shownRowCount() - 1, 1).toLongLong());
}

void StoreIndexTest::editingWaitsForTheIndex() {
    StoreHarness h;
    QString withoutSort;
    QString withSort;
    bool couldEdit = true;
    QVERIFY(openIndexing(h, large_, [&] {
        couldEdit = h.store.canEdit();
        h.store.toggleEditing();
        withoutSort = h.store.statusText();
        h.store.applySort(CsvSort{0, false});
        h.store.toggleEditing();
        withSort = h.store.statusText();
    }));
    QVERIFY(!couldEdit);
    QCOMPARE(withoutSort, QStringLiteral("Édition disponible à la fin de l'indexation"));
    QCOMPARE(withSort, QStringLiteral("Édition disponible à la fin de l'indexation"));
    QVERIFY(!h.store.isEditing());
    QVERIFY(h.settle());
    QVERIFY(h.store.canEdit());
}

void StoreIndexTest::aNewSortDropsTheOrderOfALargeTable() {
    StoreHarness h;
    QVERIFY(h.open(large_));
    h.store.applySort(CsvSort{1, false});
    QVERIFY(h.settle());
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("100002"));
    const qint64 revision = h.store.revision();
    h.store.toggleSort(0);
    QVERIFY(!h.store.sort());
    QCOMPARE(h.store.pendingSort(), std::optional<CsvSort>(CsvSort{0, true}));
    QCOMPARE(h.store.revision(), revision + 1);
    QCOMPARE(h.store.cellText(3, 0), QStringLiteral("3"));
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{0, true}));
}

void StoreIndexTest::aNewSortKeepsTheOrderOfFourMillionRows() {
    StoreHarness h;
    QVERIFY(h.open(fourMillion_));
    QVERIFY(h.settle());
    QCOMPARE(h.store.rowCount(), 4'000'000);
    h.store.applySort(CsvSort{1, false});
    QVERIFY(h.settle());
    const qint64 revision = h.store.revision();
    h.store.toggleSort(0);
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, false}));
    QCOMPARE(h.store.pendingSort(), std::optional<CsvSort>(CsvSort{0, true}));
    QCOMPARE(h.store.revision(), revision);
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("100002"));
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{0, true}));
    QCOMPARE(h.store.cellText(0, 0), QStringLiteral("0"));
}

TARNIX_QTEST_MAIN(StoreIndexTest)
#include "store_index_test.moc"
