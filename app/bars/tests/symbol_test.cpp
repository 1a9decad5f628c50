// The symbols: every name draws, in exactly the colour asked for, at the device's resolution;
// the bold weight inks more; an unknown name draws nothing. A sheet of all of them in both looks
// is written for looking at.
#include <QApplication>
#include <QPainter>
#include <QTest>

#include "bars_test_support.hpp"
#include "qt_test_main.hpp"
#include "symbol.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Total coverage of an image (sum of alphas).
qint64 coverage(const QImage& image) {
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += image.pixelColor(x, y).alpha();
    }
    return sum;
}

}  // namespace

class SymbolTest : public QObject {
    Q_OBJECT

  private slots:
    void everySymbolDrawsInItsColour_data();
    void everySymbolDrawsInItsColour();
    void unknownNameDrawsNothing();
    void boldInksMore();
    void paintLandsCentredOnWholeDevicePixels();
    void sheet_data();
    void sheet();
};

void SymbolTest::everySymbolDrawsInItsColour_data() {
    QTest::addColumn<QString>("name");
    for (const QString& name : Symbol::names()) QTest::newRow(qPrintable(name)) << name;
}

void SymbolTest::everySymbolDrawsInItsColour() {
    QFETCH(QString, name);
    const QColor tint = QColor::fromRgb(40, 120, 200, 160);
    const QImage image = Symbol::image(name, 14, 2.0, tint);
    QVERIFY(!image.isNull());
    // Drawn at device resolution, not scaled up from one pixel per point.
    QCOMPARE(image.size(), QSize(28, 28));
    QCOMPARE(image.devicePixelRatio(), 2.0);

    // Solid strokes reach the full alpha asked for; every inked pixel has the tint's colour.
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 40) continue;
            strongest = std::max(strongest, c.alpha());
            QVERIFY2(near(QColor(c.red(), c.green(), c.blue()),
                          QColor(tint.red(), tint.green(), tint.blue()), 4),
                     qPrintable(describe(c)));
        }
    }
    QVERIFY2(strongest >= tint.alpha() - 3, qPrintable(QString::number(strongest)));
    // A margin is left around the drawing: the corner pixels are blank.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(27, 0).alpha(), 0);
}

void SymbolTest::unknownNameDrawsNothing() {
    QVERIFY(!Symbol::exists(QStringLiteral("gear")));
    QVERIFY(Symbol::image(QStringLiteral("gear"), 14, 2.0, Qt::black).isNull());
    QVERIFY(Symbol::image(QStringLiteral("xmark"), 0, 2.0, Qt::black).isNull());
}

void SymbolTest::boldInksMore() {
    for (const QString& name : {QStringLiteral("xmark"), QStringLiteral("chevron.down")}) {
        const qint64 regular = coverage(Symbol::image(name, 10, 2.0, Qt::black));
        const qint64 bold = coverage(Symbol::image(name, 10, 2.0, Qt::black, Symbol::Weight::Bold));
        QVERIFY2(bold > regular * 5 / 4, qPrintable(name));
    }
}

void SymbolTest::paintLandsCentredOnWholeDevicePixels() {
    // A box whose centre falls between device pixels: the symbol is moved onto the grid rather
    // than smeared over two pixels, and stays within half a device pixel of the centre.
    QImage canvas(80, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        Symbol::paint(painter, QRectF(3.3, 5.1, 20, 20), QStringLiteral("xmark"), 16, Qt::black);
    }
    const QImage alone = Symbol::image(QStringLiteral("xmark"), 16, 2.0, Qt::black);
    // Find the offset at which the lone rendering matches the canvas exactly.
    bool matched = false;
    for (int dy = 0; dy < 40 && !matched; ++dy) {
        for (int dx = 0; dx < 40 && !matched; ++dx) {
            bool same = true;
            for (int y = 0; y < alone.height() && same; ++y) {
                for (int x = 0; x < alone.width() && same; ++x) {
                    same =
                        canvas.pixelColor(dx + x, dy + y).alpha() == alone.pixelColor(x, y).alpha();
                }
            }
            if (same) {
                matched = true;
                // Centre (13.3, 15.1) in points is (26.6, 30.2) device pixels; the corner of
                // a 32-pixel square is then 10.6 and 14.2, snapped to 11 and 14.
                QCOMPARE(dx, 11);
                QCOMPARE(dy, 14);
            }
        }
    }
    QVERIFY(matched);
}

void SymbolTest::sheet_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void SymbolTest::sheet() {
    QFETCH(bool, dark);
    useLook(dark);
    const QStringList& names = Symbol::names();
    const int count = static_cast<int>(names.size());
    const int cell = 26;
    QImage image(cell * count * 2, cell * 4 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(TarnixTheme::background());
    QPainter painter(&image);
    for (int i = 0; i < names.size(); ++i) {
        const QRectF box(i * cell, 0, cell, cell);
        Symbol::paint(painter, box, names[i], Symbol::side(13), TarnixTheme::secondary());
        Symbol::paint(painter, box.translated(0, cell), names[i], Symbol::side(11),
                      TarnixTheme::tertiary());
        Symbol::paint(painter, box.translated(0, 2 * cell), names[i], Symbol::side(11),
                      TarnixTheme::accent());
        Symbol::paint(painter, box.translated(0, 3 * cell), names[i], Symbol::side(8),
                      TarnixTheme::text(), Symbol::Weight::Bold);
    }
    painter.end();
    savePicture(image, dark ? QStringLiteral("symbols-dark") : QStringLiteral("symbols-light"));
    // The secondary ink shows against the background in this look.
    QVERIFY(hasInk(image, QRectF(0, 0, cell, cell), TarnixTheme::background()));
}

TARNIX_QTEST_MAIN(SymbolTest)
#include "symbol_test.moc"
