// The tool button: its label reaches the tool tip and assistive tools; a click always acts, also
// when dimmed; its sizes, fills and symbol ink in each state, in both looks.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "bars_test_support.hpp"
#include "qt_test_main.hpp"
#include "table_tool_button.hpp"
#include "tarnix_theme.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// The background expected under the button: none, the hover colour, or the accent tint used when
// the button is active.
enum class Fill { None, Hover, Active };

}  // namespace

// Registering the enum lets addColumn<Fill> and QFETCH carry it as test data.
Q_DECLARE_METATYPE(Fill)

class TableToolButtonTest : public QObject {
    Q_OBJECT

  private slots:
    void labelIsToolTipAndAccessibleName();
    void clickActsEvenWhenDimmed();
    void keyboardReachesAndPresses();
    void sizes();
    void looks_data();
    void looks();
};

void TableToolButtonTest::labelIsToolTipAndAccessibleName() {
    // The third argument is the compact flag, as in looks, where it picks the 26-point side.
    TableToolButton button(QStringLiteral("Suivant (⌘G)"), QStringLiteral("chevron.down"), true);
    QCOMPARE(button.toolTip(), QStringLiteral("Suivant (⌘G)"));
    QCOMPARE(button.accessibleName(), QStringLiteral("Suivant (⌘G)"));
    // setLabel keeps the label and the accessible name in step.
    button.setLabel(QStringLiteral("Précédent (⇧⌘G)"));
    QCOMPARE(button.label(), QStringLiteral("Précédent (⇧⌘G)"));
    QCOMPARE(button.accessibleName(), QStringLiteral("Précédent (⇧⌘G)"));
}

void TableToolButtonTest::clickActsEvenWhenDimmed() {
    TableToolButton button(QStringLiteral("Suivant"), QStringLiteral("chevron.down"), true);
    int actions = 0;
    // The action callback and the clicked signal are counted separately, and each must reach 2.
    button.setAction([&actions] { ++actions; });
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setDimmed(true);
    // The corner belongs to the hit area too.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(actions, 2);
    QCOMPARE(clicks.count(), 2);
}

void TableToolButtonTest::keyboardReachesAndPresses() {
    QWidget window;
    auto* first = new TableToolButton(QStringLiteral("A"), QStringLiteral("xmark"), true, &window);
    // Both buttons are compact and placed 40 points apart, so neither covers the other.
    auto* second = new TableToolButton(QStringLiteral("B"), QStringLiteral("xmark"), true, &window);
    second->move(40, 0);
    int pressed = 0;
    second->setAction([&pressed] { ++pressed; });
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), second);
    // Space on the focused button runs its action once.
    QTest::keyClick(second, Qt::Key_Space);
    QCOMPARE(pressed, 1);
}

void TableToolButtonTest::sizes() {
    TableToolButton button(QStringLiteral("Ouvrir un fichier"), QStringLiteral("folder"));
    // The button has a fixed size with no layout involved: 30 points, or 26 once compact.
    QCOMPARE(button.size(), QSize(30, 30));
    button.setCompact(true);
    QCOMPARE(button.size(), QSize(26, 26));
}

void TableToolButtonTest::looks_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("dimmed");
    QTest::addColumn<Fill>("fill");
    struct Case {
        const char* name;
        bool compact, active, hovered, dimmed;
        Fill fill;
    };
    // In "active and hovered", the active fill wins over the hover fill. In "dimmed", the fill is
    // unchanged.
    const Case cases[] = {
        {"plain", false, false, false, false, Fill::None},
        {"hovered", false, false, true, false, Fill::Hover},
        {"active", false, true, false, false, Fill::Active},
        {"active and hovered", true, true, true, false, Fill::Active},
        {"dimmed", true, false, false, true, Fill::None},
    };
    // Every case runs in both looks, giving ten rows.
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            // A tag such as "dark, active and hovered" also names the saved picture.
            QTest::addRow("%s, %s", dark ? "dark" : "light", c.name)
                << dark << c.compact << c.active << c.hovered << c.dimmed << c.fill;
        }
    }
}

void TableToolButtonTest::looks() {
    QFETCH(bool, dark);
    QFETCH(bool, compact);
    QFETCH(bool, active);
    QFETCH(bool, hovered);
    QFETCH(bool, dimmed);
    QFETCH(Fill, fill);
    useLook(dark);

    QWidget host;
    host.setAutoFillBackground(true);
    host.resize(40, 40);
    auto* button = new TableToolButton(QStringLiteral("Statistiques de la colonne (⌘I)"),
                                       QStringLiteral("chart.bar.xaxis"), compact, &host);
    button->move(5, 5);
    button->setActive(active);
    button->setDimmed(dimmed);
    host.show();
    hover(button, hovered);
    // This checks that the hover helper took effect before the image is rendered.
    QCOMPARE(button->isHovering(), hovered);

    const QImage image = renderAtScale2(&host);
    // Spaces become dashes and commas are dropped, to make a file name from the data tag.
    savePicture(image, QStringLiteral("tool-button-%1")
                           .arg(QTest::currentDataTag())
                           .replace(QLatin1Char(' '), QLatin1Char('-'))
                           .remove(QLatin1Char(',')));
    const QColor background = TarnixTheme::background();
    // This side must match the sizes the sizes test checks.
    const int side = compact ? 26 : 30;

    // The fill, read just inside a straight edge (clear of the rounded corners and the symbol).
    QColor expected = background;
    if (fill == Fill::Hover) expected = blend(background, TarnixTheme::hover());
    if (fill == Fill::Active) {
        QColor tint = TarnixTheme::accent();
        tint.setAlphaF(0.16f);
        expected = blend(background, tint);
    }
    // The sample is at the horizontal middle, 1.5 points below the top edge, clear of the rounded
    // corners and the symbol.
    const QColor edge = pixelAt(image, 5 + side / 2.0, 5 + 1.5);
    QVERIFY2(near(edge, expected, 2), qPrintable(describe(edge) + " vs " + describe(expected)));
    // Nothing is drawn outside the frame.
    QVERIFY(near(pixelAt(image, 5 + side + 1, 5 + side / 2.0), background, 1));

    // The symbol's fullest ink: the accent when active, else the secondary colour (each blended
    // over the fill), at 0.4 opacity when dimmed.
    QColor ink = active ? TarnixTheme::accent() : TarnixTheme::secondary();
    // Dimming scales the ink's own alpha, so a colour that is already translucent ends up fainter
    // still.
    if (dimmed) ink.setAlphaF(ink.alphaF() * 0.4f);
    // Ink is measured against the expected fill, so a missing or wrong fill shows up in this check
    // too.
    const QColor inkSeen = strongestIn(image, QRectF(5, 5, side, side), expected);
    const QColor inkWanted = blend(expected, ink);
    QVERIFY2(near(inkSeen, inkWanted, 8),
             qPrintable(describe(inkSeen) + " vs " + describe(inkWanted)));
}

TARNIX_QTEST_MAIN(TableToolButtonTest)
#include "table_tool_button_test.moc"
