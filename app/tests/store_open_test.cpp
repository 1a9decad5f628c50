// Opening and closing documents through the real engine: initial state, success and failure
// texts, Parquet, the find bar across an open, hooks, overlapping opens, unsaved edits and the
// log's destination.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "store_test_access.hpp"

using namespace tarnix;
using namespace tarnix::testing;

// Each slot drives the real engine through a StoreHarness or a bare CsvDocumentStore. All slots
// share one temporary directory, so fixtures such as people.csv are rewritten with truncation when
// a later slot writes them again.
class StoreOpenTest : public QObject {
    Q_OBJECT

  private slots:
    void initialState();
    void opensACompleteFile();
    void opensParquetReadOnly();
    // Builds the table of rows; QtTest then runs the slot of the same name once per row, with the
    // columns fetched by QFETCH.
    void failureShowsTheEnginesMessage_data();
    void failureShowsTheEnginesMessage();
    void failureAfterADocumentLeavesTheStoreEmpty();
    void openWhileTheFindBarIsShownSearchesTheNewDocument();
    void closeOnAnEmptyStoreIsHarmless();
    void closeResetsTheDocumentButKeepsTheStatus();
    void onOpenRunsOnceAfterASuccess();
    void overlappingOpensShowTheLastFileAsked();
    void openPanelOpensTheChosenFile();
    void openingOverUnsavedEditsAsksFirst();
    void folderIsAbbreviatedUnderHome();
    void selectingACellMovesTheFindCursorOnce();
    void logLinesGoToStandardOutputWithoutASink();
    void changedIsCoalescedPerEventLoopTurn();

  private:
    // Lives as long as the test object; its absolute path is what folderPath is compared against.
    QTemporaryDir dir_;
};

void StoreOpenTest::initialState() {
    // A bare store with no fake platform and no log sink, so this checks the defaults of a store
    // that has never opened anything.
    CsvDocumentStore store;
    QVERIFY(store.headers().isEmpty());
    QVERIFY(store.columnTypes().isEmpty());
    QVERIFY(store.columnNotes().isEmpty());
    QVERIFY(store.isEditable());
    QCOMPARE(store.rowCount(), 0);
    QCOMPARE(store.columnCount(), 0);
    QCOMPARE(store.fileName(), QString());
    QCOMPARE(store.folderPath(), QString());
    QVERIFY(!store.isDirty());
    QVERIFY(!store.isLoading());
    QVERIFY(!store.isIndexing());
    // An empty store reports index progress as 1.0, as for a fully indexed file, and not as 0.
    QCOMPARE(store.indexProgress(), 1.0);
    QCOMPARE(store.fileSize(), 0);
    QVERIFY(!store.isEditing());
    QCOMPARE(store.generation(), 0);
    QCOMPARE(store.statusText(), QStringLiteral("Ouvrez un fichier .csv ou .parquet (⌘O)"));
    QVERIFY(!store.sort());
    QVERIFY(!store.pendingSort());
    QVERIFY(!store.sortQueued());
    QCOMPARE(store.sortProgress(), 0.0);
    QCOMPARE(store.revision(), 0);
    QVERIFY(store.filterPredicates().isEmpty());
    QVERIFY(!store.filterShown());
    QVERIFY(!store.filterRunning());
    QVERIFY(!store.filterQueued());
    QCOMPARE(store.filterProgress(), 0.0);
    QCOMPARE(store.shownRowCount(), 0);
    QVERIFY(!store.statsColumn());
    QVERIFY(!store.statsRunning());
    QCOMPARE(store.statsProgress(), 0.0);
    QVERIFY(!store.stats());
    QCOMPARE(store.statsToken(), 0);
    QVERIFY(!store.statsInline());
    QCOMPARE(store.typesRevision(), 0);
    QCOMPARE(store.contentRevision(), 0);
    QVERIFY(!store.selectedCell());
    QCOMPARE(store.barMode(), SearchBarMode::Hidden);
    QCOMPARE(store.findQuery(), QString());
    QVERIFY(!store.findColumn());
    QVERIFY(!store.findActive());
    QVERIFY(!store.findRunning());
    QCOMPARE(store.findCount(), 0);
    QCOMPARE(store.findProgress(), 0.0);
    QVERIFY(!store.currentMatch());
    QVERIFY(!store.currentRank());
    QCOMPARE(store.findRevision(), 0);
    QVERIFY(!store.scrollRequest());
    QCOMPARE(store.goToText(), QString());
    QCOMPARE(store.focusToken(), 0);
    QCOMPARE(store.lastOpenMillis(), 0.0);
    QCOMPARE(store.lastChunkMillis(), 0.0);
    QCOMPARE(store.displayRowCount(), 0);
    QVERIFY(!store.canEdit());
    QVERIFY(!store.isFiltering());
    QCOMPARE(store.findSummary(), QString());
    // Reading a cell of an empty store gives an empty string and row 0 matches nothing.
    QCOMPARE(store.cellText(0, 0), QString());
    QCOMPARE(store.rowMatch(0), RowMatch::None);
}

void StoreOpenTest::opensACompleteFile() {
    StoreHarness h;
    const QString path = writePeopleCsv(dir_);
    // The spy is attached before open so it counts the single generation change that a successful
    // open makes.
    QSignalSpy generation(&h.store, &CsvDocumentStore::generationChanged);
    h.store.open(QUrl::fromLocalFile(path));
    // Right after open the store is loading and the status names the file. The result comes back
    // later through the event loop.
    QVERIFY(h.store.isLoading());
    QCOMPARE(h.store.statusText(), QStringLiteral("Ouverture de people.csv…"));
    QVERIFY(h.waitUntil([&] { return !h.store.isLoading(); }));

    CsvDocumentStore& s = h.store;
    // generation counts successful opens: one here.
    QCOMPARE(generation.count(), 1);
    QCOMPARE(s.generation(), 1);
    QCOMPARE(s.headers(), QStringList({"id", "name", "city", "score"}));
    QCOMPARE(s.columnTypes(), QList<CsvColumnType>({CsvColumnType::Integer, CsvColumnType::Text,
                                                    CsvColumnType::Text, CsvColumnType::Integer}));
    QCOMPARE(s.columnNotes().size(), 4);
    QCOMPARE(s.rowCount(), 12);
    QCOMPARE(s.shownRowCount(), 12);
    QCOMPARE(s.displayRowCount(), 12);
    QCOMPARE(s.columnCount(), 4);
    QCOMPARE(s.fileName(), QStringLiteral("people.csv"));
    QCOMPARE(s.folderPath(), QDir(dir_.path()).absolutePath());
    QCOMPARE(s.fileSize(), QFileInfo(path).size());
    QVERIFY(s.isEditable());
    QVERIFY(!s.isIndexing());
    QCOMPARE(s.indexProgress(), 1.0);
    QVERIFY(s.lastOpenMillis() > 0);
    QVERIFY(s.canEdit());
    // "\\d+\\.\\d" accepts a duration with exactly one decimal.
    QVERIFY(QRegularExpression(QStringLiteral("^Ouvert en \\d+\\.\\d ms$"))
                .match(s.statusText())
                .hasMatch());
    // The sink received exactly one line for the whole open.
    QCOMPARE(h.logLines.size(), 1);
    QVERIFY(
        QRegularExpression(
            QStringLiteral("^\\[tables\\] people\\.csv : 12 lignes × 4 colonnes en \\d+\\.\\d ms$"))
            .match(h.logLines.first())
            .hasMatch());
    // Rows are zero-based and exclude the header, so row 2 is id 3. The accented name comes back
    // intact.
    QCOMPARE(s.cellText(2, 1), QStringLiteral("Élodie"));
    QCOMPARE(s.cellText(11, 3), QStringLiteral("13"));
}

void StoreOpenTest::opensParquetReadOnly() {
    StoreHarness h;
    // A repository fixture, not a generated one.
    QVERIFY(h.open(testDataPath(QStringLiteral("parquet/types_zstd.parquet"))));
    QCOMPARE(h.store.generation(), 1);
    // A Parquet document is not editable. The status adds a read-only suffix, and the log line
    // ends with the same mention.
    QVERIFY(!h.store.isEditable());
    QVERIFY(!h.store.isIndexing());
    QCOMPARE(h.store.rowCount(), 300);
    QVERIFY(QRegularExpression(QStringLiteral("^Ouvert en \\d+\\.\\d ms · Parquet, lecture seule$"))
                .match(h.store.statusText())
                .hasMatch());
    QVERIFY(h.logLines.last().startsWith(
        QStringLiteral("[tables] types_zstd.parquet : 300 lignes × ")));
    QVERIFY(h.logLines.last().endsWith(QStringLiteral(" ms, lecture seule")));
    QCOMPARE(h.store.columnNotes().size(), h.store.columnCount());
    QVERIFY(!h.store.canEdit());
}

// The status line and the log say in French why the file did not open, after its name.
void StoreOpenTest::failureShowsTheEnginesMessage_data() {
    // `path` is the file to open; `why` is the French reason expected after the file name in both
    // the status and the log.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << dir_.filePath(QStringLiteral("absent.csv"))
                             << QStringLiteral("fichier ou dossier introuvable");
    const QString fifo = dir_.filePath(QStringLiteral("fifo.csv"));
    // mkfifo fails when the name already exists, so any earlier node is removed first.
    QFile::remove(fifo);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0);
    QTest::newRow("FIFO") << fifo << QStringLiteral("tube nommé (FIFO), pas un fichier ordinaire");
    QFile whole(testDataPath(QStringLiteral("parquet/groups_zstd.parquet")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = dir_.filePath(QStringLiteral("coupé.parquet"));
    QFile half(cut);
    QVERIFY(half.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first half of a valid Parquet file, so the marker the engine expects at the end is
    // missing.
    half.write(bytes.left(bytes.size() / 2));
    half.close();
    QTest::newRow("cut Parquet") << cut
                                 << QStringLiteral(
                                        "fichier Parquet tronqué : pas de marque PAR1 à la fin");
    QTest::newRow("Parquet codec") << testDataPath(QStringLiteral("parquet/codec_brotli.parquet"))
                                   << QStringLiteral("codec non pris en charge : Brotli");
}

void StoreOpenTest::failureShowsTheEnginesMessage() {
    QFETCH(QString, path);
    QFETCH(QString, why);
    StoreHarness h;
    // Still true: the harness waits only for loading to end.
    QVERIFY(h.open(path));
    // A failed open leaves generation at 0 because no document was loaded.
    QCOMPARE(h.store.generation(), 0);
    const QString name = QFileInfo(path).fileName();
    QCOMPARE(h.store.statusText(), QStringLiteral("Impossible d'ouvrir %1 : %2").arg(name, why));
    QCOMPARE(h.logLines.size(), 1);
    QCOMPARE(h.logLines.first(),
             QStringLiteral("[tables] %1 : échec d'ouverture, %2").arg(name, why));
}

void StoreOpenTest::failureAfterADocumentLeavesTheStoreEmpty() {
    StoreHarness h;
    QVERIFY(h.open(writePeopleCsv(dir_)));
    h.store.setSelectedCell(CsvCellAddress{1, 1});
    // The earlier document is dropped: generation stays at the one success, while content, file
    // name and selection are cleared.
    QVERIFY(h.open(dir_.filePath(QStringLiteral("gone.csv"))));
    QCOMPARE(h.store.generation(), 1);
    QCOMPARE(h.store.rowCount(), 0);
    QCOMPARE(h.store.columnCount(), 0);
    QVERIFY(h.store.headers().isEmpty());
    QCOMPARE(h.store.fileName(), QString());
    QVERIFY(!h.store.selectedCell());
    QCOMPARE(h.store.cellText(0, 0), QString());
    QVERIFY(h.store.statusText().startsWith(QStringLiteral("Impossible d'ouvrir gone.csv : ")));
}

void StoreOpenTest::openWhileTheFindBarIsShownSearchesTheNewDocument() {
    StoreHarness h;
    QVERIFY(h.open(writePeopleCsv(dir_)));
    h.store.setBarMode(SearchBarMode::Find);
    h.store.setFindQuery(QStringLiteral("paris"));
    h.store.startFind();
    QVERIFY(h.settle());
    // Four rows match "paris" in any case: Alice, Élodie, François and Inès.
    QCOMPARE(h.store.findCount(), 4);

    const QString other =
        writeFile(dir_, QStringLiteral("villes.csv"), "ville\nLyon\nParis\nNice\nparis nord\n");
    // The bar mode, query and active search survive the open, and the search runs again over the
    // new document.
    QVERIFY(h.open(other));
    QCOMPARE(h.store.barMode(), SearchBarMode::Find);
    QCOMPARE(h.store.findQuery(), QStringLiteral("paris"));
    QVERIFY(h.store.findActive());
    QVERIFY(h.settle());
    // In villes.csv, data rows 1 ("Paris") and 3 ("paris nord") match. currentMatch is the first
    // one, row 1.
    QCOMPARE(h.store.findCount(), 2);
    QCOMPARE(h.store.currentMatch(), std::optional<qint64>(1));
    QVERIFY(QRegularExpression(QStringLiteral("^2 lignes trouvées en \\d+\\.\\d s$"))
                .match(h.store.statusText())
                .hasMatch());
}

void StoreOpenTest::closeOnAnEmptyStoreIsHarmless() {
    StoreHarness h;
    QSignalSpy status(&h.store, &CsvDocumentStore::statusTextChanged);
    // Closing twice with nothing open emits no status change and logs nothing.
    h.store.close();
    h.store.close();
    QCOMPARE(status.count(), 0);
    QCOMPARE(h.store.statusText(), QStringLiteral("Ouvrez un fichier .csv ou .parquet (⌘O)"));
    QVERIFY(h.logLines.isEmpty());
}

void StoreOpenTest::closeResetsTheDocumentButKeepsTheStatus() {
    StoreHarness h;
    QVERIFY(h.open(writePeopleCsv(dir_)));
    h.store.applySort(CsvSort{3, true});
    h.store.addFilter(2, FilterKind::notEmpty());
    h.store.showStats(1);
    h.store.setBarMode(SearchBarMode::Find);
    h.store.setFindQuery(QStringLiteral("a"));
    h.store.setFindColumn(1);
    h.store.setGoToText(QStringLiteral("3"));
    // Waits for the sort, filter and statistics to finish before the state is captured.
    QVERIFY(h.settle());
    // Set after the sort has been applied, because applying a sort clears the selection.
    h.store.setSelectedCell(CsvCellAddress{0, 1});
    const QString status = h.store.statusText();
    const qint64 revision = h.store.revision();

    // Close keeps the status, generation, revision, bar mode, query and go-to text. Every
    // per-document state is reset.
    h.store.close();
    CsvDocumentStore& s = h.store;
    QCOMPARE(s.statusText(), status);
    QCOMPARE(s.generation(), 1);
    QCOMPARE(s.revision(), revision);
    QCOMPARE(s.barMode(), SearchBarMode::Find);
    QCOMPARE(s.findQuery(), QStringLiteral("a"));
    QCOMPARE(s.goToText(), QStringLiteral("3"));
    QVERIFY(!s.findColumn());
    QVERIFY(!s.findActive());
    QCOMPARE(s.findCount(), 0);
    // StoreTestAccess exposes internal state; the find cursor is cleared with the document.
    QVERIFY(!StoreTestAccess(s).findCursor());
    QVERIFY(!s.sort());
    QVERIFY(s.filterPredicates().isEmpty());
    QVERIFY(!s.filterShown());
    QCOMPARE(s.shownRowCount(), 0);
    QVERIFY(!s.statsColumn());
    QVERIFY(!s.stats());
    QVERIFY(!s.scrollRequest());
    QVERIFY(!s.selectedCell());
    QCOMPARE(s.rowCount(), 0);
    QCOMPARE(s.columnCount(), 0);
    QVERIFY(s.headers().isEmpty());
    QVERIFY(s.columnTypes().isEmpty());
    QCOMPARE(s.fileName(), QString());
    QCOMPARE(s.fileSize(), 0);
    // Both chunk caches, plain and sorted, are emptied.
    QVERIFY(StoreTestAccess(s).cachedChunkKeys().isEmpty());
    QVERIFY(StoreTestAccess(s).cachedSortedChunkKeys().isEmpty());
    QCOMPARE(s.cellText(0, 0), QString());
}

void StoreOpenTest::onOpenRunsOnceAfterASuccess() {
    StoreHarness h;
    int runs = 0;
    qint64 rowsSeen = -1;
    // The hook is called after the open completes, so it sees the loaded row count.
    h.store.setOnOpen([&] {
        ++runs;
        rowsSeen = h.store.rowCount();
    });
    QVERIFY(h.open(dir_.filePath(QStringLiteral("nothing.csv"))));
    // A failed open does not run the hook.
    QCOMPARE(runs, 0);
    QVERIFY(h.open(writePeopleCsv(dir_)));
    QCOMPARE(runs, 1);
    QCOMPARE(rowsSeen, 12);
    QVERIFY(h.open(writePeopleCsv(dir_)));
    // A second successful open does not run it again: it ran only once.
    QCOMPARE(runs, 1);
}

void StoreOpenTest::overlappingOpensShowTheLastFileAsked() {
    StoreHarness h;
    const QString first = writePeopleCsv(dir_, QStringLiteral("first.csv"));
    const QString second = writeFile(dir_, QStringLiteral("second.csv"), "a,b\n1,2\n");
    // The second open starts before the first has returned.
    h.store.open(QUrl::fromLocalFile(first));
    h.store.open(QUrl::fromLocalFile(second));
    QVERIFY(h.waitUntil([&] { return !h.store.isLoading(); }));
    // The first result, whenever it arrives, is dropped; give it every chance to arrive.
    QVERIFY(h.waitUntil([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    // Delivers any result that was posted just as the worker finished.
    QCoreApplication::processEvents();
    QCOMPARE(h.store.fileName(), QStringLiteral("second.csv"));
    // second.csv has a single data row, and only one open counted as a success.
    QCOMPARE(h.store.rowCount(), 1);
    QCOMPARE(h.store.generation(), 1);
}

void StoreOpenTest::openPanelOpensTheChosenFile() {
    StoreHarness h;
    // With no answer set on the fake platform, the panel is counted but no open starts.
    h.store.openPanel();
    QCOMPARE(h.platform->panelsShown, 1);
    QVERIFY(!h.store.isLoading());
    h.platform->panelAnswer = QUrl::fromLocalFile(writePeopleCsv(dir_));
    h.store.openPanel();
    QCOMPARE(h.platform->panelsShown, 2);
    // The chosen file opens asynchronously, so the wait is on generation rather than on loading.
    QVERIFY(h.waitUntil([&] { return h.store.generation() == 1; }));
    QCOMPARE(h.store.fileName(), QStringLiteral("people.csv"));
}

void StoreOpenTest::openingOverUnsavedEditsAsksFirst() {
    StoreHarness h;
    const QString edited = writePeopleCsv(dir_, QStringLiteral("edited.csv"));
    const QString other = writeFile(dir_, QStringLiteral("other.csv"), "x\n1\n");
    QVERIFY(h.open(edited));
    h.store.toggleEditing();
    h.store.setCell(0, 1, QStringLiteral("Alicia"));
    QVERIFY(h.store.isDirty());

    // Cancel: nothing happens.
    h.platform->alertAnswers = {2};
    h.store.open(QUrl::fromLocalFile(other));
    QCOMPARE(h.platform->alerts.size(), 1);
    const AlertRequest& alert = h.platform->alerts.first();
    QCOMPARE(alert.message, QStringLiteral("Enregistrer les modifications ?"));
    QCOMPARE(alert.informativeText,
             QStringLiteral("edited.csv comporte des modifications non enregistrées."));
    QCOMPARE(alert.buttons, QStringList({QStringLiteral("Enregistrer"),
                                         QStringLiteral("Abandonner les modifications"),
                                         QStringLiteral("Annuler")}));
    QVERIFY(!h.store.isLoading());
    QCOMPARE(h.store.fileName(), QStringLiteral("edited.csv"));
    QVERIFY(h.store.isDirty());

    // Save: the edit reaches the file, then the other file opens.
    h.platform->alertAnswers = {0};
    // Save writes edited.csv first, then other.csv opens.
    QVERIFY(h.open(other));
    QCOMPARE(h.store.fileName(), QStringLiteral("other.csv"));
    QFile file(edited);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("1,Alicia,Paris,10"));

    // Discard: the edit is dropped and the file opens.
    h.store.toggleEditing();
    // Edits other.csv, whose first value "1" becomes "2", before the discard.
    h.store.setCell(0, 0, QStringLiteral("2"));
    h.platform->alertAnswers = {1};
    QVERIFY(h.open(edited));
    QCOMPARE(h.store.fileName(), QStringLiteral("edited.csv"));
    QVERIFY(!h.store.isDirty());
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::ReadOnly));
    // Discarding left other.csv byte for byte as written.
    QCOMPARE(otherFile.readAll(), QByteArray("x\n1\n"));
}

void StoreOpenTest::folderIsAbbreviatedUnderHome() {
    StoreHarness h;
    // HOME is changed for the whole process and restored before any check, so a failing check
    // cannot leave it changed.
    const QByteArray savedHome = qgetenv("HOME");
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("home/docs")));
    // Both HOME and the opened paths are canonical, so they share the same resolved prefix and the
    // abbreviation can apply.
    const QString home = QDir(dir_.filePath(QStringLiteral("home"))).canonicalPath();
    qputenv("HOME", home.toUtf8());
    const QString inside = writeFile(dir_, QStringLiteral("home/docs/t.csv"), "a\n1\n");
    const QString atHome = writeFile(dir_, QStringLiteral("home/u.csv"), "a\n1\n");
    const bool openedInside = h.open(QFileInfo(inside).canonicalFilePath());
    const QString insideFolder = h.store.folderPath();
    const bool openedAtHome = h.open(QFileInfo(atHome).canonicalFilePath());
    const QString homeFolder = h.store.folderPath();
    qputenv("HOME", savedHome);
    QVERIFY(openedInside && openedAtHome);
    // A folder under HOME shows as "~/docs", and HOME itself as "~".
    QCOMPARE(insideFolder, QStringLiteral("~/docs"));
    QCOMPARE(homeFolder, QStringLiteral("~"));

    // A path relative to the working directory, as a command line gives it, shows its real
    // folder rather than ".".
    const QString here = QDir::currentPath();
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("rel")));
    const QString relative = writeFile(dir_, QStringLiteral("rel/v.csv"), "a\n1\n");
    // The working directory is changed only for the open and restored before the checks.
    QVERIFY(QDir::setCurrent(QFileInfo(relative).absolutePath()));
    const bool openedRelative = h.open(QStringLiteral("v.csv"));
    QDir::setCurrent(here);
    QVERIFY(openedRelative);
    QCOMPARE(h.store.folderPath(), QFileInfo(relative).absolutePath());
}

void StoreOpenTest::selectingACellMovesTheFindCursorOnce() {
    StoreHarness h;
    QVERIFY(h.open(writePeopleCsv(dir_)));
    h.store.setSelectedCell(CsvCellAddress{2, 0});
    // In an unsorted view the find cursor and the cursor position both equal the selected row.
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(2));
    QCOMPARE(StoreTestAccess(h.store).cursorPosition(), std::optional<qint64>(2));

    // A search moves the cursor to the first match at or after it (row 6, "François").
    h.store.setFindQuery(QStringLiteral("franç"));
    h.store.startFind();
    QVERIFY(h.settle());
    // The search starts at row 2 and stops at the first match after it, row 6.
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(6));

    // Selecting the same cell again leaves the cursor where the search put it.
    h.store.setSelectedCell(CsvCellAddress{2, 0});
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(6));
    h.store.setSelectedCell(CsvCellAddress{3, 0});
    // Selecting a different cell moves the cursor to that cell's row.
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(3));

    // In a sorted view the cursor takes the cell's source row (score ascending: row 6 first).
    h.store.applySort(CsvSort{3, true});
    QVERIFY(h.settle());
    // Applying the sort cleared the selection.
    QVERIFY(!h.store.selectedCell());
    h.store.setSelectedCell(CsvCellAddress{0, 0});
    QCOMPARE(h.store.cellText(0, 3), QStringLiteral("1"));
    QCOMPARE(StoreTestAccess(h.store).findCursor(), std::optional<qint64>(6));
    // findCursor holds the source row (6) while cursorPosition holds the view position (0).
    QCOMPARE(StoreTestAccess(h.store).cursorPosition(), std::optional<qint64>(0));
}

void StoreOpenTest::logLinesGoToStandardOutputWithoutASink() {
    const QString path = writePeopleCsv(dir_, QStringLiteral("stdout.csv"));
    const QString capture = dir_.filePath(QStringLiteral("stdout.txt"));
    // Flushed first so nothing already buffered lands in the capture file.
    std::fflush(stdout);
    // Keeps the original standard output descriptor so it can be restored after the capture.
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(std::freopen(capture.toLocal8Bit().constData(), "w", stdout) != nullptr);
    bool opened = false;
    {
        // A store without a sink, destroyed inside the redirect so anything it prints is captured.
        CsvDocumentStore store;
        store.open(QUrl::fromLocalFile(path));
        opened = StoreHarness::waitUntil([&] { return !store.isLoading(); });
    }
    // Flushed so the captured line reaches the file before the descriptor is restored.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QVERIFY(opened);
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY2(written.startsWith(QStringLiteral("[tables] stdout.csv : 12 lignes × 4 colonnes en ")),
             qPrintable(written));
    // Each log line is written with a trailing newline.
    QVERIFY(written.endsWith(QStringLiteral(" ms\n")));
}

void StoreOpenTest::changedIsCoalescedPerEventLoopTurn() {
    StoreHarness h;
    QSignalSpy changed(&h.store, &CsvDocumentStore::changed);
    h.store.setGoToText(QStringLiteral("1"));
    h.store.setGoToText(QStringLiteral("12"));
    h.store.setStatsInline(true);
    h.store.setBarMode(SearchBarMode::GoTo);
    // Four changes in one turn announce nothing synchronously.
    QCOMPARE(changed.count(), 0);
    QVERIFY(changed.wait(kWaitMs));
    // One emission covers all four changes once the event loop has run.
    QCOMPARE(changed.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 1);
    h.store.setGoToText(QStringLiteral("12"));  // no change, no announcement
    QCoreApplication::processEvents();
    // Setting an unchanged value schedules no announcement.
    QCOMPARE(changed.count(), 1);
}

TARNIX_QTEST_MAIN(StoreOpenTest)
#include "store_open_test.moc"
