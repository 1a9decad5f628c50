// Formatting of numbers, durations and one-line cell texts, decoding of the engine's JSON
// payloads, and the process clock.

#include <QTest>

#include <limits>

#include "csv_document_store.hpp"
#include "engine_json.hpp"
#include "process_clock.hpp"
#include "qt_test_main.hpp"
#include "store_text.hpp"

using namespace tarnix;

// Unit-tests the helpers behind the store's texts, the decoders of the engine's JSON payloads and
// the process clock, without opening any document. The formatting tests pin exact strings. The
// decoding tests pin which malformed inputs yield nothing at all and which yield defaults for
// single members. They also pin that a repeated member counts as its last occurrence.
class StoreTextTest : public QObject {
    Q_OBJECT

  private slots:
    void displayText_data();
    void displayText();
    void groupedIntegers();
    void durations_data();
    void durations();
    void percentAndDecimals();
    void trimsNewlinesAtBothEndsOnly();
    void headersDecodeOnlyAsStrings();
    void rowsDecodeOnlyAsArraysOfStrings();
    void columnInfoSkipsUnknownTypesButKeepsNotes();
    void statisticsTakeDefaults();
    void statisticsCountsReadWholeNumbersOnly_data();
    void statisticsCountsReadWholeNumbersOnly();
    void statisticsRepeatedMembersCountAsTheirLast();
    void millisSinceLaunchReadsTheProcessStart();
};

void StoreTextTest::displayText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Each line break becomes the arrow with one space on each side.
    const QString arrow = QStringLiteral("a \u21B5 b");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << arrow;
    QTest::newRow("crlf is one break") << QStringLiteral("a\r\nb") << arrow;
    // Consecutive breaks leave an empty piece that is dropped, so two breaks show as one arrow,
    // just like CRLF.
    QTest::newRow("empty pieces dropped") << QStringLiteral("a\n\nb") << arrow;
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << arrow;
    QTest::newRow("vertical tab and form feed") << QStringLiteral("a\v\fb") << arrow;
    QTest::newRow("next line") << QStringLiteral("a\u0085b") << arrow;
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << arrow;
    QTest::newRow("paragraph separator") << QStringLiteral("a\u2029b") << arrow;
    // Breaks at the ends leave empty pieces too, so no arrow leads or trails.
    QTest::newRow("leading and trailing") << QStringLiteral("\na\nb\n") << arrow;
    QTest::newRow("three pieces") << QStringLiteral("x\ny\nz")
                                  << QStringLiteral("x \u21B5 y \u21B5 z");
    // Text without any break comes back unchanged, leading and trailing spaces and the tab
    // included.
    QTest::newRow("no newline unchanged")
        << QStringLiteral("  a\tb  ") << QStringLiteral("  a\tb  ");
    QTest::newRow("single line feed") << QStringLiteral("\n") << QString();
    // A text made only of breaks leaves no piece and becomes empty.
    QTest::newRow("only newlines") << QStringLiteral("\r\n\n\u2028") << QString();
    QTest::newRow("empty") << QString() << QString();
    // The emoji are surrogate pairs in QString, and splitting keeps each pair whole.
    QTest::newRow("emoji kept") << QStringLiteral("😀\n😀") << QStringLiteral("😀 \u21B5 😀");
}

void StoreTextTest::displayText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(CsvDocumentStore::displayText(text), shown);
}

void StoreTextTest::groupedIntegers() {
    // The tests run with the C locale, which has no grouping: French grouping stands in.
    const QString sep = QLocale(QLocale::French, QLocale::France).groupSeparator();
    QVERIFY(!sep.isEmpty());
    // groupedInteger puts the separator every three digits from the right and keeps the minus sign
    // before the first group. For example, -12345 gives -12, the separator, then 345.
    QCOMPARE(groupedInteger(0), QStringLiteral("0"));
    QCOMPARE(groupedInteger(999), QStringLiteral("999"));
    QCOMPARE(groupedInteger(4000001), QStringLiteral("4") + sep + "000" + sep + "001");
    QCOMPARE(groupedInteger(-12345), QStringLiteral("-12") + sep + "345");
}

void StoreTextTest::durations_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.4 s") << 0.4 << QStringLiteral("400 ms");
    QTest::newRow("0.25 s") << 0.25 << QStringLiteral("250 ms");
    // Below one second the value is truncated to whole milliseconds: 0.9999 s is 999.9 ms, shown
    // as 999.
    QTest::newRow("truncated, not rounded") << 0.9999 << QStringLiteral("999 ms");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0 ms");
    // From one second on, the text is seconds with one rounded decimal: 2.26 gives 2.3. Even
    // 125.04 stays in seconds, as 125.0.
    QTest::newRow("one second") << 1.0 << QStringLiteral("1.0 s");
    QTest::newRow("2.26 s") << 2.26 << QStringLiteral("2.3 s");
    QTest::newRow("minutes stay seconds") << 125.04 << QStringLiteral("125.0 s");
}

void StoreTextTest::durations() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(durationText(seconds), text);
}

void StoreTextTest::percentAndDecimals() {
    QCOMPARE(truncatedPercent(0.0), 0);
    // Truncation keeps 99.9 % at 99; only exactly 1.0 gives 100.
    QCOMPARE(truncatedPercent(0.999), 99);
    QCOMPARE(truncatedPercent(1.0), 100);
    QCOMPARE(oneDecimal(3.14159), QStringLiteral("3.1"));
    // oneDecimal rounds: 0.05 gives 0.1, and 12.0 keeps its trailing zero.
    QCOMPARE(oneDecimal(0.05), QStringLiteral("0.1"));
    QCOMPARE(oneDecimal(12.0), QStringLiteral("12.0"));
}

void StoreTextTest::trimsNewlinesAtBothEndsOnly() {
    // Only line breaks are stripped at the ends. The space and tab inside them stay, as do breaks
    // in the middle and a lone space.
    QCOMPARE(trimmedOfNewlines(QStringLiteral("\r\n abc\t\n")), QStringLiteral(" abc\t"));
    QCOMPARE(trimmedOfNewlines(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
    QCOMPARE(trimmedOfNewlines(QStringLiteral("\n")), QString());
    QCOMPARE(trimmedOfNewlines(QStringLiteral(" ")), QStringLiteral(" "));
}

void StoreTextTest::headersDecodeOnlyAsStrings() {
    // An array of strings decodes to the list and [] to an empty list. A number inside, an object,
    // a truncated array or empty input gives no value.
    QCOMPARE(decodeStringArray(R"(["id","nom"])"), QStringList({"id", "nom"}));
    QCOMPARE(decodeStringArray("[]"), QStringList());
    QVERIFY(!decodeStringArray(R"(["id",3])"));
    QVERIFY(!decodeStringArray(R"({"id":1})"));
    QVERIFY(!decodeStringArray("[\"id\""));
    QVERIFY(!decodeStringArray(QByteArray()));
}

void StoreTextTest::rowsDecodeOnlyAsArraysOfStrings() {
    // JSON escapes are decoded, so \n in the payload is a real line break in the cell.
    const RowBlock rows = decodeRows(R"([["1","a\nb"],["2",""]])");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).at(1), QStringLiteral("a\nb"));
    // An empty JSON string compares equal to a null QString.
    QCOMPARE(rows.at(1).at(1), QString());
    // One non-array row or one non-string cell rejects the whole payload.
    QVERIFY(decodeRows(R"([["1"],"2"])").isEmpty());
    QVERIFY(decodeRows(R"([["1",2]])").isEmpty());
    QVERIFY(decodeRows("null").isEmpty());
    QVERIFY(decodeRows(QByteArray()).isEmpty());
    // [] and null both give no rows, while [[]] gives one row with no cells.
    QVERIFY(decodeRows("[]").isEmpty());
    QCOMPARE(decodeRows("[[]]"), RowBlock({QStringList()}));
    // Escapes the engine writes, and raw UTF-8 beside them.
    const RowBlock escaped =
        decodeRows(R"([["q\"uote\\d","tab\there","\u00e9t\u00E9","\ud83d\ude00","\u0001","ç€œ"]])");
    QCOMPARE(escaped, RowBlock({{QStringLiteral("q\"uote\\d"), QStringLiteral("tab\there"),
                                 QStringLiteral("été"), QStringLiteral("\U0001F600"),
                                 QStringLiteral("\u0001"), QStringLiteral("ç€œ")}}));
    // Cut, trailing text, a bad escape or bytes that are not UTF-8: no rows, never some of them.
    for (const QByteArray& bad :
         {QByteArray(R"([["1","a"],["2")"), QByteArray(R"([["1"]] [["2"]])"),
          QByteArray(R"([["1"]],)"), QByteArray(R"([["\x"]])"), QByteArray("[[\"\xff\"]]"),
          QByteArray(R"([["1"],])"), QByteArray(R"({"rows":[["1"]]})")}) {
        QVERIFY2(decodeRows(bad).isEmpty(), bad.constData());
    }
}

void StoreTextTest::columnInfoSkipsUnknownTypesButKeepsNotes() {
    // Only the int and text entries yield types. date, a missing type and a numeric type are
    // skipped, so two types remain out of five entries.
    const auto info =
        decodeColumnInfo(R"([{"type":"int","maxLen":3},{"type":"date","note":"jour"},{"maxLen":1},)"
                         R"({"type":7,"note":5},{"type":"text","note":"libellé"}])");
    QVERIFY(info);
    QCOMPARE(info->types, QList<CsvColumnType>({CsvColumnType::Integer, CsvColumnType::Text}));
    // Notes keep one slot per entry; a missing note or one that is not a string is nullopt.
    QCOMPARE(info->notes.size(), 5);
    QCOMPARE(info->notes.at(0), std::nullopt);
    QCOMPARE(info->notes.at(1), std::optional<QString>(QStringLiteral("jour")));
    QCOMPARE(info->notes.at(3), std::nullopt);
    QCOMPARE(info->notes.at(4), std::optional<QString>(QStringLiteral("libellé")));
    // An entry that is not an object rejects the whole array, as does empty input; [] decodes to
    // no types.
    QVERIFY(!decodeColumnInfo(R"([{"type":"int"},"text"])"));
    QVERIFY(!decodeColumnInfo(QByteArray()));
    QVERIFY(decodeColumnInfo("[]")->types.isEmpty());
}

void StoreTextTest::statisticsTakeDefaults() {
    // The second argument is the column used when the payload gives none.
    const auto full = decodeStatistics(
        R"({"column":2,"rows":10,"count":8,"empty":2,"distinct":5,"distinctExact":false,)"
        R"("min":"a","max":"z","top":[{"value":"x","count":3,"row":4},{"value":"y"}],)"
        R"("topExact":false})",
        9);
    QVERIFY(full);
    QCOMPARE(full->column, 2);
    QCOMPARE(full->rows, 10);
    QCOMPARE(full->count, 8);
    QCOMPARE(full->empty, 2);
    QCOMPARE(full->distinct, 5);
    QVERIFY(!full->distinctExact);
    QCOMPARE(full->min, std::optional<QString>(QStringLiteral("a")));
    QCOMPARE(full->max, std::optional<QString>(QStringLiteral("z")));
    QCOMPARE(full->top.size(), 2);
    QCOMPARE(full->top.at(0), (FrequentValue{QStringLiteral("x"), 3, 4}));
    // A top entry without count or row reads them as 0.
    QCOMPARE(full->top.at(1), (FrequentValue{QStringLiteral("y"), 0, 0}));
    QVERIFY(!full->topExact);

    // Missing or mistyped members take their defaults; a number is no minimum.
    const auto sparse = decodeStatistics(R"({"rows":"10","min":3,"max":null,"top":{}})", 7);
    QVERIFY(sparse);
    // There is no column member, so the fallback 7 is used. The string "10" is not a count, so
    // rows is 0.
    QCOMPARE(sparse->column, 7);
    QCOMPARE(sparse->rows, 0);
    // Both exactness flags default to true when absent.
    QVERIFY(sparse->distinctExact);
    QVERIFY(sparse->topExact);
    QCOMPARE(sparse->min, std::nullopt);
    QCOMPARE(sparse->max, std::nullopt);
    QVERIFY(sparse->top.isEmpty());

    // Only a JSON object is statistics: null, an array or empty input gives no value.
    QVERIFY(!decodeStatistics("null", 0));
    QVERIFY(!decodeStatistics("[]", 0));
    QVERIFY(!decodeStatistics(QByteArray(), 0));
}

void StoreTextTest::statisticsCountsReadWholeNumbersOnly_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<qint64>("rows");
    QTest::newRow("integer") << QByteArray("42") << qint64{42};
    // Whole numbers are accepted whatever their JSON spelling: 2.0, 1e3 and -0 all count.
    QTest::newRow("zero fraction") << QByteArray("2.0") << qint64{2};
    QTest::newRow("exponent") << QByteArray("1e3") << qint64{1000};
    QTest::newRow("negative zero") << QByteArray("-0") << qint64{0};
    QTest::newRow("largest") << QByteArray("9223372036854775807")
                             << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << QByteArray("-9223372036854775808")
                              << std::numeric_limits<qint64>::min();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. It only comes back exact
    // if the digits are read as an integer.
    QTest::newRow("beyond a double's integers")
        << QByteArray("9007199254740993") << qint64{9007199254740993};
    // Not a whole number within 64 bits: the default.
    QTest::newRow("fraction") << QByteArray("2.5") << qint64{0};
    // One past the qint64 maximum, or far below the minimum, is not clamped; it falls back to 0.
    QTest::newRow("past the largest") << QByteArray("9223372036854775808") << qint64{0};
    QTest::newRow("far below") << QByteArray("-9.3e18") << qint64{0};
    QTest::newRow("text") << QByteArray(R"("12")") << qint64{0};
    QTest::newRow("true") << QByteArray("true") << qint64{0};
}

void StoreTextTest::statisticsCountsReadWholeNumbersOnly() {
    QFETCH(QByteArray, number);
    QFETCH(qint64, rows);
    // Only rows is given; column comes from the fallback 0.
    const auto stats = decodeStatistics(R"({"rows":)" + number + "}", 0);
    QVERIFY(stats);
    QCOMPARE(stats->rows, rows);
}

void StoreTextTest::statisticsRepeatedMembersCountAsTheirLast() {
    // Duplicates resolve to the last occurrence, even when it is null or of the wrong type. So min
    // becomes nullopt, max the string z, and column "x" falls back to 9.
    const auto stats = decodeStatistics(
        R"({"rows":1,"rows":2,"min":"a","min":null,"max":1,"max":"z","column":4,"column":"x",)"
        R"("top":[{"value":"v","count":1,"count":5,"row":2}],"top":[{"value":"w"}]})",
        9);
    QVERIFY(stats);
    QCOMPARE(stats->rows, 2);
    QCOMPARE(stats->min, std::nullopt);
    QCOMPARE(stats->max, std::optional<QString>(QStringLiteral("z")));
    QCOMPARE(stats->column, 9);
    // The second top array replaces the first one whole.
    QCOMPARE(stats->top, QList<FrequentValue>({FrequentValue{QStringLiteral("w"), 0, 0}}));
    const auto counted = decodeStatistics(R"({"top":[{"value":"v","count":1,"count":5}]})", 0);
    QVERIFY(counted);
    // Inside a top entry too, the last count, 5, wins.
    QCOMPARE(counted->top, QList<FrequentValue>({FrequentValue{QStringLiteral("v"), 5, 0}}));
    // One entry that is no object empties the list; text after the object is no statistics.
    QVERIFY(decodeStatistics(R"({"top":[{"value":"v"},3]})", 0)->top.isEmpty());
    QVERIFY(!decodeStatistics(R"({"rows":1} x)", 0));
    // A truncated object is no statistics either.
    QVERIFY(!decodeStatistics(R"({"rows":1)", 0));
}

void StoreTextTest::millisSinceLaunchReadsTheProcessStart() {
    const qint64 first = millisSinceLaunch();
    QVERIFY(first >= 0);
    // The clock must move forward within ten seconds; qWaitFor keeps processing events while it
    // polls.
    QVERIFY(QTest::qWaitFor([&] { return millisSinceLaunch() > first; }, 10'000));
}

TARNIX_QTEST_MAIN(StoreTextTest)
#include "store_text_test.moc"
