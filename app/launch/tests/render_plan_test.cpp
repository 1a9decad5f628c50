// Reading the render script from the environment: the value syntaxes, what an invalid value
// turns into, and the choices derived from several variables at once.
#include <QTest>

#include "qt_test_main.hpp"
#include "render_plan.hpp"

using namespace tarnix;

using OptionalSort = std::optional<CsvSort>;
using OptionalCell = std::optional<CsvCellAddress>;
// These declarations let `QTest::addColumn` and `QFETCH` carry the optional sort and cell types.
Q_DECLARE_METATYPE(OptionalSort)
Q_DECLARE_METATYPE(OptionalCell)

class RenderPlanTest : public QObject {
    Q_OBJECT

  private slots:
    void integers_data();
    void integers();
    void decimals_data();
    void decimals();
    void sorts_data();
    void sorts();
    void selections_data();
    void selections();
    void filtersSkipWhatDoesNotParse();
    void planFromEnvironment();
};

namespace {

// Only the first '=' splits each assignment. The environment starts empty, so nothing from the
// test process enters a plan.
QProcessEnvironment environment(const QStringList& assignments) {
    QProcessEnvironment env;
    for (const QString& assignment : assignments) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return env;
}

}  // namespace

void RenderPlanTest::integers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint64>>("expected");
    // An integer is an optional sign followed by decimal digits and nothing else.
    QTest::newRow("plain") << "120" << std::optional<qint64>(120);
    QTest::newRow("plus") << "+7" << std::optional<qint64>(7);
    QTest::newRow("minus") << "-3" << std::optional<qint64>(-3);
    QTest::newRow("empty") << "" << std::optional<qint64>();
    QTest::newRow("sign only") << "+" << std::optional<qint64>();
    // Only one sign is allowed, so "+-1" is rejected.
    QTest::newRow("two signs") << "+-1" << std::optional<qint64>();
    QTest::newRow("fraction") << "1.5" << std::optional<qint64>();
    QTest::newRow("leading space") << " 4" << std::optional<qint64>();
    QTest::newRow("trailing space") << "4 " << std::optional<qint64>();
    // Only decimal is accepted: "0x10" is no number.
    QTest::newRow("hexadecimal") << "0x10" << std::optional<qint64>();
    // A value beyond the 64-bit range gives no value, not a wrapped one.
    QTest::newRow("overflow") << "99999999999999999999" << std::optional<qint64>();
}

void RenderPlanTest::integers() {
    QFETCH(QString, text);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(parseRenderInteger(text), expected);
}

void RenderPlanTest::decimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("fraction") << "0.25" << std::optional<double>(0.25);
    // The integer part may be left out.
    QTest::newRow("no integer part") << ".5" << std::optional<double>(0.5);
    QTest::newRow("integer") << "1" << std::optional<double>(1.0);
    // Exponents are accepted: 25e-2 is 0.25.
    QTest::newRow("exponent") << "25e-2" << std::optional<double>(0.25);
    QTest::newRow("plus") << "+0.5" << std::optional<double>(0.5);
    QTest::newRow("word") << "half" << std::optional<double>();
    QTest::newRow("trailing text") << "0.5x" << std::optional<double>();
    // Only '.' is the decimal mark, so "0,5" is rejected.
    QTest::newRow("comma") << "0,5" << std::optional<double>();
    QTest::newRow("empty") << "" << std::optional<double>();
}

void RenderPlanTest::decimals() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(parseRenderDecimal(text), expected);
}

void RenderPlanTest::sorts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalSort>("expected");
    // A direction word alone names no column, so there is no sort.
    QTest::newRow("desc alone: no column") << "desc" << OptionalSort();
    QTest::newRow("descending") << "2:desc" << OptionalSort(CsvSort{2, false});
    QTest::newRow("ascending") << "2:asc" << OptionalSort(CsvSort{2, true});
    QTest::newRow("bare column") << "2" << OptionalSort(CsvSort{2, true});
    // Pieces are split on ':' and empty ones are ignored, so this reads as column 3, descending.
    QTest::newRow("empty pieces") << ":3::desc:" << OptionalSort(CsvSort{3, false});
    // The last direction piece decides, and "up" leaves the sort ascending.
    QTest::newRow("last piece decides") << "1:desc:up" << OptionalSort(CsvSort{1, true});
    // A column that is not a number gives no sort at all.
    QTest::newRow("word column") << "x:desc" << OptionalSort();
    QTest::newRow("empty") << "" << OptionalSort();
}

void RenderPlanTest::sorts() {
    QFETCH(QString, text);
    QFETCH(OptionalSort, expected);
    QCOMPARE(parseRenderSort(text), expected);
}

void RenderPlanTest::selections_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalCell>("expected");
    QTest::newRow("row and column") << "4,1" << OptionalCell(CsvCellAddress{4, 1});
    QTest::newRow("one number") << "5" << OptionalCell();
    QTest::newRow("two words") << "a,b" << OptionalCell();
    // Pieces that are not numbers are dropped, and the two numbers left give row 5, column 3.
    QTest::newRow("word dropped") << "5,x,3" << OptionalCell(CsvCellAddress{5, 3});
    QTest::newRow("empty pieces") << ",4,,7," << OptionalCell(CsvCellAddress{4, 7});
    // Exactly two numbers are needed. Three give no cell.
    QTest::newRow("three numbers") << "1,2,3" << OptionalCell();
}

void RenderPlanTest::selections() {
    QFETCH(QString, text);
    QFETCH(OptionalCell, expected);
    QCOMPARE(parseRenderSelection(text), expected);
}

void RenderPlanTest::filtersSkipWhatDoesNotParse() {
    // Filters are separated by ';'. Entries with a non-numeric column, an unknown kind, no kind,
    // or an empty kind ("x:empty", "2:between", "", "4", "8:") are dropped.
    const QList<RenderFilter> filters = parseRenderFilters(
        u"1:in:a|b;3:notempty;x:empty;2:between;;4;+0:contains:12:30;-1:empty;5:in;6:in:||;"
        u"7:contains;8:");
    const QList<RenderFilter> expected{
        {1, FilterKind::oneOf({QStringLiteral("a"), QStringLiteral("b")})},
        {3, FilterKind::notEmpty()},
        // Only the first two colons split: the rest belongs to the argument.
        {0, FilterKind::contains(QStringLiteral("12:30"))},
        {-1, FilterKind::empty()},
        {5, FilterKind::oneOf({})},
        {6, FilterKind::oneOf({})},
        {7, FilterKind::contains(QString())},
    };
    // The order of the list is kept, and the dropped entries leave no gap.
    QCOMPARE(filters, expected);
}

void RenderPlanTest::planFromEnvironment() {
    // Nothing set: light, the default output, no waiting beyond the open.
    const RenderPlan defaults = RenderPlan::fromEnvironment(environment({}));
    // Without OUT, the picture goes to "tables-render.png", a relative path.
    QCOMPARE(defaults.outputPath, QStringLiteral("tables-render.png"));
    QVERIFY(!defaults.dark);
    QVERIFY(!defaults.waitsForIndex());
    QVERIFY(!defaults.wantsSnapshot());
    QVERIFY(!defaults.selection);
    QVERIFY(!defaults.goTo && !defaults.find);

    // A row to centre selects its cell in the third column and waits for the whole index.
    const RenderPlan row = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_ROW=120"),
                     QStringLiteral("TARNIX_TABLES_RENDER_THEME=Dark")}));
    QCOMPARE(row.jumpRow, std::optional<qint64>(120));
    // The selected cell takes the row and column 2, the third column.
    QCOMPARE(row.selection, OptionalCell(CsvCellAddress{120, 2}));
    QVERIFY(row.waitsForIndex());
    // The theme value is case-sensitive: "Dark" stays light.
    QVERIFY(!row.dark);

    // With a selection too, the row wins and the selection's column stays.
    const RenderPlan both = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_ROW=9"),
                     QStringLiteral("TARNIX_TABLES_RENDER_SELECT=3,4")}));
    // Row 9 replaces the selection's row 3, while its column 4 is kept.
    QCOMPARE(both.selection, OptionalCell(CsvCellAddress{9, 4}));

    // A sort waits for the index unless asked to start early; an explicit wait always does.
    const RenderPlan sort = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_SORT=1:desc")}));
    QVERIFY(sort.waitsForIndex());
    const RenderPlan early = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_SORT=1"),
                     QStringLiteral("TARNIX_TABLES_RENDER_SORT_EARLY=1"),
                     QStringLiteral("TARNIX_TABLES_RENDER_SORT_AT=0.5")}));
    // SORT_EARLY stops the wait for the index. SORT_AT then asks for a snapshot mid-sort.
    QVERIFY(!early.waitsForIndex());
    QVERIFY(early.wantsSnapshot());
    const RenderPlan waitIndex = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_WAIT=index")}));
    QVERIFY(waitIndex.waitsForIndex());
    // Waiting for the index asks for no export.
    QVERIFY(!waitIndex.exportPath);

    // An export path is taken as given; an empty one is no export.
    const RenderPlan exported = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_EXPORT=/tmp/vue (copie).csv")}));
    // Spaces and parentheses in the export path are kept as they are.
    QCOMPARE(exported.exportPath, std::optional<QString>(QStringLiteral("/tmp/vue (copie).csv")));
    QVERIFY(
        !RenderPlan::fromEnvironment(environment({QStringLiteral("TARNIX_TABLES_RENDER_EXPORT=")}))
             .exportPath);

    // Invalid values count as absent; an empty find text is still a find.
    const RenderPlan invalid = RenderPlan::fromEnvironment(
        environment({QStringLiteral("TARNIX_TABLES_RENDER_FIND="),
                     QStringLiteral("TARNIX_TABLES_RENDER_FIND_NEXT=two"),
                     QStringLiteral("TARNIX_TABLES_RENDER_FIND_COLUMN=b"),
                     QStringLiteral("TARNIX_TABLES_RENDER_FIND_AT=soon"),
                     QStringLiteral("TARNIX_TABLES_RENDER_STATS=4.5"),
                     QStringLiteral("TARNIX_TABLES_RENDER_ROW=x"),
                     QStringLiteral("TARNIX_TABLES_RENDER_EDIT=yes"),
                     QStringLiteral("TARNIX_TABLES_RENDER_THEME=dark")}));
    // The find is present with empty text, even though all its companions are invalid.
    QCOMPARE(invalid.find, std::optional<QString>(QString()));
    // A FIND_NEXT that does not parse counts as 0 steps.
    QCOMPARE(invalid.findNext, 0);
    QVERIFY(!invalid.findColumn && !invalid.findAt && !invalid.statsColumn && !invalid.jumpRow);
    // Only some exact value turns editing on, and "yes" is not it.
    QVERIFY(!invalid.edit);
    // A find alone does not wait for the index, and the invalid ROW adds no wait.
    QVERIFY(!invalid.waitsForIndex());
    // The lowercase "dark" selects the dark theme.
    QVERIFY(invalid.dark);
}

TARNIX_QTEST_GUILESS_MAIN(RenderPlanTest)
#include "render_plan_test.moc"
