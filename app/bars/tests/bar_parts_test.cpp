// The bars' small parts: the bottom line's height and clamped progress, and counts drawn with
// digits of one width.
#include <QTest>

#include <limits>

#include "bar_bottom_line.hpp"
#include "bar_text.hpp"
#include "bars_test_support.hpp"
#include "qt_test_main.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

class BarPartsTest : public QObject {
    Q_OBJECT

  private slots:
    void bottomLine_data();
    void bottomLine();
    void digitsShareOneWidth();
};

void BarPartsTest::bottomLine_data() {
    QTest::addColumn<std::optional<double>>("progress");
    QTest::addColumn<int>("height");
    QTest::addColumn<qreal>("filled");
    // Without progress the line is 1 point high and unfilled; with any progress it is 2 points
    // high.
    QTest::newRow("none") << std::optional<double>() << 1 << 0.0;
    // Filled width is progress times the 200-point width, clamped: 0.25 gives 50, -0.5 gives 0,
    // 3.0 gives 200, and NaN counts as 0.
    QTest::newRow("quarter") << std::optional<double>(0.25) << 2 << 50.0;
    QTest::newRow("below zero") << std::optional<double>(-0.5) << 2 << 0.0;
    QTest::newRow("above one") << std::optional<double>(3.0) << 2 << 200.0;
    QTest::newRow("not a number") << std::optional<double>(std::numeric_limits<double>::quiet_NaN())
                                  << 2 << 0.0;
}

void BarPartsTest::bottomLine() {
    QFETCH(std::optional<double>, progress);
    QFETCH(int, height);
    QFETCH(qreal, filled);
    useLook(false);
    BarBottomLine line;
    line.setProgress(progress);
    // Only the width is set: the line keeps the height it chose for its progress.
    line.resize(200, line.height());
    QCOMPARE(line.height(), height);
    QCOMPARE(line.filledWidth(), filled);

    // Accent from the leading edge for the filled width, divider after it, never beyond.
    const QImage image = renderAtScale2(&line);
    const QColor divider = TarnixTheme::divider(line.palette());
    // The probes sit on device-pixel centres on either side of the 50-point edge and at both ends,
    // on the bottom row at height - 0.5.
    for (const qreal x : {0.5, 49.5, 50.5, 199.5}) {
        // With filled 200 ("above one") every probe, even 199.5, must be accent.
        const QColor wanted = x < filled ? TarnixTheme::accent() : divider;
        QVERIFY2(near(pixelAt(image, x, height - 0.5), wanted, 1),
                 qPrintable(QString::number(x) + ": " + describe(pixelAt(image, x, height - 0.5))));
    }
}

void BarPartsTest::digitsShareOneWidth() {
    BarText text(TarnixTheme::font(11),
                 [](const QPalette& p) { return TarnixTheme::secondary(p); });
    text.setTabularDigits(true);
    text.setText(QStringLiteral("1 111 sur 1 111"));
    const int ones = text.sizeHint().width();
    text.setText(QStringLiteral("8 888 sur 8 888"));
    // Tabular digits give '1' and '8' one width, so the two counts measure the same.
    QCOMPARE(text.sizeHint().width(), ones);
    // Other characters keep their own widths.
    text.setText(QStringLiteral("8 888 sur 8 888 et plus"));
    QVERIFY(text.sizeHint().width() > ones);
}

TARNIX_QTEST_MAIN(BarPartsTest)
#include "bar_parts_test.moc"
