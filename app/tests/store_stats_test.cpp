// Column statistics in the store: decoding, status and log texts, asking again, closing.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"

using namespace tarnix;
using namespace tarnix::testing;

// Checks column statistics requested through CsvDocumentStore. showStats records the column and
// raises statsToken at once, and the job then runs in the background. Once settled, stats holds
// the decoded ColumnStatistics, and the status and log lines report them. Repeating a request
// keeps the shown figures until new ones arrive. closeStats stops a running job without touching
// the status text.
class StoreStatsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void statisticsOfAColumn();
    void askingAgainKeepsTheFiguresUntilTheNewOnes();
    void anEmptyHeaderNamesNothing();
    void closingWhileRunningCancelsSilently();
    void columnsOutsideTheTableAreIgnored();

  private:
    QTemporaryDir dir_;
    QString people_;
    QString medium_;
};

void StoreStatsTest::initTestCase() {
    people_ = writePeopleCsv(dir_);
    // 400,000 rows keep a statistics job running long enough to close it.
    medium_ = writeNumberedCsv(dir_, QStringLiteral("medium.csv"), 400'000);
}

void StoreStatsTest::statisticsOfAColumn() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    QSignalSpy token(&h.store, &CsvDocumentStore::statsTokenChanged);
    // The token goes from 0 to 1 on the first accepted request, emitting statsTokenChanged once.
    h.store.showStats(2);
    QCOMPARE(h.store.statsColumn(), std::optional<qint64>(2));
    QCOMPARE(h.store.statsToken(), 1);
    QVERIFY(h.settle());
    QVERIFY(!h.store.statsRunning());
    // Progress reads 1.0 once the job has completed.
    QCOMPARE(h.store.statsProgress(), 1.0);
    QVERIFY(h.store.stats());
    const ColumnStatistics& stats = *h.store.stats();
    QCOMPARE(stats.column, 2);
    // The city column has twelve rows: ten filled and two empty.
    QCOMPARE(stats.rows, 12);
    QCOMPARE(stats.count, 10);
    QCOMPARE(stats.empty, 2);
    QVERIFY(stats.distinctExact);
    QVERIFY(stats.topExact);
    QVERIFY(!stats.top.isEmpty());
    QCOMPARE(stats.top.first().count, 4);  // Paris, accents and case folded
    QVERIFY2(QRegularExpression(QStringLiteral("^Statistiques de city en (\\d+ ms|\\d+\\.\\d s)$"))
                 .match(h.store.statusText())
                 .hasMatch(),
             qPrintable(h.store.statusText()));
    // At most three frequent values, written value=count.
    const QString log = h.logLines.last();
    const QRegularExpressionMatch line =
        QRegularExpression(
            QStringLiteral("^\\[tables\\] stats colonne 2 : 12 lignes, 10 renseignées, "
                           "2 vides, (\\d+) distinctes, top (.*) en \\d+ ms$"))
            .match(log);
    QVERIFY2(line.hasMatch(), qPrintable(log));
    // The distinct count in the log must equal the decoded figure.
    QCOMPARE(line.captured(1).toLongLong(), stats.distinct);
    QStringList top;
    // Rebuilds the expected top text from at most the first three entries, separated by spaces.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, stats.top.size()); ++i) {
        top.append(stats.top.at(i).value + "=" + QString::number(stats.top.at(i).count));
    }
    QCOMPARE(line.captured(2), top.join(' '));
    QCOMPARE(token.count(), 1);
}

void StoreStatsTest::askingAgainKeepsTheFiguresUntilTheNewOnes() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    h.store.showStats(3);
    QVERIFY(h.settle());
    const ColumnStatistics first = *h.store.stats();
    // Asking again for the same column raises the token to 2. The earlier figures stay shown until
    // the new job ends with the same numbers.
    h.store.showStats(3);
    QCOMPARE(h.store.statsToken(), 2);
    QVERIFY(h.store.statsRunning() || h.store.stats());
    QCOMPARE(h.store.stats(), std::optional<ColumnStatistics>(first));
    QVERIFY(h.settle());
    QCOMPARE(h.store.stats(), std::optional<ColumnStatistics>(first));

    h.store.showStats(1);
    QCOMPARE(h.store.statsToken(), 3);
    // A different column never shows figures of column 3: stats are either cleared or already for
    // column 1.
    QVERIFY(!h.store.stats() || h.store.stats()->column == 1);
    QVERIFY(h.settle());
    QCOMPARE(h.store.stats()->column, 1);
    // Each of the twelve names is distinct.
    QCOMPARE(h.store.stats()->distinct, 12);
}

void StoreStatsTest::anEmptyHeaderNamesNothing() {
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("unnamed.csv"), "a,\n1,x\n2,y\n")));
    h.store.showStats(1);
    QVERIFY(h.settle());
    // The empty header leaves an empty name, hence two spaces. The log uses the zero-based index
    // instead.
    QVERIFY2(h.store.statusText().startsWith(QStringLiteral("Statistiques de  en ")),
             qPrintable(h.store.statusText()));
    QVERIFY(h.logLines.last().startsWith(QStringLiteral("[tables] stats colonne 1 : 2 lignes, ")));
}

void StoreStatsTest::closingWhileRunningCancelsSilently() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    h.store.showStats(1);
    QVERIFY(h.store.statsRunning());
    // Captured while the job runs, to show closing leaves it as it was.
    const QString status = h.store.statusText();
    h.store.closeStats();
    QVERIFY(!h.store.statsColumn());
    QVERIFY(!h.store.statsRunning());
    QVERIFY(!h.store.stats());
    QCOMPARE(h.store.statsProgress(), 0.0);
    // Closing clears the column, the result and the progress, but the status text stays unchanged.
    QCOMPARE(h.store.statusText(), status);
    // The job is gone from the engine too: nothing arrives later.
    QCoreApplication::processEvents();
    QVERIFY(!h.store.stats());
}

void StoreStatsTest::columnsOutsideTheTableAreIgnored() {
    StoreHarness h;
    // With no document, the request is ignored.
    h.store.showStats(0);
    QVERIFY(!h.store.statsColumn());
    QVERIFY(h.open(people_));
    h.store.showStats(4);
    h.store.showStats(-1);
    QVERIFY(!h.store.statsColumn());
    // Rejected requests never raise the token.
    QCOMPARE(h.store.statsToken(), 0);
}

TARNIX_QTEST_MAIN(StoreStatsTest)
#include "store_stats_test.moc"
