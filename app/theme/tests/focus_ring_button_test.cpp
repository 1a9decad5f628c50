// The focus ring the window's buttons share: which focus reasons count as the keyboard's in each
// mode, the ring painted only then and only while the focus stays, in the accent at 60 %.

#include <QApplication>
#include <QPainter>
#include <QTest>

#include "appearance.hpp"
#include "focus_ring_button.hpp"
#include "qt_test_main.hpp"
#include "tarnix_theme.hpp"

namespace {

// A button that is only its ring, on nothing.
class RingOnly : public FocusRingButton {
  public:
    RingOnly(KeyboardReasons reasons, QWidget* parent) : FocusRingButton(parent, reasons) {
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(40, 24);
    }
    using FocusRingButton::focusCameFromKeyboard;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(painter, rect(), 7);
    }
};

// The device pixel in the middle of the button's top edge, under the ring's stroke.
QColor topEdge(QWidget* button) {
    QImage image(button->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // Without the window background under it: the ring alone.
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(button->width(), 1);
}

}  // namespace

Q_DECLARE_METATYPE(FocusRingButton::KeyboardReasons)

class FocusRingButtonTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { appearance_ = std::make_unique<Appearance>(Appearance::Desktop::Ignore); }
    void ringOnlyForKeyboardFocus_data();
    void ringOnlyForKeyboardFocus();

  private:
    std::unique_ptr<Appearance> appearance_;
};

void FocusRingButtonTest::ringOnlyForKeyboardFocus_data() {
    using Reasons = FocusRingButton::KeyboardReasons;
    QTest::addColumn<Reasons>("reasons");
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<bool>("ring");
    struct Case {
        const char* name;
        Qt::FocusReason reason;
        bool withShortcut;
        bool tabOnly;
    };
    const Case cases[] = {
        {"tab", Qt::TabFocusReason, true, true},
        {"backtab", Qt::BacktabFocusReason, true, true},
        {"shortcut", Qt::ShortcutFocusReason, true, false},
        {"mouse", Qt::MouseFocusReason, false, false},
        {"window", Qt::ActiveWindowFocusReason, false, false},
        {"popup", Qt::PopupFocusReason, false, false},
        {"other", Qt::OtherFocusReason, false, false},
    };
    for (const Case& c : cases) {
        QTest::addRow("tab and shortcut, %s", c.name)
            << Reasons::TabAndShortcut << c.reason << c.withShortcut;
        QTest::addRow("tab only, %s", c.name) << Reasons::TabOnly << c.reason << c.tabOnly;
    }
}

void FocusRingButtonTest::ringOnlyForKeyboardFocus() {
    QFETCH(FocusRingButton::KeyboardReasons, reasons);
    QFETCH(Qt::FocusReason, reason);
    QFETCH(bool, ring);
    QWidget window;
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    auto* button = new RingOnly(reasons, &window);
    button->move(0, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    button->setFocus(reason);
    QVERIFY(button->hasFocus());
    QCOMPARE(button->focusCameFromKeyboard(), ring);
    const QColor seen = topEdge(button);
    if (ring) {
        QColor wanted = TarnixTheme::accent();
        wanted.setAlphaF(0.6f);
        QVERIFY2(std::abs(seen.alpha() - wanted.alpha()) <= 4 &&
                     std::abs(seen.red() - wanted.red()) <= 4 &&
                     std::abs(seen.blue() - wanted.blue()) <= 4,
                 qPrintable(seen.name(QColor::HexArgb)));
    } else {
        QCOMPARE(seen.alpha(), 0);
    }

    // The focus leaves: the ring goes with it.
    other->setFocus(Qt::TabFocusReason);
    QVERIFY(!button->focusCameFromKeyboard());
    QCOMPARE(topEdge(button).alpha(), 0);
}

TARNIX_QTEST_MAIN(FocusRingButtonTest)
#include "focus_ring_button_test.moc"
