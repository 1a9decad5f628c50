// A file that another program changes under the open document: the save refusal's own alert,
// the status line, the refused job starts, the changedOnDisk property and reopening.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "qt_test_main.hpp"
#include "store_harness.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// A missing or unreadable file reads as empty bytes.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the file's modification time an hour back, so that the next write moves it even within
// the clock tick the file was written in.
bool age(const QString& path) {
    // Both the access time (times[0]) and the modification time (times[1]) move back 3600 seconds.
    // Flags 0 means a symlink is followed to its target.
    struct stat st {};
    const QByteArray local = path.toLocal8Bit();
    // When stat fails, nothing is changed, and false fails the calling QVERIFY.
    if (::stat(local.constData(), &st) != 0) return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[0].tv_sec -= 3600;
    times[1].tv_sec -= 3600;
    return ::utimensat(AT_FDCWD, local.constData(), times, 0) == 0;
}

// Another program rewrites the file in place with the same length.
bool rewriteInPlace(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = file.readAll();
    // Both names are five bytes, so the file keeps its length and only its modification time can
    // show the change. age() makes sure that time moves.
    bytes.replace("Alice", "Zelda");
    // Writes over the original bytes from offset 0 without truncating. Returns true only if every
    // byte was written.
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The status that every refused job and the index poll must leave behind.
const QString kChangedStatus =
    QStringLiteral("Fichier modifié sur le disque : rouvrez-le pour lire la version actuelle");

}  // namespace

class StoreDiskChangeTest : public QObject {
    Q_OBJECT

  private slots:
    void aSaveOverAChangedFileIsRefusedWithItsOwnAlert();
    void jobsAreNotStartedOnAChangedFile_data();
    void jobsAreNotStartedOnAChangedFile();
    void theIndexPollNoticesAChangeWhileIndexing();
    void reopenReadsTheFileAfresh();

  private:
    QTemporaryDir dir_;
};

void StoreDiskChangeTest::aSaveOverAChangedFileIsRefusedWithItsOwnAlert() {
    StoreHarness h;
    const QString path = writePeopleCsv(dir_, QStringLiteral("save.csv"));
    // Aged before opening, so the store records the old time and the later rewrite visibly moves
    // it.
    QVERIFY(age(path));
    QVERIFY(h.open(path));
    QVERIFY(!h.store.changedOnDisk());
    QSignalSpy changed(&h.store, &CsvDocumentStore::changedOnDiskChanged);
    h.store.toggleEditing();
    // An edit made before the file changes, so the save has dirty data to refuse.
    h.store.setCell(1, 1, QStringLiteral("Bruno"));
    QVERIFY(rewriteInPlace(path));
    // Captured after the rewrite, so the compare below proves the refused save wrote nothing over
    // the other program's bytes.
    const QByteArray onDisk = contentOf(path);

    h.store.save();
    // Exactly one alert, with a single OK button: the refusal can only be acknowledged.
    QCOMPARE(h.platform->alerts.size(), 1);
    QCOMPARE(h.platform->alerts[0].message,
             QStringLiteral("Le fichier a été modifié sur le disque"));
    QCOMPARE(h.platform->alerts[0].informativeText,
             QStringLiteral("Un autre programme a modifié save.csv depuis son ouverture. Rien "
                            "n'a été écrit : vos modifications restent non enregistrées. Rouvrez "
                            "le fichier pour lire sa version actuelle."));
    QCOMPARE(h.platform->alerts[0].buttons, QStringList({QStringLiteral("OK")}));
    QCOMPARE(h.store.statusText(),
             QStringLiteral("Fichier modifié sur le disque : rien n'a été enregistré"));
    // The edit, edit mode and the new flag all survive the refusal, and the flag's signal fires
    // once.
    QVERIFY(h.store.isDirty());
    QVERIFY(h.store.isEditing());
    QVERIFY(h.store.changedOnDisk());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(contentOf(path), onDisk);
    // No temporary file is left beside the target either.
    QVERIFY(!QFile::exists(path + QStringLiteral(".tarnix-tmp")));
    QCOMPARE(h.store.cellText(1, 1), QStringLiteral("Bruno"));
}

void StoreDiskChangeTest::jobsAreNotStartedOnAChangedFile_data() {
    // Each row selects a case of the switch below: 0 sort, 1 filter, 2 find, 3 statistics.
    QTest::addColumn<int>("job");
    QTest::newRow("sort") << 0;
    QTest::newRow("filter") << 1;
    QTest::newRow("find") << 2;
    QTest::newRow("statistics") << 3;
}

void StoreDiskChangeTest::jobsAreNotStartedOnAChangedFile() {
    QFETCH(int, job);
    StoreHarness h;
    const QString path = writePeopleCsv(dir_, QStringLiteral("jobs.csv"));
    QVERIFY(age(path));
    QVERIFY(h.open(path));
    // Settled first, so that once the file shrinks, only the job started below can meet the
    // change.
    QVERIFY(h.settle());
    // Cuts the file to 20 bytes, a change of size that needs no time adjustment to be seen.
    QVERIFY(::truncate(path.toLocal8Bit().constData(), 20) == 0);
    // In every case the job is refused before it starts, so nothing is left running.
    switch (job) {
        case 0:
            h.store.toggleSort(3);
            QVERIFY(!h.store.pendingSort());
            break;
        case 1:
            h.store.addFilter(2, FilterKind::notEmpty());
            QVERIFY(!h.store.filterRunning());
            break;
        case 2:
            h.store.setFindQuery(QStringLiteral("paris"));
            h.store.startFind();
            QVERIFY(!h.store.findRunning());
            break;
        default:
            h.store.showStats(1);
            QVERIFY(!h.store.statsRunning());
            break;
    }
    QVERIFY(h.store.changedOnDisk());
    QCOMPARE(h.store.statusText(), kChangedStatus);
    // The change is logged exactly once.
    QCOMPARE(h.logsStartingWith(QStringLiteral("[tables] fichier modifié sur le disque")).size(),
             1);
}

void StoreDiskChangeTest::theIndexPollNoticesAChangeWhileIndexing() {
    StoreHarness h;
    // Six million rows, so indexing is normally still running when the file is cut.
    const QString path = writeNumberedCsv(dir_, QStringLiteral("indexing.csv"), 6'000'000);
    QVERIFY(age(path));
    QVERIFY(h.open(path));
    // 2 << 20 is 2,097,152 bytes (2 MiB): the file is cut while the index is still reading it.
    QVERIFY(::truncate(path.toLocal8Bit().constData(), 2 << 20) == 0);
    // If indexing had already ended, the poll has nothing to notice, so the test is skipped rather
    // than failed.
    if (!h.store.isIndexing()) QSKIP("the index was complete before the file could change");
    QVERIFY(h.waitUntil([&] { return h.store.changedOnDisk(); }));
    // Noticing the change also stops the indexing.
    QVERIFY(!h.store.isIndexing());
    QCOMPARE(h.store.statusText(), kChangedStatus);
}

void StoreDiskChangeTest::reopenReadsTheFileAfresh() {
    StoreHarness h;
    const QString path = writePeopleCsv(dir_, QStringLiteral("reopen.csv"));
    QVERIFY(age(path));
    QVERIFY(h.open(path));
    QVERIFY(h.settle());
    // The people fixture holds 12 rows.
    QCOMPARE(h.store.rowCount(), 12);
    {
        // Scoped so the file is closed, and the appended row written, before the store looks at
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("13,Léa,Brest,5\n");
    }
    // Starting a statistics job is what checks the file here and raises changedOnDisk.
    h.store.showStats(0);
    QVERIFY(h.store.changedOnDisk());
    // reopen() works in the background. The generation rising past this value marks the new read.
    const qint64 generation = h.store.generation();
    h.store.reopen();
    QVERIFY(h.waitUntil([&] { return h.store.generation() > generation; }));
    QVERIFY(h.settle());
    QVERIFY(!h.store.changedOnDisk());
    // The appended row is now the 13th, at index 12.
    QCOMPARE(h.store.rowCount(), 13);
    QCOMPARE(h.store.cellText(12, 1), QStringLiteral("Léa"));
    // The file name is kept across the reopen.
    QCOMPARE(h.store.fileName(), QStringLiteral("reopen.csv"));
}

TARNIX_QTEST_MAIN(StoreDiskChangeTest)
#include "store_disk_change_test.moc"
