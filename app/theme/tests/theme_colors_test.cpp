// The light and dark looks: how they are chosen, the palettes, the colours drawn from them, and a
// rendered sample of both read back pixel by pixel.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <cmath>

#include "appearance.hpp"
#include "qt_test_main.hpp"
#include "table_color.hpp"
#include "tarnix_palette.hpp"
#include "tarnix_theme.hpp"
#include "theme_swatch.hpp"

namespace {

// Read by Appearance to force a look. The data of environmentForcesTheLook expect "dark" and
// "light" to be matched regardless of letter case and surrounding spaces.
const char* const appearanceVariable = "TARNIX_TABLES_APPEARANCE";

// `top` composited over the opaque `under`, as painting it would.
QColor over(const QColor& top, const QColor& under) {
    // Uses only top's alpha and returns an opaque colour, so `under` must itself be opaque. Hover
    // ink at 0.045 over base mixes 4.5 % ink into base.
    const float a = top.alphaF();
    return QColor::fromRgbF(a * top.redF() + (1 - a) * under.redF(),
                            a * top.greenF() + (1 - a) * under.greenF(),
                            a * top.blueF() + (1 - a) * under.blueF());
}

double luminance(const QColor& c) {
    // Converts an sRGB channel to linear light: up to 0.03928 the curve is a straight division by
    // 12.92, above it a 2.4 power.
    const auto linear = [](float v) {
        return v <= 0.03928f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1 and black 0.
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The contrast ratio of two opaque colours, 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 added to both keeps the ratio finite for black. White on black gives (1 + 0.05) /
    // (0 + 0.05) = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Compares the 8-bit channels, alpha included, each within ±tolerance, so an antialiased or
// rounded pixel still matches.
bool near(const QColor& actual, const QColor& expected, int tolerance = 2) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QColor pixelAt(const QImage& image, QPoint logical) {
    // Scales by the image's own ratio and rounds. At ratio 2, logical (5, 3) reads device pixel
    // (10, 6), the top-left of its 2×2 block.
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(qRound(logical.x() * ratio), qRound(logical.y() * ratio));
}

// On failure, prints both colours as #AARRGGBB so the mismatch can be read in the log.
#define VERIFY_NEAR(actual, expected)                                                    \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 is not %2")           \
                                                    .arg((actual).name(QColor::HexArgb), \
                                                         (expected).name(QColor::HexArgb))))

// The contrast of two opaque colours lies within [low, high].
#define VERIFY_CONTRAST(a, b, low, high)                                                        \
    do {                                                                                        \
        const double ratio = contrast(a, b);                                                    \
        QVERIFY2(ratio >= (low) && ratio <= (high),                                             \
                 qPrintable(QStringLiteral("contrast of %1 on %2 is %3")                        \
                                .arg((a).name(), (b).name(), QString::number(ratio, 'f', 2)))); \
    } while (false)

}  // namespace

// Most tests build their own Appearance with Desktop::Ignore, so no desktop answer changes the
// look mid-test. setDark on it installs the look's palette in the application, which the colour
// getters then read.
class ThemeColorsTest : public QObject {
    Q_OBJECT

  private slots:
    // Cleared before every test, so only a test that sets the variable sees a forced look.
    void init() { qunsetenv(appearanceVariable); }
    void cleanupTestCase() { qunsetenv(appearanceVariable); }

    // Pins both accents by name and checks them as opaque. The names would catch a change in how
    // the float components round to 8-bit channels.
    void accentHasOneValuePerLook() {
        QCOMPARE(TableColor::accentFor(false).name(), QStringLiteral("#4a6387"));
        QCOMPARE(TableColor::accentFor(true).name(), QStringLiteral("#94abcc"));
        QCOMPARE(TableColor::accentFor(false).alphaF(), 1.0f);
        QCOMPARE(TableColor::accentFor(true).alphaF(), 1.0f);
    }

    // `forced` says whether the value is recognised at all, and `dark` matters only when it is. An
    // unknown word and an empty value both leave the look unforced.
    void environmentForcesTheLook_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << QByteArray("dark") << true << true;
        QTest::newRow("light") << QByteArray("light") << true << false;
        QTest::newRow("any letter case, spaces") << QByteArray(" Dark ") << true << true;
        QTest::newRow("unknown word") << QByteArray("sepia") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
    }
    void environmentForcesTheLook() {
        QFETCH(QByteArray, value);
        QFETCH(bool, forced);
        QFETCH(bool, dark);
        // Set before either Appearance below is built, so both constructions see it.
        qputenv(appearanceVariable, value);
        // Start from the opposite look, so that a forced look visibly changes everything.
        Appearance(Appearance::Desktop::Ignore).setDark(!dark);
        // Built after the temporary switched to the opposite look, so a forced value must switch
        // the application back through this constructor.
        const Appearance appearance(Appearance::Desktop::Ignore);
        QCOMPARE(appearance.isForced(), forced);
        if (!forced) return;  // the offscreen platform starts light; nothing more to see
        QCOMPARE(appearance.isDark(), dark);
        QCOMPARE(Appearance::currentIsDark(), dark);
        // Every consumer follows the forced look: both accent getters, the application palette's
        // Window, and the style, which must be fusion.
        QCOMPARE(TableColor::accent(), TableColor::accentFor(dark));
        QCOMPARE(TarnixTheme::accent(), TableColor::accentFor(dark));
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window),
                 TarnixPalette::forLook(dark).color(QPalette::Window));
        QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
    }

    // A forced look must not be undone by the desktop. Scheme 2 is the light preference, yet the
    // dark look stays and no changed signal fires.
    void forcedLookIgnoresTheDesktop() {
        qputenv(appearanceVariable, "dark");
        Appearance appearance(Appearance::Desktop::Ignore);
        QSignalSpy changed(&appearance, &Appearance::changed);
        appearance.applyDesktopScheme(2);
        QVERIFY(appearance.isDark());
        QCOMPARE(changed.count(), 0);
        // An explicit switch still works, for the render mode.
        appearance.setDark(false);
        QVERIFY(!appearance.isDark());
        // The accent follows the explicit switch even though the variable still forces dark.
        QCOMPARE(TableColor::accent(), TableColor::accentFor(false));
    }

    // Without a session bus the look stays the one the palette gave, and nothing waits for a
    // portal. (The bus address is set before anything in this process opens the session bus.)
    void withoutADesktopBusTheStartingLookStays() {
        // Points the session bus at a socket path that cannot exist, so the Appearance below,
        // built with the default desktop handling, gets no portal answer.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarnix-test-bus");
        // Starts from the dark look, so the light result below cannot be left over from an earlier
        // test.
        Appearance(Appearance::Desktop::Ignore).setDark(true);
        Appearance appearance;
        QVERIFY(!appearance.isForced());
        QVERIFY(!appearance.isDark());  // the offscreen platform's palette is light
        QCOMPARE(TableColor::accent(), TableColor::accentFor(false));
    }

    // Each row pairs the portal's answer with the look the palette suggests. 1 means dark and 2
    // light whatever the palette; no answer, 0 and an unknown value such as 3 fall back to the
    // palette.
    void desktopSchemeChoosesTheLook_data() {
        QTest::addColumn<int>("scheme");  // -1: the portal gave no usable answer
        QTest::addColumn<bool>("paletteDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no answer, light palette") << -1 << false << false;
        QTest::newRow("no answer, dark palette") << -1 << true << true;
        QTest::newRow("no preference, light palette") << 0 << false << false;
        QTest::newRow("no preference, dark palette") << 0 << true << true;
        QTest::newRow("prefers dark over a light palette") << 1 << false << true;
        QTest::newRow("prefers dark") << 1 << true << true;
        QTest::newRow("prefers light over a dark palette") << 2 << true << false;
        QTest::newRow("prefers light") << 2 << false << false;
        QTest::newRow("unknown value") << 3 << true << true;
    }
    void desktopSchemeChoosesTheLook() {
        QFETCH(int, scheme);
        QFETCH(bool, paletteDark);
        QFETCH(bool, dark);
        const std::optional<uint> answer =
            scheme < 0 ? std::nullopt : std::optional<uint>(static_cast<uint>(scheme));
        // A static call, so each row is checked without an Appearance or a bus.
        QCOMPARE(Appearance::darkFromDesktop(answer, paletteDark), dark);
    }

    // The fallback judges a palette by its own colours, so TarnixPalette's two looks must land on
    // opposite sides.
    void paletteLightnessDecidesTheFallback() {
        QVERIFY(!Appearance::looksDark(TarnixPalette::light()));
        QVERIFY(Appearance::looksDark(TarnixPalette::dark()));
    }

    // A change of the desktop's scheme switches everything while the program runs.
    void followsTheDesktopWithoutRestart() {
        Appearance appearance(Appearance::Desktop::Ignore);
        appearance.setDark(false);
        QSignalSpy changed(&appearance, &Appearance::changed);
        QWidget shown;
        shown.setAttribute(Qt::WA_DontShowOnScreen);
        // Shown with WA_DontShowOnScreen, so the widget is live and receives the palette change
        // without appearing on screen.
        shown.show();

        appearance.applyDesktopScheme(1);
        QVERIFY(appearance.isDark());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), true);
        QCOMPARE(TableColor::accent(), TableColor::accentFor(true));
        // QTRY_ polls, because the widget's own palette may update through events after the
        // switch.
        QTRY_COMPARE(shown.palette().color(QPalette::Window),
                     TarnixPalette::dark().color(QPalette::Window));

        // Applying the same scheme again emits nothing: changed counts only real switches.
        appearance.applyDesktopScheme(1);
        QCOMPARE(changed.count(), 1);

        // Back to light, which is a second emission, and the widget follows again.
        appearance.applyDesktopScheme(2);
        QVERIFY(!appearance.isDark());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(TableColor::accent(), TableColor::accentFor(false));
        QTRY_COMPARE(shown.palette().color(QPalette::Window),
                     TarnixPalette::light().color(QPalette::Window));
    }

    // Every colour of the theme comes from the palette it is given (the application's by default).
    void colorsComeFromThePalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void colorsComeFromThePalette() {
        QFETCH(bool, dark);
        Appearance appearance(Appearance::Desktop::Ignore);
        appearance.setDark(dark);
        // Copied after setDark, so it holds the palette of the look just installed.
        const QPalette palette = QGuiApplication::palette();
        // Text is the ink. TarnixPalette sets Text and WindowText alike, so the tints built on
        // WindowText must match this RGB as well.
        const QColor ink = palette.color(QPalette::Text);
        const struct {
            const char* name;
            QColor color;
            qreal alpha;
        } tints[] = {
            {"hover", TableColor::hover(), TableColor::hoverAlpha},
            {"selection", TableColor::selection(), TableColor::selectionAlpha},
            {"hairline", TableColor::hairline(), TableColor::hairlineAlpha},
            {"theme hover", TarnixTheme::hover(), TableColor::hoverAlpha},
            {"secondary", TarnixTheme::secondary(), TarnixTheme::secondaryAlpha},
            {"tertiary", TarnixTheme::tertiary(), TarnixPalette::tertiaryAlpha},
        };
        for (const auto& tint : tints) {
            // rgb() drops alpha, so this compares only the colour; the next line checks the alpha
            // against its constant within 1e-4.
            QVERIFY2(tint.color.rgb() == ink.rgb(), tint.name);
            QVERIFY2(std::abs(tint.color.alphaF() - tint.alpha) < 1e-4, tint.name);
        }
        QCOMPARE(TarnixTheme::background(), palette.color(QPalette::Window));
        QCOMPARE(TarnixTheme::surface(), palette.color(QPalette::Base));
        QCOMPARE(TarnixTheme::text(), palette.color(QPalette::WindowText));
        QCOMPARE(TarnixTheme::divider(), palette.color(QPalette::Mid));

        // A widget's own palette wins over the application's.
        const QPalette other = TarnixPalette::forLook(!dark);
        // The opposite look's palette, passed explicitly, must win over the application's, whose
        // colours differ.
        QCOMPARE(TableColor::hover(other).rgb(), other.color(QPalette::Text).rgb());
        QCOMPARE(TarnixTheme::background(other), other.color(QPalette::Window));
    }

    // Text stays readable on every background, the quieter colours stay in their order, and the
    // tints and lines remain visible without shouting.
    void palettesAreReadableAndQuiet_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void palettesAreReadableAndQuiet() {
        QFETCH(bool, dark);
        const QPalette p = TarnixPalette::forLook(dark);
        const QColor base = p.color(QPalette::Base);
        const QColor window = p.color(QPalette::Window);
        const QColor accent = TableColor::accentFor(dark);
        // Colours that carry alpha are composited over their background first, because contrast()
        // needs opaque colours.
        const QColor secondary = over(TarnixTheme::secondary(p), base);
        const QColor tertiary = over(TarnixTheme::tertiary(p), base);

        // Floors by role: body text 12:1, button and tooltip text 7:1, and secondary text, accent
        // and selected text 4.5:1.
        VERIFY_CONTRAST(p.color(QPalette::Text), base, 12, 21);
        VERIFY_CONTRAST(p.color(QPalette::WindowText), window, 12, 21);
        VERIFY_CONTRAST(p.color(QPalette::ButtonText), p.color(QPalette::Button), 7, 21);
        VERIFY_CONTRAST(p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase), 7, 21);
        VERIFY_CONTRAST(secondary, base, 4.5, 21);
        VERIFY_CONTRAST(over(TarnixTheme::secondary(p), window), window, 4.5, 21);
        // Upper bounds taken from secondary keep the order: tertiary and disabled text may never
        // stand out more than secondary.
        VERIFY_CONTRAST(tertiary, base, 2, contrast(secondary, base));
        VERIFY_CONTRAST(accent, base, 4.5, 21);
        VERIFY_CONTRAST(accent, window, 4.5, 21);
        VERIFY_CONTRAST(p.color(QPalette::HighlightedText), p.color(QPalette::Highlight), 4.5, 21);
        VERIFY_CONTRAST(p.color(QPalette::Disabled, QPalette::Text), base, 1.5,
                        contrast(secondary, base));

        // Window and surface differ, but only slightly; so do the tints and lines from the surface.
        VERIFY_CONTRAST(window, base, 1.03, 1.3);
        const QColor hover = over(TableColor::hover(p), base);
        const QColor selection = over(TableColor::selection(p), base);
        const QColor hairline = over(TableColor::hairline(p), base);
        // Each tint is capped by the next stronger one, giving hover < selection < hairline in
        // contrast with the surface; the hairline itself stays within 1.1 to 1.5.
        VERIFY_CONTRAST(hover, base, 1.03, contrast(selection, base));
        VERIFY_CONTRAST(selection, base, 1.03, contrast(hairline, base));
        VERIFY_CONTRAST(hairline, base, 1.1, 1.5);
        // The divider is measured against the window, where bars and panels draw it, and may go
        // slightly beyond the hairline's ceiling.
        VERIFY_CONTRAST(TarnixTheme::divider(p), window, 1.1, 1.6);
    }

    // The sample drawn in both looks, kept as pictures in the build directory, read back at places
    // where one colour of the theme must show.
    void renderedSampleShowsTheTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void renderedSampleShowsTheTheme() {
        QFETCH(bool, dark);
        Appearance appearance(Appearance::Desktop::Ignore);
        appearance.setDark(dark);
        ThemeSwatch swatch;
        // renderAt(2) draws at scale 2, so the image is twice the sample's logical size in each
        // direction.
        const QImage image = swatch.renderAt(2);
        QCOMPARE(image.size(), QSize(ThemeSwatch::sampleWidth * 2, ThemeSwatch::sampleHeight * 2));
        // THEME_TEST_OUTPUT_DIR is a string literal joined to the file name at compile time; one
        // picture per look is written.
        const QString file = QStringLiteral(THEME_TEST_OUTPUT_DIR "/theme-%1.png")
                                 .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(image.save(file));

        const QPalette p = TarnixPalette::forLook(dark);
        const QColor base = p.color(QPalette::Base);
        const QColor accent = TableColor::accentFor(dark);
        // Each probe point shows one theme colour alone. Tinted probes are compared with the tint
        // composited over the surface, since the rendered pixel is opaque there.
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::windowPoint()), p.color(QPalette::Window));
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::blankOf(0)), base);
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::blankOf(1)), over(TableColor::hover(p), base));
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::blankOf(2)), over(TableColor::selection(p), base));
        // The fourth blank's expected tint is the accent at alpha 0.08 over the surface.
        QColor match = accent;
        match.setAlphaF(0.08f);
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::blankOf(3)), over(match, base));
        // One logical pixel above the top of row 1, in the first blank's column, is where the
        // hairline between rows is expected.
        const QPoint hairline(ThemeSwatch::blankOf(0).x(), ThemeSwatch::rowTop(1) - 1);
        VERIFY_NEAR(pixelAt(image, hairline), over(TableColor::hairline(p), base));
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::accentPoint()), accent);
        // The selected cell's outline: 1.5 px of accent, 1.5 px inside the cell's left edge.
        const QPoint outline(ThemeSwatch::selectedColumnLeft + 1, ThemeSwatch::rowTop(2) + 13);
        // Reads device pixels directly. With L as selectedColumnLeft, x·2+1 is device column 2L+3,
        // which is logical L+1.5, a half-pixel position that pixelAt's rounding cannot address.
        VERIFY_NEAR(image.pixelColor(outline.x() * 2 + 1, outline.y() * 2), accent);
    }

    // The style's own controls drawn with our palettes: fields on the surface, the text selection
    // in the highlight.
    void standardControlsUseThePalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void standardControlsUseThePalette() {
        QFETCH(bool, dark);
        Appearance appearance(Appearance::Desktop::Ignore);
        appearance.setDark(dark);
        // Never put on screen, but show() still lays the panel out, and the geometries read below
        // depend on that.
        QWidget panel;
        panel.setAttribute(Qt::WA_DontShowOnScreen);
        auto* layout = new QGridLayout(&panel);
        auto* field = new QLineEdit(QStringLiteral("Saint-Étienne"));
        field->setFixedWidth(260);
        field->selectAll();
        auto* empty = new QLineEdit;
        empty->setPlaceholderText(QStringLiteral("Aller à la ligne"));
        auto* disabled = new QPushButton(QStringLiteral("Enregistrer"));
        disabled->setEnabled(false);
        auto* check = new QCheckBox(QStringLiteral("Statistiques en ligne"));
        check->setChecked(true);
        auto* combo = new QComboBox;
        combo->addItem(QStringLiteral("contient"));
        auto* progress = new QProgressBar;
        progress->setValue(40);
        auto* scroll = new QScrollBar(Qt::Horizontal);
        layout->addWidget(field, 0, 0);
        layout->addWidget(empty, 0, 1);
        layout->addWidget(new QPushButton(QStringLiteral("Ouvrir un fichier…")), 1, 0);
        layout->addWidget(disabled, 1, 1);
        layout->addWidget(check, 2, 0);
        layout->addWidget(combo, 2, 1);
        layout->addWidget(progress, 3, 0);
        layout->addWidget(scroll, 3, 1);
        panel.show();
        // Highlight is the same in every colour group, so the selected text shows in it whether or
        // not the window counts as active.
        field->setFocus();

        QImage image(panel.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        panel.render(&image);
        QVERIFY(image.save(QStringLiteral(THEME_TEST_OUTPUT_DIR "/controls-%1.png")
                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))));

        const QPalette p = TarnixPalette::forLook(dark);
        // Inset 6 px from the empty field's edges and read at its right end, away from the frame
        // and the placeholder text, so the pixel is plain Base.
        const QRect inField = empty->geometry().adjusted(6, 6, -6, -6);
        VERIFY_NEAR(pixelAt(image, QPoint(inField.right(), inField.center().y())),
                    p.color(QPalette::Base));
        // Logical (2, 2) lies in the layout's margin, outside every control.
        VERIFY_NEAR(pixelAt(image, QPoint(2, 2)), p.color(QPalette::Window));
        // Counts logical points in the first field that match Highlight; more than 100 shows a
        // real selection band rather than a stray pixel.
        int highlighted = 0;
        const QRect selected = field->geometry();
        for (int y = selected.top(); y <= selected.bottom(); ++y) {
            for (int x = selected.left(); x <= selected.right(); ++x) {
                if (near(pixelAt(image, QPoint(x, y)), p.color(QPalette::Highlight))) ++highlighted;
            }
        }
        QVERIFY2(highlighted > 100, qPrintable(QString::number(highlighted)));
    }

    // A sample already on screen takes the other look when the appearance switches.
    void shownSampleSwitchesLook() {
        Appearance appearance(Appearance::Desktop::Ignore);
        appearance.setDark(false);
        ThemeSwatch swatch;
        swatch.setAttribute(Qt::WA_DontShowOnScreen);
        swatch.show();
        // Before the switch, the accent probe must show the light accent.
        VERIFY_NEAR(pixelAt(swatch.renderAt(2), ThemeSwatch::accentPoint()),
                    TableColor::accentFor(false));
        appearance.setDark(true);
        // Waits for the swatch's own palette to become the dark one before rendering again, so the
        // next render sees the new look.
        QTRY_COMPARE(swatch.palette().color(QPalette::Base),
                     TarnixPalette::dark().color(QPalette::Base));
        const QImage image = swatch.renderAt(2);
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::accentPoint()), TableColor::accentFor(true));
        // The blank cell confirms that the background switched too, not only the accent.
        VERIFY_NEAR(pixelAt(image, ThemeSwatch::blankOf(0)),
                    TarnixPalette::dark().color(QPalette::Base));
    }
};

TARNIX_QTEST_MAIN(ThemeColorsTest)
#include "theme_colors_test.moc"
