// Editing and saving: the unlock rules and their texts, cell edits in file and sorted order,
// the row caches, saving, discarding, leaving edit mode with edits, and copying a cell.

#include <QDir>
#include <QFile>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_test_access.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// A missing or unreadable file reads as empty bytes.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class StoreEditTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void unlockAndLock();
    void unlockRefusals();
    void editsWhileASortIsPendingOrUnderAFilterAreRefused();
    void editAndSave();
    void editingASortedTableWritesTheSourceRow();
    void cachedChunksArePatchedUncachedOnesRefetched();
    void anEditRestartsTheFindFromTheCurrentMatch();
    void outOfBoundsEditsAreRefused();
    void leavingEditModeWithEdits();
    void aFailedSaveKeepsTheEdits();
    void copyTheSelectedCell();

  private:
    // Each test writes its own copy of the people fixture, so saved edits never reach another
    // test.
    QString freshPeople(const QString& name) { return writePeopleCsv(dir_, name); }

    QTemporaryDir dir_;
    // Written once for the whole case: 400,000 rows, large enough that a sort is still pending
    // right after it starts.
    QString medium_;
};

void StoreEditTest::initTestCase() {
    medium_ = writeNumberedCsv(dir_, QStringLiteral("medium.csv"), 400'000);
}

void StoreEditTest::unlockAndLock() {
    StoreHarness h;
    // With no document open, toggling does not enter edit mode.
    h.store.toggleEditing();
    QVERIFY(!h.store.isEditing());
    QVERIFY(h.open(freshPeople(QStringLiteral("lock.csv"))));
    QVERIFY(h.store.canEdit());
    h.store.toggleEditing();
    QVERIFY(h.store.isEditing());
    QCOMPARE(h.store.statusText(),
             QStringLiteral("Édition déverrouillée : double-clic pour modifier une cellule"));
    h.store.toggleEditing();
    QVERIFY(!h.store.isEditing());
    QCOMPARE(h.store.statusText(), QStringLiteral("Lecture seule"));
    // Locking with no edits asks nothing.
    QVERIFY(h.platform->alerts.isEmpty());
}

void StoreEditTest::unlockRefusals() {
    StoreHarness h;
    // Parquet files are refused with their own text.
    QVERIFY(h.open(testDataPath(QStringLiteral("parquet/types_zstd.parquet"))));
    h.store.toggleEditing();
    QCOMPARE(h.store.statusText(),
             QStringLiteral("Fichier Parquet : lecture seule, pas d'édition"));
    QVERIFY(!h.store.isEditing());

    QVERIFY(h.open(freshPeople(QStringLiteral("refusals.csv"))));
    // Under any filter, canEdit is false and unlocking is refused.
    h.store.addFilter(2, FilterKind::notEmpty());
    QVERIFY(!h.store.canEdit());
    h.store.toggleEditing();
    QCOMPARE(h.store.statusText(),
             QStringLiteral("Édition indisponible sous filtre : effacez les filtres"));
    // The filter job ends before the filters are cleared and the next file opens.
    QVERIFY(h.settle());
    h.store.clearFilters();

    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    // On the 400,000-row file the sort is still pending when unlocking is asked.
    h.store.toggleSort(1);
    QVERIFY(h.store.pendingSort());
    h.store.toggleEditing();
    QCOMPARE(h.store.statusText(), QStringLiteral("Édition disponible à la fin du tri"));
    QVERIFY(!h.store.isEditing());
}

void StoreEditTest::editsWhileASortIsPendingOrUnderAFilterAreRefused() {
    StoreHarness h;
    QVERIFY(h.open(medium_));
    QVERIFY(h.settle());
    h.store.toggleEditing();
    QVERIFY(h.store.isEditing());
    // Edit mode is already on. A sort started now refuses edits until it ends.
    h.store.applySort(CsvSort{1, true});
    QVERIFY(h.store.pendingSort());
    h.store.setCell(0, 1, QStringLiteral("x"));
    QCOMPARE(h.store.statusText(), QStringLiteral("Modification indisponible pendant le tri"));
    QVERIFY(h.settle());
    // Once the sort has settled, a filter refuses edits with a different text.
    h.store.addFilter(1, FilterKind::notEmpty());
    h.store.setCell(0, 1, QStringLiteral("x"));
    QCOMPARE(h.store.statusText(), QStringLiteral("Modification indisponible sous filtre"));
    // Neither refused edit made the document dirty.
    QVERIFY(!h.store.isDirty());
    QVERIFY(h.settle());
}

void StoreEditTest::editAndSave() {
    StoreHarness h;
    const QString path = freshPeople(QStringLiteral("save.csv"));
    QVERIFY(h.open(path));
    // Without edit mode an edit is ignored.
    h.store.setCell(0, 1, QStringLiteral("Zoé"));
    QVERIFY(!h.store.isDirty());
    h.store.save();
    // A save with nothing to save leaves the open status text in place.
    QVERIFY(h.store.statusText().startsWith(QStringLiteral("Ouvert en ")));

    h.store.toggleEditing();
    h.store.setCell(0, 1, QStringLiteral("Alexandra-Béatrice"));
    QVERIFY(h.store.isDirty());
    QCOMPARE(h.store.statusText(), QStringLiteral("Modifié, ⌘S pour enregistrer"));
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("Alexandra-Béatrice"));
    // The new name is longer than the one it replaces, so after the save the file on disk must
    // grow, and fileSize follows it.
    const qint64 sizeBefore = h.store.fileSize();
    h.store.save();
    QVERIFY(!h.store.isDirty());
    QCOMPARE(h.store.statusText(), QStringLiteral("Enregistré : save.csv"));
    QVERIFY(contentOf(path).startsWith("id,name,city,score\n1,Alexandra-Béatrice,Paris,10\n2,Bob"));
    QCOMPARE(h.store.fileSize(), QFileInfo(path).size());
    QVERIFY(h.store.fileSize() > sizeBefore);

    // Edits make a column's type follow its text.
    h.store.setCell(0, 3, QStringLiteral("dix"));
    // The save left edit mode on, so the edit above was taken and the score column's type is now
    // Text.
    QCOMPARE(h.store.columnTypes().at(3), CsvColumnType::Text);
}

void StoreEditTest::editingASortedTableWritesTheSourceRow() {
    StoreHarness h;
    const QString path = freshPeople(QStringLiteral("sorted.csv"));
    QVERIFY(h.open(path));
    // Ascending by score, so the row with id 7 and score 1, the lowest, shows first.
    h.store.applySort(CsvSort{3, true});
    QVERIFY(h.settle());
    h.store.toggleEditing();
    QVERIFY(h.store.isEditing());
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("François"));
    h.store.setCell(0, 1, QStringLiteral("Frank"));
    // Same display position until the order is computed again; the source row (6) holds it.
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("Frank"));
    // Exactly one chunk of sorted rows is cached after the edit.
    QVERIFY(StoreTestAccess(h.store).cachedSortedChunkKeys().size() == 1);
    h.store.save();
    // The save writes the edit to the source row, whose file line begins with id 7.
    QVERIFY(contentOf(path).contains("\n7,Frank,Paris,1\n"));
}

void StoreEditTest::cachedChunksArePatchedUncachedOnesRefetched() {
    StoreHarness h;
    // 2,000 rows, so rows 10 and 1500 lie in different chunks.
    const QString path = writeNumberedCsv(dir_, QStringLiteral("chunks.csv"), 2000);
    QVERIFY(h.open(path));
    QVERIFY(h.settle());
    h.store.toggleEditing();
    // Reading row 10 caches its chunk, key 0. The expected text is the value (row × 7919) mod
    // 100003 that the test gives for the second column.
    QCOMPARE(h.store.cellText(10, 1), QString::number((10 * 7919) % 100003));
    h.store.setCell(10, 1, QStringLiteral("patched"));
    // The edit patches the cached chunk in place, so key 0 is still the only one.
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), QList<qint64>({0}));
    QCOMPARE(h.store.cellText(10, 1), QStringLiteral("patched"));
    // Row 1500's chunk is not cached, and the edit does not load it.
    h.store.setCell(1500, 1, QStringLiteral("fetched"));
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), QList<qint64>({0}));
    QCOMPARE(h.store.cellText(1500, 1), QStringLiteral("fetched"));
    // Reading row 1500 fetches its chunk, key 2, with the edit in it. If chunks are equal-sized
    // and start at row 0, key 2 holding row 1500 puts their size between 501 and 750 rows.
    QCOMPARE(StoreTestAccess(h.store).cachedChunkKeys(), QList<qint64>({0, 2}));
}

void StoreEditTest::anEditRestartsTheFindFromTheCurrentMatch() {
    StoreHarness h;
    QVERIFY(h.open(freshPeople(QStringLiteral("find.csv"))));
    h.store.toggleEditing();
    // Column 2 holds three cells matching lyon, as the count after the discard shows.
    h.store.setFindQuery(QStringLiteral("lyon"));
    h.store.startFind();
    QVERIFY(h.settle());
    // Moves the current match to row 5.
    h.store.step(true, false);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(5));
    // Row 8 lies after row 5, so the new match becomes the fourth and row 5 stays the second: 2
    // sur 4.
    h.store.setCell(8, 2, QStringLiteral("Lyon"));
    // The edit restarts the find at once instead of ending it.
    QVERIFY(h.store.findActive());
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 4);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(5));
    QCOMPARE(h.store.findSummary(), QStringLiteral("2 sur 4"));

    const qint64 contentRevision = h.store.contentRevision();
    // Discarding bumps the content revision by one and drops every cached chunk, so cells are read
    // from the file again.
    h.store.discardEdits();
    QCOMPARE(h.store.contentRevision(), contentRevision + 1);
    QVERIFY(!h.store.isDirty());
    QVERIFY(StoreTestAccess(h.store).cachedChunkKeys().isEmpty());
    QVERIFY(h.settle());
    QCOMPARE(h.store.findCount(), 3);
    // Row 8's original city is back, and the count returns to 3.
    QCOMPARE(h.store.cellText(8, 2), QStringLiteral("Lille"));
}

void StoreEditTest::outOfBoundsEditsAreRefused() {
    StoreHarness h;
    QVERIFY(h.open(freshPeople(QStringLiteral("bounds.csv"))));
    h.store.toggleEditing();
    // The people fixture has 12 rows and 4 columns, so row 12 and column 4 are each one past the
    // end.
    h.store.setCell(12, 0, QStringLiteral("x"));
    QCOMPARE(h.store.statusText(), QStringLiteral("Modification refusée (hors bornes)"));
    h.store.setCell(0, 4, QStringLiteral("x"));
    QCOMPARE(h.store.statusText(), QStringLiteral("Modification refusée (hors bornes)"));
    QVERIFY(!h.store.isDirty());
}

void StoreEditTest::leavingEditModeWithEdits() {
    StoreHarness h;
    const QString path = freshPeople(QStringLiteral("leave.csv"));
    const QByteArray original = contentOf(path);
    QVERIFY(h.open(path));
    h.store.toggleEditing();
    h.store.setCell(1, 1, QStringLiteral("Robert"));

    // Dismissed, or "Rester en édition": nothing changes.
    h.store.toggleEditing();
    // The harness platform answers the next alert with index 2, Rester en édition.
    h.platform->alertAnswers = {2};
    h.store.toggleEditing();
    // Two alerts, the dismissed one and this one; both left edit mode on.
    QCOMPARE(h.platform->alerts.size(), 2);
    const AlertRequest& alert = h.platform->alerts.last();
    QCOMPARE(alert.message, QStringLiteral("Enregistrer les modifications ?"));
    QCOMPARE(alert.informativeText,
             QStringLiteral("leave.csv comporte des modifications non enregistrées."));
    QCOMPARE(alert.buttons, QStringList({QStringLiteral("Enregistrer"),
                                         QStringLiteral("Abandonner les modifications"),
                                         QStringLiteral("Rester en édition")}));
    QVERIFY(h.store.isEditing());
    QVERIFY(h.store.isDirty());

    // "Abandonner les modifications": every visible cell reloads, edit mode ends.
    const qint64 contentRevision = h.store.contentRevision();
    // Index 1 is Abandonner les modifications.
    h.platform->alertAnswers = {1};
    h.store.toggleEditing();
    QVERIFY(!h.store.isEditing());
    QVERIFY(!h.store.isDirty());
    QCOMPARE(h.store.contentRevision(), contentRevision + 1);
    QCOMPARE(h.store.statusText(), QStringLiteral("Lecture seule"));
    QCOMPARE(h.store.cellText(1, 1), QStringLiteral("Bob"));
    // The discard leaves the file on disk untouched.
    QCOMPARE(contentOf(path), original);

    // "Enregistrer": saved, then read-only.
    h.store.toggleEditing();
    h.store.setCell(1, 1, QStringLiteral("Robert"));
    // Index 0 saves first, and then edit mode ends.
    h.platform->alertAnswers = {0};
    h.store.toggleEditing();
    QVERIFY(!h.store.isEditing());
    QVERIFY(!h.store.isDirty());
    QCOMPARE(h.store.statusText(), QStringLiteral("Lecture seule"));
    QVERIFY(contentOf(path).contains("\n2,Robert,Lyon,7\n"));
}

void StoreEditTest::aFailedSaveKeepsTheEdits() {
    StoreHarness h;
    QTemporaryDir scratch;
    // The file lives in a subfolder that can be removed while it is open.
    QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("gone")));
    const QString path = writePeopleCsv(scratch, QStringLiteral("gone/people.csv"));
    QVERIFY(h.open(path));
    h.store.toggleEditing();
    h.store.setCell(0, 1, QStringLiteral("Alix"));
    // The folder disappears: the temporary file of the save cannot be written.
    QVERIFY(QDir(scratch.filePath(QStringLiteral("gone"))).removeRecursively());
    h.store.save();
    // The failure names the file, and the edit stays unsaved.
    QCOMPARE(h.store.statusText(), QStringLiteral("Impossible d'enregistrer people.csv"));
    QVERIFY(h.store.isDirty());

    // Answering Enregistrer when leaving edit mode fails the same way, so edit mode and the edit
    // both stay.
    h.platform->alertAnswers = {0};
    h.store.toggleEditing();
    QCOMPARE(h.store.statusText(), QStringLiteral("Impossible d'enregistrer people.csv"));
    QVERIFY(h.store.isEditing());
    QVERIFY(h.store.isDirty());
    QCOMPARE(h.store.cellText(0, 1), QStringLiteral("Alix"));
}

void StoreEditTest::copyTheSelectedCell() {
    StoreHarness h;
    // Row 0's first cell is a quoted field holding a newline. Row 1 has a single field, so it has
    // no column 1.
    QVERIFY(h.open(writeFile(dir_, QStringLiteral("copy.csv"), "a,b\n\"x\ny\",1\n2\n")));
    h.store.copySelection();
    // Without a selected cell, nothing goes to the clipboard.
    QVERIFY(h.platform->clipboard.isEmpty());
    h.store.setSelectedCell(CsvCellAddress{0, 0});
    h.store.copySelection();
    QCOMPARE(h.platform->clipboard, QStringList({QStringLiteral("x\ny")}));
    QCOMPARE(h.store.statusText(), QStringLiteral("Cellule copiée"));
    h.store.setSelectedCell(CsvCellAddress{1, 1});
    h.store.copySelection();
    // The absent field copies as an empty string.
    QCOMPARE(h.platform->clipboard.last(), QString());
}

TARNIX_QTEST_MAIN(StoreEditTest)
#include "store_edit_test.moc"
