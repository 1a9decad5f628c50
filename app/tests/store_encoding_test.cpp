// The text encoding through the store: what an open recognises and sets, switching between UTF-8
// and Windows-1252 with the sort and the filter kept, and the files that cannot switch.

#include <QSignalSpy>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Semicolon-separated French text with characters outside ASCII, three of them outside Latin-1.
const QString kFrench = QStringLiteral(
    "nom;ville;note\n"
    "Hélène;Orléans;l’œuvre\n"
    "Jérôme;Besançon;12 €\n"
    "Zoé;Orléans;« très bien »\n");

// Encodes the fixture by hand: €, ’ and œ get their Windows-1252 bytes. Every other character, all
// at most U+00FF in this fixture, is cut to one byte as in Latin-1.
QByteArray windows1252(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case 0x20AC:
                out += '\x80';
                break;
            case 0x2019:
                out += '\x92';
                break;
            case 0x0153:
                out += '\x9C';
                break;
            default:
                out += static_cast<char>(c.unicode());  // Latin-1 for the rest of the fixture
        }
    }
    return out;
}

QStringList column(CsvDocumentStore& store, qint64 c) {
    QStringList cells;
    // Reads every displayed row, so the list follows the current sort and filter.
    for (qint64 row = 0; row < store.displayRowCount(); ++row) cells.append(store.cellText(row, c));
    return cells;
}

}  // namespace

class StoreEncodingTest : public QObject {
    Q_OBJECT

  private slots:
    void openSetsTheRecognisedEncoding_data();
    void openSetsTheRecognisedEncoding();
    void switchingReadsTheRowsAgainKeepingSortAndFilter();
    void switchingIsRefusedWhereItCannotApply();
    void closeForgetsTheEncoding();
    void aUtf16FileReadInPartSaysWhy();

  private:
    QTemporaryDir dir_;
};

void StoreEncodingTest::openSetsTheRecognisedEncoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("detected");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("canChoose");
    QTest::addColumn<bool>("editable");
    // Each row gives the bytes written, the encoding detected, the encoding in use, whether it can
    // be switched and whether the file can be edited.
    QTest::newRow("Windows-1252") << windows1252(kFrench) << "windows-1252"
                                  << "windows-1252" << true << true;
    QTest::newRow("UTF-8") << kFrench.toUtf8() << "utf-8"
                           << "utf-8" << true << true;
    // The UTF-16 copy uses tabs. It is detected as UTF-16LE but reported in use as UTF-8, and it
    // can neither switch nor be edited.
    QTest::newRow("UTF-16") << utf16le(QString(kFrench).replace(u';', u'\t')) << "utf-16le"
                            << "utf-8" << false << false;
}

void StoreEncodingTest::openSetsTheRecognisedEncoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, detected);
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("f.csv"), bytes)));
    QVERIFY(h.settle());
    QCOMPARE(h.store.detectedEncoding(), detected);
    QTEST(h.store.encoding(), "encoding");
    QTEST(h.store.canChooseEncoding(), "canChoose");
    QTEST(h.store.isEditable(), "editable");
    // Every file reads as written.
    QCOMPARE(h.store.headers(), QStringList({"nom", "ville", "note"}));
    // Every encoding gives back the same texts, so detection misread none of them.
    QCOMPARE(column(h.store, 2), QStringList({"l’œuvre", "12 €", "« très bien »"}));
    QCOMPARE(column(h.store, 0), QStringList({"Hélène", "Jérôme", "Zoé"}));
}

void StoreEncodingTest::switchingReadsTheRowsAgainKeepingSortAndFilter() {
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("w.csv"), windows1252(kFrench))));
    QVERIFY(h.settle());
    // The filter keeps the two Orléans rows: orleans matches them despite case and accent.
    h.store.addFilter(1, FilterKind::oneOf({QStringLiteral("orleans")}));
    // Descending by name puts Zoé before Hélène.
    h.store.applySort(CsvSort{0, false});
    QVERIFY(h.settle());
    QCOMPARE(column(h.store, 0), QStringList({"Zoé", "Hélène"}));
    // Statistics on the third column must be recomputed after the switch as well.
    h.store.showStats(2);
    QVERIFY(h.settle());
    QVERIFY(h.store.stats().has_value());

    QSignalSpy encodingSpy(&h.store, &CsvDocumentStore::encodingChanged);
    const qint64 revision = h.store.contentRevision();
    h.store.setEncoding(QStringLiteral("utf-8"));
    QCOMPARE(encodingSpy.count(), 1);
    QCOMPARE(h.store.encoding(), QStringLiteral("utf-8"));
    // One switch adds exactly one revision.
    QCOMPARE(h.store.contentRevision(), revision + 1);
    QCOMPARE(h.store.statusText(), QStringLiteral("Lecture en UTF-8"));
    // The same rows in the same order, now read lossily.
    QCOMPARE(column(h.store, 0), QStringList({"Zo\uFFFD", "H\uFFFDl\uFFFDne"}));
    // The switch leaves the row count and the sort and filter settings unchanged.
    QCOMPARE(h.store.displayRowCount(), 2);
    QVERIFY(h.store.sort().has_value());
    QCOMPARE(h.store.filterPredicates().size(), 1);
    // The statistics were read again too: the maximum now holds a replacement character.
    QVERIFY(h.store.stats()->max.value_or(QString()).contains(QChar(0xFFFD)));

    h.store.setEncoding(QStringLiteral("windows-1252"));
    QCOMPARE(column(h.store, 0), QStringList({"Zoé", "Hélène"}));
    QCOMPARE(h.store.statusText(), QStringLiteral("Lecture en Windows-1252"));
    h.store.setEncoding(QStringLiteral("latin-9"));  // not offered: nothing changes
    QCOMPARE(h.store.encoding(), QStringLiteral("windows-1252"));
    // The refused switch to latin-9 emitted nothing, so there is one signal for each accepted
    // switch.
    QCOMPARE(encodingSpy.count(), 2);
}

void StoreEncodingTest::switchingIsRefusedWhereItCannotApply() {
    // UTF-16 and Parquet: already UTF-8, nothing to switch.
    StoreHarness h;
    QVERIFY(
        h.open(writeFile(dir_, QStringLiteral("u.txt"), utf16le(QStringLiteral("a\tb\n1\t2\n")))));
    QVERIFY(h.settle());
    // Refused for the UTF-16 file: the encoding stays UTF-8.
    h.store.setEncoding(QStringLiteral("windows-1252"));
    QCOMPARE(h.store.encoding(), QStringLiteral("utf-8"));
    QVERIFY(h.open(testDataPath(QStringLiteral("parquet/types_zstd.parquet"))));
    QCOMPARE(h.store.detectedEncoding(), QStringLiteral("utf-8"));
    QVERIFY(!h.store.canChooseEncoding());
    h.store.setEncoding(QStringLiteral("windows-1252"));
    QCOMPARE(h.store.encoding(), QStringLiteral("utf-8"));

    // Unsaved edits were stored in the encoding they were typed under: save or discard first.
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("w.csv"), windows1252(kFrench))));
    QVERIFY(h.settle());
    h.store.toggleEditing();
    // The edit is held as text typed under Windows-1252.
    h.store.setCell(0, 2, QStringLiteral("déjà vu"));
    QVERIFY(h.store.isDirty());
    h.store.setEncoding(QStringLiteral("utf-8"));
    QCOMPARE(h.store.encoding(), QStringLiteral("windows-1252"));
    // The refusal tells the user to save or discard first, and the edited cell keeps its text.
    QVERIFY(h.store.statusText().startsWith(QStringLiteral("Enregistrez ou abandonnez")));
    QCOMPARE(h.store.cellText(0, 2), QStringLiteral("déjà vu"));
}

void StoreEncodingTest::closeForgetsTheEncoding() {
    StoreHarness h;
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("w.csv"), windows1252(kFrench))));
    h.store.close();
    // Closing clears both encodings and forbids choosing one.
    QCOMPARE(h.store.detectedEncoding(), QString());
    QCOMPARE(h.store.encoding(), QString());
    QVERIFY(!h.store.canChooseEncoding());
}

void StoreEncodingTest::aUtf16FileReadInPartSaysWhy() {
    const PrivateCacheHome cache;
    // 3,000 rows of UTF-16 text, read through a copy that the limit below cuts short.
    const QString path = writeCjkUtf16(dir_, QStringLiteral("cjk.txt"), 3000);
    StoreHarness h;
    QSignalSpy reasons(&h.store, &CsvDocumentStore::sourceErrorChanged);
    {
        // The copy stops part way, as it would on a full disk.
        const FileSizeLimit limit(40000);
        // The open and the settle both run while the limit is in force; it ends at the closing
        // brace.
        QVERIFY(h.open(path));
        QVERIFY(h.settle());
    }
    // Only part of the rows arrive: more than 100 and fewer than 3,000.
    QVERIFY(h.store.rowCount() > 100 && h.store.rowCount() < 3000);
    const QString reason = h.store.sourceError();
    QVERIFY2(
        reason.startsWith(QStringLiteral("Lecture incomplète de ") + path + QStringLiteral(" : ")),
        qPrintable(reason));
    QVERIFY2(reason.contains(QStringLiteral("(fichier trop gros)")), qPrintable(reason));
    // The reason is shown as the status and logged once, and sourceErrorChanged fired once.
    QCOMPARE(h.store.statusText(), reason);
    QCOMPARE(h.logsStartingWith(QStringLiteral("[tables] Lecture incomplète de ")).size(), 1);
    QCOMPARE(reasons.count(), 1);
    // The rows it holds read as they are.
    QCOMPARE(h.store.cellText(h.store.rowCount() - 1, 0), QString::number(h.store.rowCount() - 1));

    // Another file, read whole, says nothing of the kind.
    QVERIFY(h.open(writeCjkUtf16(dir_, QStringLiteral("small.txt"), 10)));
    QVERIFY(h.settle());
    QVERIFY(h.store.sourceError().isEmpty());
    QCOMPARE(h.store.rowCount(), 10);
    // Opening the complete file clears the reason, which fires the signal a second time.
    QCOMPARE(reasons.count(), 2);
}

TARNIX_QTEST_MAIN(StoreEncodingTest)
#include "store_encoding_test.moc"
