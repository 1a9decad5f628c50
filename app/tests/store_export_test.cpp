// Exporting the shown view from the store: the panel and its proposal, the file written, waiting
// for a sort, cancelling, refusals and failures, and the status texts.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// Whole-string match: anchoredPattern makes the pattern cover the entire text.
bool matches(const QString& pattern, const QString& text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

QByteArray contents(const QString& path) {
    QFile file(path);
    // A marker instead of empty bytes, so a missing file fails the compare visibly.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

}  // namespace

class StoreExportTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void thePanelProposesTheViewBesideTheFileAndTheShownRowsAreWritten();
    void aCancelledPanelExportsNothing();
    void anExportWaitsForARunningSortAndSaysSo();
    void aSecondCommandCancelsAWaitingExport();
    void aCancelLeavesEitherNoFileOrTheWholeOne();
    void refusalsAndFailuresSayWhy();
    void aFileChangedDuringTheExportIsNamed();
    void withoutADocumentNothingHappens();

  private:
    QTemporaryDir dir_;
    QString people_;
    QString medium_;
};

void StoreExportTest::initTestCase() {
    people_ = writePeopleCsv(dir_);
    // Large enough that a sort is still pending right after it starts.
    medium_ = writeNumberedCsv(dir_, QStringLiteral("medium.csv"), 400'000);
}

void StoreExportTest::thePanelProposesTheViewBesideTheFileAndTheShownRowsAreWritten() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    // City contains lyon and score is sorted descending: ids 6, 12 and 2, with scores 15, 13 and
    // 7, in the order written below.
    h.store.addFilter(2, FilterKind::contains(QStringLiteral("lyon")));
    h.store.applySort(CsvSort{3, false});
    QVERIFY(h.settle());
    const QString target = dir_.filePath(QStringLiteral("choisi.csv"));
    // The panel's answer for the next export.
    h.platform->exportAnswer = target;

    h.store.exportView();
    // The proposal sits beside the open file, named after it with " (vue)" before the extension.
    QCOMPARE(h.platform->exportSuggestions,
             QStringList{dir_.filePath(QStringLiteral("people (vue).csv"))});
    // The export runs in the background, and settle waits for it.
    QVERIFY(h.settle());
    QCOMPARE(contents(target), QByteArray("id,name,city,score\n"
                                          "6,Emma,Lyon,15\n"
                                          "12,Karim,Lyon,13\n"
                                          "2,Bob,Lyon,7\n"));
    // Only the shown rows are counted: 3, not the file's 12.
    QCOMPARE(h.store.exportedRows(), 3);
    // The duration reads as whole milliseconds or as seconds with one decimal.
    QVERIFY2(matches(QStringLiteral("Vue exportée dans « choisi.csv » : 3 lignes en "
                                    "(\\d+ ms|\\d+\\.\\d s)"),
                     h.store.statusText()),
             qPrintable(h.store.statusText()));
    QVERIFY(matches(QStringLiteral("\\[tables\\] vue exportée : 3 lignes en \\d+ ms"),
                    h.logLines.last()));
    // No temporary file is left once the export ends.
    QVERIFY(!QFile::exists(target + QStringLiteral(".tarnix-tmp")));
}

void StoreExportTest::aCancelledPanelExportsNothing() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    // With no answer set, the panel cancels. Status and activity stay as they were, and
    // exportedRows stays -1, meaning nothing was exported.
    const QString before = h.store.statusText();
    h.store.exportView();
    QCOMPARE(h.platform->exportSuggestions.size(), 1);
    QVERIFY(!h.store.exportActive());
    QCOMPARE(h.store.statusText(), before);
    QCOMPARE(h.store.exportedRows(), -1);
}

void StoreExportTest::anExportWaitsForARunningSortAndSaysSo() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    h.store.applySort(CsvSort{1, true});
    // On the 400,000-row file the sort is still pending here.
    QVERIFY(h.store.pendingSort());
    const QString target = dir_.filePath(QStringLiteral("trié.csv"));
    // exportViewTo takes the path directly, without the panel.
    h.store.exportViewTo(target);
    QVERIFY(h.store.exportWaiting());
    QCOMPARE(h.store.statusText(), QStringLiteral("Export en attente du tri"));
    // While the sort runs, its own progress text keeps the note.
    QVERIFY(h.waitUntil([&] {
        return !h.store.pendingSort() ||
               h.store.statusText().endsWith(QStringLiteral(" · export en attente"));
    }));
    QVERIFY(h.settle());
    // All 400,000 rows are written once the sort ends.
    QCOMPARE(h.store.exportedRows(), 400'000);
    // The rows come out in the sorted order: the first ones are the smallest values.
    const QList<QByteArray> lines = contents(target).split('\n');
    QCOMPARE(lines.size(), 400'002);  // the header, the rows, and the empty piece after the last
    QCOMPARE(lines.at(0), QByteArray("id,value"));
    // The first five lines match the first five displayed rows, which are in sorted order.
    for (qint64 row = 0; row < 5; ++row) {
        QCOMPARE(QString::fromUtf8(lines.at(row + 1)),
                 h.store.cellText(row, 0) + ',' + h.store.cellText(row, 1));
    }
}

void StoreExportTest::aSecondCommandCancelsAWaitingExport() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    const QString target = dir_.filePath(QStringLiteral("jamais.csv"));
    h.platform->exportAnswer = target;
    h.store.applySort(CsvSort{1, false});
    // The export waits, because the sort just started is still pending.
    h.store.exportView();
    QVERIFY(h.store.exportWaiting());
    // A second export command cancels the waiting one instead of opening the panel again.
    h.store.exportView();
    QVERIFY(!h.store.exportActive());
    QCOMPARE(h.store.statusText(), QStringLiteral("Export annulé"));
    QCOMPARE(h.platform->exportSuggestions.size(), 1);  // the second command asked nothing
    QVERIFY(h.settle());
    // The sort itself is not cancelled.
    QVERIFY(h.store.sort());
    QVERIFY(!QFile::exists(target));
}

void StoreExportTest::aCancelLeavesEitherNoFileOrTheWholeOne() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    h.store.applySort(CsvSort{1, true});
    QVERIFY(h.settle());
    const QString target = dir_.filePath(QStringLiteral("annulé.csv"));
    h.store.exportViewTo(target);
    // The cancel races the export job, which may already be done.
    h.store.cancelExport();
    QVERIFY(h.settle());
    // The job may have finished before it saw the cancel; the text says which happened.
    if (h.store.statusText() == QStringLiteral("Export annulé")) {
        QVERIFY(!QFile::exists(target));
        QCOMPARE(h.store.exportedRows(), -1);
    } else {
        QVERIFY2(h.store.statusText().startsWith(QStringLiteral("Vue exportée")),
                 qPrintable(h.store.statusText()));
        QCOMPARE(h.store.exportedRows(), 400'000);
        // One newline for the header and one for each row: 400,001.
        QCOMPARE(contents(target).count('\n'), 400'001);
    }
    // Either way, no temporary file is left.
    QVERIFY(!QFile::exists(target + QStringLiteral(".tarnix-tmp")));
}

void StoreExportTest::refusalsAndFailuresSayWhy() {
    StoreHarness h;
    QVERIFY(h.open(people_));
    struct Case {
        QString target;
        QString pattern;
    };
    // Each case is a refusal or a failure: the open file itself, a folder, and a file in a folder
    // that does not exist.
    const Case cases[] = {
        {people_, QStringLiteral("Export refusé : c'est le fichier ouvert")},
        {dir_.path(), QStringLiteral("Export refusé : chemin invalide")},
        {dir_.filePath(QStringLiteral("absent/out.csv")),
         QStringLiteral("Échec de l'export : .*absent/out\\.csv : fichier ou dossier introuvable")},
    };
    for (const Case& c : cases) {
        h.store.exportViewTo(c.target);
        // Settled between cases, so each status belongs to its own target.
        QVERIFY(h.settle());
        QVERIFY2(matches(c.pattern, h.store.statusText()), qPrintable(h.store.statusText()));
        QCOMPARE(h.store.exportedRows(), -1);
    }
    // The failed export does not create the missing folder.
    QVERIFY(!QDir(dir_.filePath(QStringLiteral("absent"))).exists());
    // The refused export to itself did not overwrite the open file.
    QCOMPARE(contents(people_).left(18), QByteArray("id,name,city,score"));
}

// The table's file changes after the export was asked for and before it writes (it waits for a
// sort): the failure names the file that changed, and nothing is written.
void StoreExportTest::aFileChangedDuringTheExportIsNamed() {
    // A file of its own with 400,000 rows, so the append below cannot disturb the other tests.
    const QString source = writeNumberedCsv(dir_, QStringLiteral("changeant.csv"), 400'000);
    StoreHarness h;
    QVERIFY(h.open(source));
    QVERIFY(h.settle());
    const QString target = dir_.filePath(QStringLiteral("jamais écrit.csv"));
    h.store.applySort(CsvSort{1, true});
    h.store.exportViewTo(target);
    // Waiting for the sort, so the job has not yet started when the file changes.
    QVERIFY(h.store.exportWaiting());
    // The export job starts from the store's timer, so after this change whatever the sort does.
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::Append));
        // Appending one row changes the file's size.
        file.write("400000,1\n");
    }
    // The export ends in failure, and the message names the source, not the target.
    QVERIFY(h.waitUntil([&] { return !h.store.exportActive(); }));
    QCOMPARE(h.store.statusText(),
             QStringLiteral("Échec de l'export : %1 a été modifié sur le disque pendant l'export : "
                            "rien n'a été écrit")
                 .arg(source));
    QCOMPARE(h.store.exportedRows(), -1);
    // The target was never created.
    QVERIFY(!QFile::exists(target));
}

void StoreExportTest::withoutADocumentNothingHappens() {
    StoreHarness h;
    // With no document, canExport is false and both export commands do nothing, not even show the
    // panel.
    QVERIFY(!h.store.canExport());
    h.store.exportView();
    h.store.exportViewTo(dir_.filePath(QStringLiteral("rien.csv")));
    QVERIFY(h.platform->exportSuggestions.isEmpty());
    QVERIFY(!h.store.exportActive());
    // There is no suggestion without a file to place it beside.
    QVERIFY(h.store.suggestedExportPath().isEmpty());
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("rien.csv"))));
}

TARNIX_QTEST_MAIN(StoreExportTest)
#include "store_export_test.moc"
