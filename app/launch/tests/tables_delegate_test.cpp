// The delegate: the file named on the command line, files handed over, the question asked before
// quitting with unsaved edits, and the log file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "csv_document_store.hpp"
#include "fake_platform.hpp"
#include "qt_test_main.hpp"
#include "store_harness.hpp"
#include "tables_delegate.hpp"
#include "tables_window.hpp"

using namespace tarnix;
using namespace tarnix::testing;

// The test class checks TablesDelegate through a FakePlatform, which records alert requests and
// replies with queued answers instead of showing dialogs.
class TablesDelegateTest : public QObject {
    Q_OBJECT

  private slots:
    void opensTheFileNamedOnTheCommandLine();
    void handedOverFilesOpenInTurn();
    void quitWithUnsavedEdits_data();
    void quitWithUnsavedEdits();
    void logLinesGoToTheLogFile();

  private:
    // One temporary folder is shared by the tests that write into it. writePeopleCsv without a
    // name yields people.csv, which the first test's comparison relies on.
    QTemporaryDir dir_;
};

// start receives the whole argument list, program name first. The delegate opens the existing
// people.csv even though an option and a missing path come before it.
void TablesDelegateTest::opensTheFileNamedOnTheCommandLine() {
    const QString file = writePeopleCsv(dir_);
    const QString missing = dir_.filePath(QStringLiteral("missing.csv"));
    {
        TablesDelegate delegate(std::make_shared<FakePlatform>());
        delegate.start({QStringLiteral("tarnix-tables"), QStringLiteral("-v"), missing, file});
        QVERIFY(StoreHarness::waitUntil([&] { return delegate.store().hasDocument(); }));
        QCOMPARE(delegate.store().fileName(), QStringLiteral("people.csv"));
    }
    {
        // A folder as the only argument starts no load at all. That is why this case checks right
        // away instead of waiting.
        TablesDelegate delegate(std::make_shared<FakePlatform>());
        delegate.start({QStringLiteral("tarnix-tables"), dir_.path()});
        QVERIFY(!delegate.store().isLoading());
        QVERIFY(!delegate.store().hasDocument());
    }
}

// Three handed-over files are opened one after another. The wait ends only once loading has
// stopped with c.csv, the last one, as the document, and the window has been shown.
void TablesDelegateTest::handedOverFilesOpenInTurn() {
    TablesDelegate delegate(std::make_shared<FakePlatform>());
    delegate.openFiles({writePeopleCsv(dir_, QStringLiteral("a.csv")),
                        writePeopleCsv(dir_, QStringLiteral("b.csv")),
                        writePeopleCsv(dir_, QStringLiteral("c.csv"))});
    QVERIFY(StoreHarness::waitUntil([&] {
        return !delegate.store().isLoading() &&
               delegate.store().fileName() == QStringLiteral("c.csv");
    }));
    QVERIFY(delegate.window().isVisible());
}

// The answer is the index of the chosen button: 0 to save and quit, 1 to quit without saving, 2 to
// cancel, and -1 for a dismissed alert. quits is what shouldTerminate must return, and saved says
// whether the edit must reach the file.
void TablesDelegateTest::quitWithUnsavedEdits_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<bool>("saved");
    QTest::newRow("save and quit") << 0 << true << true << true;
    QTest::newRow("save fails: stay") << 0 << false << false << false;
    QTest::newRow("quit without saving") << 1 << true << true << false;
    QTest::newRow("cancel") << 2 << true << false << false;
    QTest::newRow("dismissed") << -1 << true << false << false;
}

void TablesDelegateTest::quitWithUnsavedEdits() {
    QFETCH(int, answer);
    QFETCH(bool, writable);
    QFETCH(bool, quits);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString file = writePeopleCsv(dir);
    auto platform = std::make_shared<FakePlatform>();
    TablesDelegate delegate(platform);
    // Nothing to save: no question.
    QVERIFY(delegate.shouldTerminate());
    QVERIFY(platform->alerts.isEmpty());

    // A cell edit needs editing mode to be on first; only then does setCell make the store dirty
    // and the quit question appear.
    delegate.start({QStringLiteral("tarnix-tables"), file});
    QVERIFY(StoreHarness::waitUntil([&] { return delegate.store().hasDocument(); }));
    delegate.store().toggleEditing();
    QVERIFY(delegate.store().isEditing());
    delegate.store().setCell(0, 1, QStringLiteral("Zoé"));
    QVERIFY(delegate.store().isDirty());
    // A save that cannot be written: the folder is gone (permissions do not stop root).
    if (!writable) QVERIFY(QDir(dir.path()).removeRecursively());

    // The fake platform hands this queued answer to the next alert it is asked to show.
    platform->alertAnswers = {answer};
    QCOMPARE(delegate.shouldTerminate(), quits);
    QVERIFY(!platform->alerts.isEmpty());
    const AlertRequest& alert = platform->alerts.first();
    QCOMPARE(alert.message, QStringLiteral("Enregistrer les modifications ?"));
    QCOMPARE(alert.informativeText,
             QStringLiteral("people.csv comporte des modifications non enregistrées."));
    QCOMPARE(alert.buttons,
             (QStringList{QStringLiteral("Enregistrer et quitter"),
                          QStringLiteral("Quitter sans enregistrer"), QStringLiteral("Annuler")}));
    // The store stays dirty in every case except a save that succeeded.
    QCOMPARE(delegate.store().isDirty(), !saved);
    // Without the folder there is no file left to read back.
    if (!writable) return;
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll().contains("Zoé"), saved);
}

// appendLog is given a path whose folders do not exist; the test expects it to create no file
// there.
void TablesDelegateTest::logLinesGoToTheLogFile() {
    const QString path = dir_.filePath(QStringLiteral("logs/none/render.log"));
    // A log file that cannot be made is only skipped.
    TablesDelegate::appendLog(QStringLiteral("perdue"), path);
    QVERIFY(!QFile::exists(path));
    const QString log = dir_.filePath(QStringLiteral("render.log"));
    // The environment variable sends the delegate's log lines to this file. The delegate is
    // destroyed before the file is read, and the variable is cleared so later tests do not log.
    qputenv("TARNIX_TABLES_RENDER_LOG", log.toUtf8());
    {
        TablesDelegate delegate(std::make_shared<FakePlatform>());
        delegate.start({QStringLiteral("tarnix-tables"), writePeopleCsv(dir_)});
        QVERIFY(StoreHarness::waitUntil([&] { return delegate.store().hasDocument(); }));
    }
    qunsetenv("TARNIX_TABLES_RENDER_LOG");
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Each line carries the "[tables] " prefix; at least one of them reports the opened document.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.first().startsWith(QStringLiteral("[tables] ")));
    bool opened = false;
    for (const QString& line : lines)
        opened = opened || line.startsWith(QStringLiteral("[tables] document ouvert "));
    QVERIFY(opened);
}

TARNIX_QTEST_MAIN(TablesDelegateTest)
#include "tables_delegate_test.moc"
