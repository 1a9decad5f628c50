// The cache of shaped cell texts: each text is shaped for its width, a text too wide is cut to
// its room, and the cache forgets texts no longer painted once it is over its capacity.
#include <QApplication>
#include <QTest>

#include "cell_text_cache.hpp"
#include "qt_test_main.hpp"
#include "table_font.hpp"

using tarnix::CellTextCache;

class CellTextCacheTest : public QObject {
    Q_OBJECT

  private slots:
    void followsTextAndWidth();
    void forgetsCellsNoLongerPainted();
};

void CellTextCacheTest::followsTextAndWidth() {
    const QFont& font = TableFont::cell();
    const QFontMetricsF metrics(font);
    CellTextCache cache;
    const qreal shortWidth = cache.shaped(QStringLiteral("Lyon"), 200, font, metrics).advance;
    QVERIFY(shortWidth > 0);
    QCOMPARE(shortWidth, metrics.horizontalAdvance(QStringLiteral("Lyon")));
    const qreal longWidth = cache.shaped(QStringLiteral("Marseille"), 200, font, metrics).advance;
    QVERIFY(longWidth > shortWidth);
    // Less room: cut at the tail, within the room.
    const CellTextCache::Shaped& cut =
        cache.shaped(QStringLiteral("Marseille"), longWidth / 2, font, metrics);
    QVERIFY(cut.advance <= longWidth / 2);
    QVERIFY(cut.layout && cut.layout->lineCount() == 1);
    // The same text at the same width is one entry, whichever cell shows it.
    QCOMPARE(cache.shaped(QStringLiteral("Lyon"), 200, font, metrics).advance, shortWidth);
    QCOMPARE(cache.size(), 3);
    // A huge text costs no more than its room.
    const CellTextCache::Shaped& huge =
        cache.shaped(QString(1'000'000, QLatin1Char('x')), 100, font, metrics);
    QVERIFY(huge.advance <= 100);
    QVERIFY(huge.advance > 80);
}

void CellTextCacheTest::forgetsCellsNoLongerPainted() {
    const QFont& font = TableFont::cell();
    const QFontMetricsF metrics(font);
    CellTextCache cache;
    auto paintRows = [&](qint64 first, qint64 count) {
        for (qint64 row = first; row < first + count; ++row) {
            cache.shaped(QString::number(row), 100, font, metrics);
        }
        cache.endPaint(30);
    };
    paintRows(0, 25);
    QCOMPARE(cache.size(), 25);
    // Scrolling on: below the capacity nothing is dropped; above it, cells of older paints go.
    paintRows(20, 25);
    QCOMPARE(cache.size(), 45);
    paintRows(40, 25);
    QCOMPARE(cache.size(), 45);  // the rows of the first paint are gone
    for (int i = 0; i < 10; ++i) paintRows(1000 + 25 * i, 25);
    QVERIFY(cache.size() <= 50);
}

TARNIX_QTEST_MAIN(CellTextCacheTest)
#include "cell_text_cache_test.moc"
