// The sans family chosen among installed families, and the fonts made from it.

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTest>

#include "qt_test_main.hpp"
#include "sans_family.hpp"
#include "table_font.hpp"
#include "tarnix_theme.hpp"

namespace {

// Lets data rows write "no family" as an empty QString, turning it into the empty optional that
// SansFamily::choose returns when no preferred family is installed.
std::optional<QString> familyOrNothing(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    return name;
}

}  // namespace

class ThemeFontsTest : public QObject {
    Q_OBJECT

  private slots:
    // The result follows SansFamily's own preference order, not the order of `installed`: the
    // four-name row yields "Neue Haas Grotesk Text Pro" although it is listed last, and with all
    // five installed "Neue Haas Grotesk Text" wins over the Pro family.
    void choosesFirstInstalledPreference_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("expected");  // empty: no family
        QTest::newRow("only Helvetica") << QStringList{"DejaVu Sans", "Helvetica"} << "Helvetica";
        QTest::newRow("Inter only") << QStringList{"DejaVu Sans", "Inter", "Noto Sans"} << "Inter";
        QTest::newRow("several, first of the list wins")
            << QStringList{"Inter", "Helvetica", "Helvetica Neue", "Neue Haas Grotesk Text Pro"}
            << "Neue Haas Grotesk Text Pro";
        QTest::newRow("all five") << QStringList{"Inter", "Helvetica", "Helvetica Neue",
                                                 "Neue Haas Grotesk Text Pro",
                                                 "Neue Haas Grotesk Text"}
                                  << "Neue Haas Grotesk Text";
        QTest::newRow("none of the five") << QStringList{"DejaVu Sans", "Noto Sans"} << "";
        // Exact names only: another letter case or a longer name is a different family.
        QTest::newRow("near names are not the family")
            << QStringList{"helvetica", "Inter Display", "Helvetica Neue LT", "Inter "} << "";
        // An empty list of installed families yields no family rather than failing.
        QTest::newRow("nothing installed") << QStringList{} << "";
    }
    void choosesFirstInstalledPreference() {
        QFETCH(QStringList, installed);
        QFETCH(QString, expected);
        // Comparing the optionals checks presence as well as the name, so a wrong fallback and a
        // wrong family both fail.
        QCOMPARE(SansFamily::choose(installed), familyOrNothing(expected));
    }

    // Whatever the family, a font has the asked pixel size and weight; without a family it is the
    // application's font.
    void fontsOfAFamilyOrOfTheSystem_data() {
        // The "system" rows install none of the preferred families, so they exercise the fallback
        // to the application font.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QFont::Weight>("weight");
        const QStringList onlyHelvetica{"DejaVu Sans", "Helvetica"};
        const QStringList noneOfThem{"DejaVu Sans"};
        QTest::newRow("Helvetica, cell") << onlyHelvetica << 12 << QFont::Normal;
        QTest::newRow("Helvetica, header") << onlyHelvetica << 11 << QFont::Medium;
        QTest::newRow("Helvetica, panel title") << onlyHelvetica << 15 << QFont::Medium;
        QTest::newRow("system, cell") << noneOfThem << 12 << QFont::Normal;
        QTest::newRow("system, header") << noneOfThem << 11 << QFont::Medium;
        QTest::newRow("system, status line") << noneOfThem << 10 << QFont::Normal;
    }
    void fontsOfAFamilyOrOfTheSystem() {
        QFETCH(QStringList, installed);
        QFETCH(int, pixelSize);
        QFETCH(QFont::Weight, weight);
        const std::optional<QString> family = SansFamily::choose(installed);
        const QFont font = SansFamily::font(family, pixelSize, weight);
        // value_or makes the expected family the application font's family exactly when choose
        // finds nothing.
        QCOMPARE(font.family(), family.value_or(QGuiApplication::font().family()));
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.weight(), weight);
        QVERIFY(!font.italic());
    }

    // Runs against this machine's real families and requires TableFont and TarnixTheme to report
    // the same choice, so the grid and the rest of the theme draw with one family.
    void gridAndThemeFontsShareTheInstalledFamily() {
        const std::optional<QString> chosen = SansFamily::choose(QFontDatabase::families());
        QCOMPARE(TableFont::sansFamily(), chosen);
        QCOMPARE(TarnixTheme::sansFamily(), chosen);
        const QString family = chosen.value_or(QGuiApplication::font().family());

        QCOMPARE(TableFont::cell().family(), family);
        QCOMPARE(TableFont::cell().pixelSize(), 12);
        QCOMPARE(TableFont::cell().weight(), QFont::Normal);
        QCOMPARE(TableFont::header().family(), family);
        QCOMPARE(TableFont::header().pixelSize(), 11);
        QCOMPARE(TableFont::header().weight(), QFont::Medium);
        // QFont equality compares all attributes, so the two routes must build identical fonts for
        // the same size and weight.
        QCOMPARE(TarnixTheme::font(13, QFont::Medium), TableFont::sans(13, QFont::Medium));
        // The weight defaults to Normal when only a pixel size is given.
        QCOMPARE(TarnixTheme::font(11).weight(), QFont::Normal);
    }

    // The font system really draws with the chosen family and the medium face, rather than
    // substituting another family or faking the weight.
    void chosenFamilyIsTheOneDrawn() {
        // With no preferred family installed, there is no chosen name to check the drawn family
        // against.
        if (!TableFont::sansFamily()) QSKIP("none of the wanted families is installed");
        // QFontInfo reports the font the font system actually matched, unlike QFont, which only
        // echoes what was asked.
        const QFontInfo cell(TableFont::cell());
        const QFontInfo header(TableFont::header());
        QCOMPARE(cell.family(), *TableFont::sansFamily());
        QCOMPARE(cell.pixelSize(), 12);
        QCOMPARE(header.family(), *TableFont::sansFamily());
        QCOMPARE(header.pixelSize(), 11);
        // QFontInfo::weight returns an int, hence the cast of the enum value.
        QCOMPARE(header.weight(), static_cast<int>(QFont::Medium));
    }
};

TARNIX_QTEST_MAIN(ThemeFontsTest)
#include "theme_fonts_test.moc"
