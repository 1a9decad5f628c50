// One line of panel text: middle shortening and digits of equal width.
#include <QApplication>
#include <QTest>

#include "panel_text.hpp"
#include "qt_test_main.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;

class PanelTextTest : public QObject {
    Q_OBJECT

  private slots:
    void shortensInTheMiddle_data();
    void shortensInTheMiddle();
    void digitsShareOneWidth();
};

void PanelTextTest::shortensInTheMiddle_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("room");
    QTest::newRow("fits") << QStringLiteral("Paris") << 200.0;
    QTest::newRow("long word") << QStringLiteral("Saint-Rémy-de-Provence-sur-Durance") << 60.0;
    QTest::newRow("digits") << QStringLiteral("12345678901234567890") << 40.0;
    // Characters of two code units, and a letter with a combining accent: never cut inside.
    QTest::newRow("pictographs") << QStringLiteral(
                                        "\U0001F600\U0001F601\U0001F602\U0001F603"
                                        "\U0001F604\U0001F605\U0001F606")
                                 << 30.0;
    QTest::newRow("combining") << QStringLiteral(
                                      "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
                                      "e\u0301e\u0301e\u0301")
                               << 25.0;
    QTest::newRow("no room") << QStringLiteral("abc") << 0.0;
}

void PanelTextTest::shortensInTheMiddle() {
    QFETCH(QString, text);
    QFETCH(qreal, room);
    for (const bool tabular : {false, true}) {
        const PanelText line(TarnixTheme::font(11), tabular);
        const QString shown = line.elidedMiddle(text, room);
        if (line.width(text) <= room) {
            QCOMPARE(shown, text);
            continue;
        }
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        QVERIFY2(cut >= 0, qPrintable(shown));
        const QString head = shown.left(cut);
        const QString tail = shown.mid(cut + 1);
        QVERIFY(text.startsWith(head));
        QVERIFY(text.endsWith(tail));
        QVERIFY(head.size() + tail.size() < text.size());
        // The start keeps as much as the end or one character more.
        QVERIFY(head.size() >= tail.size());
        // Within the room unless even the ellipsis alone is wider.
        QVERIFY(line.width(shown) <= room || (head.isEmpty() && tail.isEmpty()));
        for (const QString& piece : {head, tail}) {
            if (piece.isEmpty()) continue;
            QVERIFY(!piece.back().isHighSurrogate());
            QVERIFY(!piece.front().isLowSurrogate());
            QVERIFY(piece.front() != QChar(0x0301));
        }
        QVERIFY(!text.at(head.size()).isMark());
        // Not shortened further than needed: less room is left than another character takes.
        QVERIFY(room - line.width(shown) < line.width(QStringLiteral("WW")));
    }
}

void PanelTextTest::digitsShareOneWidth() {
    const PanelText tabular(TarnixTheme::font(11), true);
    const PanelText plain(TarnixTheme::font(11), false);
    // Numbers of as many digits take the same room, so stacked figures line up.
    QCOMPARE(tabular.width(QStringLiteral("1 111")), tabular.width(QStringLiteral("8 808")));
    QCOMPARE(tabular.width(QStringLiteral("12,5 %")), tabular.width(QStringLiteral("90,0 %")));
    // Other characters keep their own width.
    QCOMPARE(tabular.width(QStringLiteral("abc")), plain.width(QStringLiteral("abc")));
    QVERIFY(tabular.width(QStringLiteral("1")) >= plain.width(QStringLiteral("1")));
}

TARNIX_QTEST_MAIN(PanelTextTest)
#include "panel_text_test.moc"
