// Tables the engine opens in milliseconds however wide or long their parts: a hundred thousand
// columns, a row of millions of fields under a short header, rows that widen the table while it
// is indexed, and a cell of megabytes. The store reads the columns and the bytes it shows.
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_test_access.hpp"
#include "table_font.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// A header of `columns` names h0, h1, ... and `rows` rows of cells r<row>c<column>.
QByteArray wideCsv(qint64 columns, qint64 rows) {
    QByteArray text;
    for (qint64 c = 0; c < columns; ++c) text += (c ? ",h" : "h") + QByteArray::number(c);
    text += '\n';
    for (qint64 r = 0; r < rows; ++r) {
        for (qint64 c = 0; c < columns; ++c) {
            text += (c ? ",r" : "r") + QByteArray::number(r) + 'c' + QByteArray::number(c);
        }
        text += '\n';
    }
    return text;
}

// Digits 0 to 9 over and over, `count` of them, one per field.
QByteArray digitFields(qint64 count) {
    QByteArray row;
    row.reserve(2 * count);
    for (qint64 i = 0; i < count; ++i) {
        if (i) row += ',';
        row += static_cast<char>('0' + i % 10);
    }
    return row;
}

// Waits until the index is complete and the names and types read off the main thread are in.
bool settled(StoreHarness& h) {
    return h.settle() && StoreHarness::waitUntil([&h] { return !h.store.columnsReading(); });
}

}  // namespace

class StoreWideTest : public QObject {
    Q_OBJECT

  private slots:
    void hugeCellIsCutForTheGridAndWholeForCopying();
    void wideTableReadsOnlyTheColumnsItShows();
    void rowOfMillionsOfFieldsShowsTheFirstTwoMillion();
    void rowsThatWidenTheTableLaterAreReadOffTheMainThread();

  private:
    QTemporaryDir dir_;
};

// 20 MB in one quoted cell, with doubled quotes and accents, one of them across the cut.
void StoreWideTest::hugeCellIsCutForTheGridAndWholeForCopying() {
    QByteArray cell = QByteArray(CsvDocumentStore::cellBytes - 1, 'a') + "\xC3\xA9";
    while (cell.size() < 20'000'000) cell += "Lorem \"\"ipsum\"\" d\xC3\xA9j\xC3\xA0 vu, ";
    const QString whole =
        QString::fromUtf8(cell).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("cell.csv"),
                             "id,texte,fin\n1,\"" + cell + "\",x\n2,court,y\n")));
    QVERIFY(settled(h));
    CsvDocumentStore& store = h.store;
    QCOMPARE(store.rowCount(), 2);

    // The cache holds the start of the text, never half a character.
    const QString cut = store.cellText(0, 1);
    QCOMPARE(cut.size(), CsvDocumentStore::cellBytes - 1);
    QVERIFY(whole.startsWith(cut));
    QCOMPARE(store.cellText(0, 2), QStringLiteral("x"));
    QCOMPARE(store.cellText(1, 1), QStringLiteral("court"));
    // The width needs only the start; a long text fills the text columns' cap.
    QCOMPARE(store.columnWidth(1, TableFont::cell(), TableFont::header()), 380.0);
    // Copying and editing take the whole text, short cells come from the cache.
    QCOMPARE(store.fullCellText(0, 1), whole);
    QCOMPARE(store.fullCellText(1, 1), QStringLiteral("court"));
    store.setSelectedCell(CsvCellAddress{0, 1});
    store.copySelection();
    QCOMPARE(h.platform->clipboard.size(), 1);
    QCOMPARE(h.platform->clipboard.last().size(), whole.size());
    QVERIFY(h.platform->clipboard.last() == whole);

    // In the shown order of a sort the same holds.
    store.applySort(CsvSort{0, false});
    QVERIFY(StoreHarness::waitUntil([&] { return store.sort().has_value(); }));
    QCOMPARE(store.cellText(0, 1), QStringLiteral("court"));
    QCOMPARE(store.cellText(1, 1), cut);
    QVERIFY(store.fullCellText(1, 1) == whole);
}

void StoreWideTest::wideTableReadsOnlyTheColumnsItShows() {
    constexpr qint64 columns = 100'000;
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("wide.csv"), wideCsv(columns, 3))));
    QVERIFY(settled(h));
    CsvDocumentStore& store = h.store;
    QCOMPARE(store.columnCount(), columns);
    QCOMPARE(store.headers().size(), columns);
    QCOMPARE(store.headers().last(), QStringLiteral("h99999"));
    QCOMPARE(store.columnTypes().size(), columns);
    QCOMPARE(store.cellText(2, columns - 1), QStringLiteral("r2c99999"));
    // One chunk: the rows of the block of columns that holds the cell.
    const qint64 blocks =
        (columns + CsvDocumentStore::chunkColumns - 1) / CsvDocumentStore::chunkColumns;
    QCOMPARE(StoreTestAccess(store).cachedChunkKeys(), QList<qint64>({blocks - 1}));
    QCOMPARE(store.cellText(0, 300), QStringLiteral("r0c300"));
    QCOMPARE(store.cellText(1, 0), QStringLiteral("r1c0"));
    QCOMPARE(StoreTestAccess(store).cachedChunkKeys(), QList<qint64>({blocks - 1, 1, 0}));
    QCOMPARE(store.cellText(0, columns), QString());
    // A column of the middle is measured as any other.
    const double width = store.columnWidth(50'000, TableFont::cell(), TableFont::header());
    QVERIFY(width >= 56 && width < 380);
}

// A short header over a row of three million fields: the table shows the first two million,
// whatever its rows hold past them, and says so in its column count.
void StoreWideTest::rowOfMillionsOfFieldsShowsTheFirstTwoMillion() {
    constexpr qint64 bound = 2'000'000;
    StoreHarness h;
    QVERIFY(h.open(
        writeFile(dir_, QStringLiteral("row.csv"), "a,b\n" + digitFields(3'000'000) + "\n5,6\n")));
    QVERIFY(settled(h));
    CsvDocumentStore& store = h.store;
    QCOMPARE(store.rowCount(), 2);
    QCOMPARE(store.columnCount(), bound);
    QCOMPARE(store.headers().size(), bound);
    QCOMPARE(store.headers().at(1), QStringLiteral("b"));
    QCOMPARE(store.headers().at(2), QString());
    QCOMPARE(store.columnTypes().size(), bound);
    QCOMPARE(store.cellText(0, 0), QStringLiteral("0"));
    QCOMPARE(store.cellText(0, bound - 1), QStringLiteral("9"));
    QCOMPARE(store.cellText(1, 1), QStringLiteral("6"));
    QCOMPARE(store.cellText(1, bound - 1), QString());
    QCOMPARE(store.cellText(0, bound), QString());
}

// The first megabyte has two columns; a row far below has a hundred thousand. The table widens
// when the index reaches it, with names and types read off the main thread.
void StoreWideTest::rowsThatWidenTheTableLaterAreReadOffTheMainThread() {
    constexpr qint64 columns = 100'000;
    QByteArray text = "a,b\n";
    for (int i = 0; i < 400'000; ++i) text += "1,2\n";
    text += digitFields(columns) + "\n3,4\n";
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("widening.csv"), text)));
    CsvDocumentStore& store = h.store;
    QVERIFY(StoreHarness::waitUntil([&] {
        return !store.isIndexing() && !store.columnsReading() && store.columnCount() == columns;
    }));
    QCOMPARE(store.headers().size(), columns);
    QCOMPARE(store.columnTypes().size(), columns);
    QCOMPARE(store.rowCount(), 400'002);
    QCOMPARE(store.cellText(400'000, columns - 1), QStringLiteral("9"));
    QCOMPARE(store.cellText(400'001, 1), QStringLiteral("4"));
    QCOMPARE(store.cellText(0, 1), QStringLiteral("2"));
}

TARNIX_QTEST_MAIN(StoreWideTest)
#include "store_wide_test.moc"
