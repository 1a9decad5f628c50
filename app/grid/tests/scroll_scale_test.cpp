// The vertical bar's mapping between 64-bit offsets and int bar values.
#include <QTest>

#include "scroll_scale.hpp"

using tarnix::ScrollScale;

// Checks ScrollScale in both modes: up to directLimit bar values equal offsets, and above it the
// bar spans scaledRange values.
class ScrollScaleTest : public QObject {
    Q_OBJECT

  private slots:
    void direct_data();
    void direct();
    void scaled_data();
    void scaled();
};

void ScrollScaleTest::direct_data() {
    QTest::addColumn<qint64>("maxOffset");
    QTest::newRow("nothing to scroll") << qint64{0};
    // A negative maximum, as when content is shorter than the view, is expected to give a bar
    // maximum of 0.
    QTest::newRow("content shorter than the view") << qint64{-300};
    QTest::newRow("a few rows") << qint64{1000};
    QTest::newRow("at the limit") << ScrollScale::directLimit;
}

void ScrollScaleTest::direct() {
    QFETCH(qint64, maxOffset);
    const ScrollScale scale(maxOffset, 400, 26);
    // Mirrors that: -300 gives 0, while 1000 stays 1000.
    const qint64 expectedMax = std::max<qint64>(0, maxOffset);
    QVERIFY(!scale.isScaled());
    QCOMPARE(scale.maximum(), expectedMax);
    QCOMPARE(scale.pageStep(), 400);
    QCOMPARE(scale.singleStep(), 26);
    // Offsets 0, a third and the end must map to the same value both ways, e.g. 333 for a maximum
    // of 1000.
    for (const qint64 offset : {qint64{0}, expectedMax / 3, expectedMax}) {
        QCOMPARE(scale.valueFor(offset), offset);
        QCOMPARE(scale.offsetFor(static_cast<int>(offset)), offset);
    }
    QCOMPARE(scale.clamp(-5), 0);
    QCOMPARE(scale.clamp(expectedMax + 5), expectedMax);
}

void ScrollScaleTest::scaled_data() {
    QTest::addColumn<qint64>("maxOffset");
    QTest::newRow("just past the limit") << ScrollScale::directLimit + 1;
    // The maximum offset is the content height, rows times 26, less a view of 390.
    QTest::newRow("100 million rows") << qint64{100'000'000} * 26 - 390;
    QTest::newRow("5 billion rows") << qint64{5'000'000'000} * 26 - 390;
    QTest::newRow("2^62 pixels") << (qint64{1} << 62);
}

void ScrollScaleTest::scaled() {
    QFETCH(qint64, maxOffset);
    const ScrollScale scale(maxOffset, 390, 26);
    QVERIFY(scale.isScaled());
    QCOMPARE(scale.maximum(), ScrollScale::scaledRange);
    QVERIFY(scale.pageStep() >= 1);
    QVERIFY(scale.singleStep() >= 1);
    QVERIFY(scale.pageStep() >= scale.singleStep());

    // Both ends are exact, whichever way.
    QCOMPARE(scale.valueFor(0), 0);
    QCOMPARE(scale.valueFor(maxOffset), ScrollScale::scaledRange);
    QCOMPARE(scale.offsetFor(0), 0);
    QCOMPARE(scale.offsetFor(ScrollScale::scaledRange), maxOffset);
    // An offset past the end still maps to the top bar value.
    QCOMPARE(scale.valueFor(maxOffset + 1000), ScrollScale::scaledRange);

    // In between, each value stands for its share of the length, and an offset shows at the
    // value it came from (give or take a rounding tie).
    const double perValue = static_cast<double>(maxOffset) / ScrollScale::scaledRange;
    for (const int value : {1, 12345, ScrollScale::scaledRange / 3, ScrollScale::scaledRange / 2,
                            ScrollScale::scaledRange - 1}) {
        const qint64 offset = scale.offsetFor(value);
        // Each offset lies within one pixel of value × maxOffset / scaledRange.
        QVERIFY(std::abs(static_cast<double>(offset) - value * perValue) <= 1.0);
        QVERIFY(std::abs(scale.valueFor(offset) - value) <= 1);
        // Offsets must strictly increase from one bar value to the next, so no two values show the
        // same offset.
        QVERIFY(scale.offsetFor(value) < scale.offsetFor(value + 1));
    }
}

QTEST_APPLESS_MAIN(ScrollScaleTest)
#include "scroll_scale_test.moc"
