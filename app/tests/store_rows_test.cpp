// The chunk caches, cell text and initial column widths.

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_test_access.hpp"
#include "table_font.hpp"

using namespace tarnix;
using namespace tarnix::testing;

// Checks how CsvDocumentStore serves cell text and first column widths through StoreHarness, which
// opens a file and lets background work settle. File-order reads go through a cache of 512-row
// chunks that keeps twelve. A sorted view reads through a separate cache of 64-row chunks that
// keeps forty-eight. Both caches evict the chunk that entered first, and StoreTestAccess exposes
// their keys in arrival order. The width tests rebuild the expected value with QFontMetricsF from
// the same fonts the store is given, so they hold for whatever font the platform supplies.
class StoreRowsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void neighbouringRowsFetchTwoChunksOnce();
    void fileOrderCacheEvictsTheFirstChunkIn();
    void shortRowsReadAsEmptyCells();
    void sortedViewReadsShownChunks();
    void shownOrderCacheKeepsFortyEightChunks();
    void cellsOutsideTheTableAreEmpty();
    void firstChunkIsLoggedOncePerDocument();
    void columnWidths_data();
    void columnWidths();
    void columnWidthsMeasureTheHeaderAndTheSampledRows();
    void columnWidthsEqualMeasuringEveryText();

  private:
    // Owns every file the tests write; the directory lives as long as the test object.
    QTemporaryDir dir_;
    // Path of the numbered file, written once in initTestCase and shared by the tests that need
    // many chunks.
    QString numbered_;
};

void StoreRowsTest::initTestCase() {
    // Rows 0 to 6665 fill chunks 0 to 13 of 512 rows and 105 shown-order chunks of 64 rows, enough
    // to overflow both caches. Column 0 holds the row number and column 1 holds (row·7919) mod
    // 100003.
    numbered_ = writeNumberedCsv(dir_, QStringLiteral("numbered.csv"), 6666);
}

void StoreRowsTest::neighbouringRowsFetchTwoChunksOnce() {
    StoreHarness h;
    QVERIFY(h.open(numbered_));
    // Rows 511 and 512 straddle a boundary: 511 / 512 = 0 and 512 / 512 = 1, so exactly chunks 0
    // and 1 are loaded.
    QCOMPARE(h.store.cellText(511, 0), QStringLiteral("511"));
    QCOMPARE(h.store.cellText(512, 0), QStringLiteral("512"));
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), QList<qint64>({0, 1}));
    // Another column of a cached row is read from the same chunk, so the key list does not grow. A
    // chunk therefore holds every column of its rows.
    QCOMPARE(h.store.cellText(511, 1), QString::number((511 * 7919) % 100003));
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), QList<qint64>({0, 1}));
    QVERIFY(h.store.lastChunkMillis() >= 0);
}

void StoreRowsTest::fileOrderCacheEvictsTheFirstChunkIn() {
    StoreHarness h;
    QVERIFY(h.open(numbered_));
    // Row k·512 is the first row of chunk k, so this loads chunks 0 to 12, one more than the cache
    // keeps. Chunk 0, the first in, is evicted, and keys 1 to 12 remain in arrival order.
    for (qint64 k = 0; k < 13; ++k)
        QCOMPARE(h.store.cellText(k * 512, 0), QString::number(k * 512));
    QList<qint64> expected;
    for (qint64 k = 1; k < 13; ++k) expected.append(k);
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), expected);
    // Reading a chunk does not refresh its place; the evicted one is fetched again.
    QCOMPARE(h.store.cellText(1 * 512 + 5, 0), QStringLiteral("517"));
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), expected);
    // Row 3 lies in the evicted chunk 0, so it is fetched again and appended at the end. This
    // pushes out chunk 1, which is now the oldest entry.
    QCOMPARE(h.store.cellText(3, 0), QStringLiteral("3"));
    expected.removeFirst();
    expected.append(0);
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), expected);
}

void StoreRowsTest::shortRowsReadAsEmptyCells() {
    StoreHarness h;
    // The header has three fields, but the first data row has one and the second has two. The
    // missing trailing fields read as empty strings; the row neither shifts nor fails.
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("short.csv"), "a,b,c\n1\n2,x\n")));
    QCOMPARE(h.store.cellText(0, 0), QStringLiteral("1"));
    QCOMPARE(h.store.cellText(0, 1), QString());
    QCOMPARE(h.store.cellText(0, 2), QString());
    QCOMPARE(h.store.cellText(1, 1), QStringLiteral("x"));
}

void StoreRowsTest::sortedViewReadsShownChunks() {
    StoreHarness h;
    QVERIFY(h.open(writePeopleCsv(dir_)));
    // From no sort, toggling starts ascending on column 1; the result is only visible after
    // settling.
    h.store.toggleSort(1);
    QVERIFY(h.settle());
    QCOMPARE(h.store.sort(), std::optional<CsvSort>(CsvSort{1, true}));
    // All twelve names fit in shown-order chunk 0. Élodie at row 4, between David and Karim, shows
    // the accented capital is ordered among the E names rather than after every unaccented letter.
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("Alice"));
    QCOMPARE(h.store.cellText(3, 1), QStringLiteral("David"));
    QCOMPARE(h.store.cellText(4, 1), QStringLiteral("Élodie"));
    QCOMPARE(h.store.cellText(11, 1), QStringLiteral("Karim"));
    QCOMPARE(h.store.cellText(12, 1), QString());
    QCOMPARE(StoreTestAccess(h.store).cachedSortedChunkKeys(), QList<qint64>({0}));
}

void StoreRowsTest::shownOrderCacheKeepsFortyEightChunks() {
    StoreHarness h;
    QVERIFY(h.open(numbered_));
    // applySort sets the key directly. Descending on column 0 reverses the rows, so shown row r
    // holds 6665 − r.
    h.store.applySort(CsvSort{0, false});
    QVERIFY(h.settle());
    QCOMPARE(h.store.cellText(0, 0), QStringLiteral("6665"));
    // Row k·64 + 1 falls in shown chunk k. With chunk 0 already read, these 48 reads make 49
    // chunks, so chunk 0 is evicted. For k = 1, row 65 shows 6665 − 65 = 6600.
    for (qint64 k = 1; k < 49; ++k) {
        QCOMPARE(h.store.cellText(k * 64 + 1, 0), QString::number(6665 - k * 64 - 1));
    }
    QCOMPARE(StoreTestAccess(h.store).cachedSortedChunkKeys().size(), 48);
    QCOMPARE(StoreTestAccess(h.store).cachedSortedChunkKeys().first(), 1);
    QCOMPARE(StoreTestAccess(h.store).cachedSortedChunkKeys().last(), 48);
    // Row 2 is in chunk 0 again, so that chunk is refetched and becomes the newest entry.
    QCOMPARE(h.store.cellText(2, 0), QStringLiteral("6663"));
    QCOMPARE(StoreTestAccess(h.store).cachedSortedChunkKeys().last(), 0);
    // The shown order is served from its own cache: the file-order cache stays untouched.
    QVERIFY(StoreTestAccess(h.store).cachedChunkKeys().isEmpty());
}

void StoreRowsTest::cellsOutsideTheTableAreEmpty() {
    StoreHarness h;
    QVERIFY(h.open(writePeopleCsv(dir_)));
    // Negative indices, column 4 of a four-column table and row 12 of a twelve-row table all
    // return an empty string.
    QCOMPARE(h.store.cellText(-1, 0), QString());
    QCOMPARE(h.store.cellText(0, -1), QString());
    QCOMPARE(h.store.cellText(0, 4), QString());
    QCOMPARE(h.store.cellText(12, 0), QString());
}

void StoreRowsTest::firstChunkIsLoggedOncePerDocument() {
    StoreHarness h;
    const QString prefix = QStringLiteral("[tables] première plage de 512 lignes lue en ");
    QVERIFY(h.open(numbered_));
    // Opening reads no chunk, so nothing is logged yet.
    QVERIFY(h.logsStartingWith(prefix).isEmpty());
    h.store.cellText(0, 0);
    // Rows 600 and 1200 load chunks 1 and 2. Only the first chunk of a document is logged, so one
    // line remains.
    h.store.cellText(600, 0);
    h.store.cellText(1200, 0);
    QStringList lines = h.logsStartingWith(prefix);
    QCOMPARE(lines.size(), 1);
    // The rest of the line carries the read time in ms with one decimal, then whole ms since the
    // process started.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[tables\\] première plage de 512 lignes lue en "
                                               "\\d+\\.\\d ms, \\d+ ms après le démarrage du "
                                               "processus$"))
                 .match(lines.first())
                 .hasMatch(),
             qPrintable(lines.first()));
    // Reopening the same file counts as a new document, and its first chunk is logged again.
    QVERIFY(h.open(numbered_));
    h.store.cellText(0, 0);
    QCOMPARE(h.logsStartingWith(prefix).size(), 2);
}

void StoreRowsTest::columnWidths_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<double>("width");
    // Three hundred rows of long numeric values in one file and of 200-character texts in another
    // exceed both caps.
    QByteArray longNumbers = "n,t\n";
    QByteArray longTexts = "t\n";
    for (int i = 0; i < 300; ++i) {
        longNumbers += "1.23456789012345678901234567890123456789" + QByteArray::number(i) + ",x\n";
        longTexts += QByteArray(200, 'w') + "\n";
    }
    // With no content there is no column 0, and the width falls back to 80.
    QTest::newRow("no columns") << QByteArray() << qint64(0) << 80.0;
    QTest::newRow("long numbers capped at 220") << longNumbers << qint64(0) << 220.0;
    QTest::newRow("long texts capped at 380") << longTexts << qint64(0) << 380.0;
    // One-letter values and a one-letter header measure narrower than the floor, so 56 is
    // returned.
    QTest::newRow("one character values") << QByteArray("c\na\nb\n") << qint64(0) << 56.0;
}

void StoreRowsTest::columnWidths() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, column);
    QFETCH(double, width);
    StoreHarness h;
    // Before any file is open, the store already answers the fallback width of 80.
    QCOMPARE(h.store.columnWidth(0, TableFont::cell(), TableFont::header()), 80.0);
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("widths.csv"), content)));
    QCOMPARE(h.store.columnWidth(column, TableFont::cell(), TableFont::header()), width);
}

void StoreRowsTest::columnWidthsMeasureTheHeaderAndTheSampledRows() {
    const QFont font = TableFont::cell();
    const QFont headerFont = TableFont::header();
    // The expected width is the widest measure rounded up plus 26. A header is measured 18 wider
    // than its text, so it ends at ceil(text) + 44.
    const auto expected = [](double widest) { return std::ceil(widest) + 26; };
    const QString header = QStringLiteral("un intitulé de colonne assez long");
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("header.csv"), header.toUtf8() + "\n1\n")));
    QCOMPARE(h.store.columnWidth(0, font, headerFont),
             expected(QFontMetricsF(headerFont).horizontalAdvance(header) + 18));

    // Of 1000 rows only the head (0-255), the middle (500-563) and the tail (936-999) are read.
    const QString wide = QStringLiteral("WWWWWWWWWWWWWWWW");
    // Builds a 1000-row file whose only wide value sits at wideRow; every other value is 1.
    const auto fileWithWideRow = [&](int wideRow) {
        QByteArray content = "c\n";
        for (int row = 0; row < 1000; ++row)
            content += row == wideRow ? wide.toUtf8() + "\n" : "1\n";
        return writeFile(dir_, QStringLiteral("wide%1.csv").arg(wideRow), content);
    };
    const double wideWidth = expected(QFontMetricsF(font).horizontalAdvance(wide));
    // Each boundary row of the three sampled ranges makes the column as wide as the W text.
    for (const int row : {0, 255, 500, 563, 936, 999}) {
        QVERIFY(h.open(fileWithWideRow(row)));
        QCOMPARE(h.store.columnWidth(0, font, headerFont), wideWidth);
    }
    // Rows just outside those ranges are never measured, so the column stays at the 56 floor.
    for (const int row : {256, 499, 564, 935}) {
        QVERIFY(h.open(fileWithWideRow(row)));
        QCOMPARE(h.store.columnWidth(0, font, headerFont), 56.0);
    }
}

// Texts ruled out without shaping must be those that shaping would not have made wider: pairs that
// kern, accents, other scripts, a tab, in any order of the rows.
void StoreRowsTest::columnWidthsEqualMeasuringEveryText() {
    const QFont font = TableFont::cell();
    const QFont headerFont = TableFont::header();
    const QStringList texts = {QStringLiteral("AVAVAVAV"),
                               QStringLiteral("To Ty Te"),
                               QStringLiteral("iiiiiiiiiiiiii"),
                               QStringLiteral("Élodie Présent"),
                               QStringLiteral("東京都渋谷区"),
                               QStringLiteral("a\tb"),
                               QStringLiteral("WAVE"),
                               QStringLiteral("x"),
                               QStringLiteral("ﬁ ﬂ œ æ"),
                               QStringLiteral("12 345.67"),
                               QStringLiteral("𝔘𝔫𝔦")};
    // Each rotation of the list moves every text to a new position, so the result must not depend
    // on which rows come first.
    for (int shift = 0; shift < texts.size(); ++shift) {
        QByteArray content = "c\n";
        // Starts from the header c, measured as the store measures it: in the header font plus 18.
        double widest = QFontMetricsF(headerFont).horizontalAdvance(QStringLiteral("c")) + 18;
        for (int i = 0; i < texts.size(); ++i) {
            const QString text = texts.at((i + shift) % texts.size());
            // Each value is quoted, so the tab and the spaces stay within one field.
            content += "\"" + text.toUtf8() + "\"\n";
            widest = std::max(widest, QFontMetricsF(font).horizontalAdvance(text));
        }
        StoreHarness h;
        QVERIFY(h.open(writeFile(dir_, QStringLiteral("mixed%1.csv").arg(shift), content)));
        // The expected width is ceil(widest) + 26, held between the 56 floor and the 380 text cap.
        QCOMPARE(h.store.columnWidth(0, font, headerFont),
                 std::min(380.0, std::max(std::ceil(widest) + 26, 56.0)));
    }
}

TARNIX_QTEST_MAIN(StoreRowsTest)
#include "store_rows_test.moc"
