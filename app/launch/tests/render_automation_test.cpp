// The scripted render, run in this process on small files: each script's log lines in order, the
// PNG it writes, the fall-back to the offscreen twin, and the ways a run ends without a picture.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "csv_document_store.hpp"
#include "fake_platform.hpp"
#include "qt_test_main.hpp"
#include "render_automation.hpp"
#include "render_capture.hpp"
#include "store_harness.hpp"
#include "tables_delegate.hpp"
#include "tables_window.hpp"

using namespace tarnix;
using namespace tarnix::testing;

namespace {

// 300 rows: id, name, city, score, tag (every third tag empty).
QString writeTownsCsv(const QTemporaryDir& dir) {
    // Cities cycle with the row number, so row i's city is `cities[i % 5]`. For example, rows 120
    // and 200 are both Paris, which the jump patterns below expect.
    static const char* const cities[] = {"Paris", "Lyon", "Lille", "Nantes", "Brest"};
    QByteArray content = "id,name,city,score,tag\n";
    for (int i = 0; i < 300; ++i) {
        // Rows with i divisible by 3 get an empty tag, and the others get "t0" to "t4". For
        // example, i = 3 gives "", and i = 4 gives "t4".
        const QByteArray tag = i % 3 == 0 ? QByteArray() : "t" + QByteArray::number(i % 5);
        // The score is `(i * 37) % 101`, so it stays within 0..100. For example, i = 3 gives 111 %
        // 101 = 10.
        content += QByteArray::number(i) + ",name" + QByteArray::number(i) + ',' + cities[i % 5] +
                   ',' + QByteArray::number((i * 37) % 101) + ',' + tag + '\n';
    }
    return writeFile(dir, QStringLiteral("towns.csv"), content);
}

// Only the first '=' splits, so a value may itself contain '='. The environment starts empty, so
// nothing from the test process reaches the plan.
QProcessEnvironment environment(const QStringList& assignments) {
    QProcessEnvironment env;
    for (const QString& assignment : assignments) {
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return env;
}

// `dark` stays empty until the theme hook is called, which lets a test tell "never set" from "set
// to light".
struct RenderRun {
    QStringList lines;
    int quits = 0;
    std::optional<bool> dark;
};

// `patterns` match whole lines of `lines`, in this order (other lines may come between).
bool linesFollow(const QStringList& lines, const QStringList& patterns, QString& missing) {
    // `next` only moves forward, so the patterns must be found in their given order. Each log line
    // can satisfy at most one pattern.
    qsizetype next = 0;
    for (const QString& pattern : patterns) {
        // Anchoring makes a pattern match the whole line, not just a piece of it.
        const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
        while (next < lines.size() && !expression.match(lines.at(next)).hasMatch()) ++next;
        // Returns the first pattern that has no matching line after the previous match, so the
        // failure message can name it.
        if (next == lines.size()) {
            missing = pattern;
            return false;
        }
        ++next;
    }
    return true;
}

}  // namespace

class RenderAutomationTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void scripts_data();
    void scripts();
    void hiddenWindowFallsBackToTheTwin();
    void noFileQuitsAtOnce();
    void failedOpenEndsWithTheWatchdog();
    void stuckMainThreadStillEndsTheRun();
    void samplingTellsPaintedFromBlank_data();
    void samplingTellsPaintedFromBlank();

  private:
    // Runs a script over the delegate's store and window until it quits.
    RenderRun run(const QStringList& arguments, const QStringList& assignments, bool showWindow,
                  int watchdogSeconds = 180);

    // One temporary directory serves every test and data row. Files of the same name are written
    // again in it.
    QTemporaryDir dir_;
    QString logPath_;
};

void RenderAutomationTest::init() {
    logPath_ = dir_.filePath(QStringLiteral("render.log"));
    // Removing the previous log means the lines read back come only from this test.
    QFile::remove(logPath_);
    qputenv("TARNIX_TABLES_RENDER_LOG", logPath_.toUtf8());
}

void RenderAutomationTest::cleanup() {
    // Unsetting both variables keeps a later test from inheriting the log file or the render mode.
    qunsetenv("TARNIX_TABLES_RENDER_LOG");
    qunsetenv("TARNIX_TABLES_RENDER");
}

RenderRun RenderAutomationTest::run(const QStringList& arguments, const QStringList& assignments,
                                    bool showWindow, int watchdogSeconds) {
    RenderRun result;
    // The delegate provides the store and window the script works on. Its fake platform answers
    // any alert or panel.
    TablesDelegate delegate(std::make_shared<FakePlatform>());
    // Only a shown window can give the "real window" log lines. A hidden one makes the script
    // render through the offscreen twin.
    if (showWindow) delegate.window().show();
    // The hooks, in order, record the theme choice and count quits. The third hook, the one that
    // ends the process, is left null.
    RenderAutomation automation(delegate.store(), {[&result](bool dark) { result.dark = dark; },
                                                   [&result] { ++result.quits; }, nullptr});
    automation.setWatchdogSeconds(watchdogSeconds);
    // The plan comes from the row's assignments, not from the process environment. Only the log
    // path is read from the process.
    automation.start(arguments, RenderPlan::fromEnvironment(environment(assignments)));
    // If the script never quits, `lines` stays empty and `quits` stays 0, so the callers'
    // comparisons fail rather than hang.
    const bool quit = StoreHarness::waitUntil([&] { return result.quits > 0; });
    if (quit) {
        QFile log(logPath_);
        if (log.open(QIODevice::ReadOnly)) {
            result.lines =
                QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
    }
    return result;
}

void RenderAutomationTest::scripts_data() {
    QTest::addColumn<bool>("towns");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("dark");

    // These four patterns recur in several rows. `OUT` and `DIR` in them are replaced in
    // `scripts()` before matching.
    const QString opened =
        QStringLiteral(R"(\[tables\] document ouvert \d+ ms après le démarrage du processus)");
    const QString window = QStringLiteral(
        R"(\[tables\] fenêtre de scène réelle : visible=true non-occluse=true cadre=1280×\d+ tentative=0)");
    const QString painted =
        QStringLiteral(R"(\[tables\] pixels : vraie fenêtre \(cacheDisplay du contentView\))");
    const QString written = QStringLiteral(R"(\[tables\] rendu écrit : OUT \(2560×1600 px\))");

    // The people file has 12 data rows. The `x:empty` and `2:between` filters do not parse and are
    // dropped, leaving the city and non-empty score filters behind 7 of 12 rows.
    QTest::newRow("sort, filters, selection and statistics")
        << false
        << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_SORT=3:desc"),
                       QStringLiteral("TARNIX_TABLES_RENDER_FILTER=2:in:Paris|Lyon;3:notempty;x:"
                                      "empty;2:between"),
                       QStringLiteral("TARNIX_TABLES_RENDER_SELECT=1,1"),
                       QStringLiteral("TARNIX_TABLES_RENDER_STATS=3")}
        << QStringList{opened,
                       // Emma's 15 is the highest score: the sixth data row comes first. A
                       // finished sort no longer has a progress.
                       QStringLiteral(
                           R"(\[tables\] tri : .+, progression 0 %, première ligne affichée = ligne 6 du fichier)"),
                       QStringLiteral(
                           R"(\[tables\] filtre : .+, 7 lignes affichées sur 12, tri colonne 3)"),
                       QStringLiteral(
                           R"(\[tables\] stats : .+, 7 lignes, 7 renseignées, 0 vides, 7 distinctes, top \S+=1 \| \S+=1 \| \S+=1)"),
                       window,
                       QStringLiteral(
                           R"(\[tables\] grille réelle : 7 lignes, visibles 0\.\.<7, largeurs \[id=\d+ name=\d+ city=\d+ score=\d+\], première ligne \[6 \| Emma \| Lyon \| 15\])"),
                       painted, written}
        << false;
    // The export follows the current sort and filter, so it writes the 7 rows on screen. The time
    // may print in ms or as tenths of a second.
    QTest::newRow("export of the sorted, filtered view")
        << false
        << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_SORT=3:desc"),
                       QStringLiteral("TARNIX_TABLES_RENDER_FILTER=2:in:Paris|Lyon"),
                       QStringLiteral("TARNIX_TABLES_RENDER_EXPORT=DIR/vue.csv")}
        << QStringList{opened,
                       QStringLiteral(
                           R"(\[tables\] filtre : .+, 7 lignes affichées sur 12, tri colonne 3)"),
                       QStringLiteral(
                           R"(\[tables\] export : Vue exportée dans « vue\.csv » : 7 lignes en (\d+ ms|\d+\.\d s), 7 lignes écrites)"),
                       window,
                       painted,
                       written}
        << false;
    // With no such directory the export fails and writes 0 lines, but the script still goes on to
    // the window, the pixels and the PNG.
    QTest::newRow("export that fails")
        << false << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_EXPORT=DIR/absent/vue.csv")}
        << QStringList{opened,
                       QStringLiteral(
                           R"(\[tables\] export : Échec de l'export : .+, 0 lignes écrites)"),
                       window, painted, written}
        << false;
    QTest::newRow("find stepping once, dark")
        << false
        << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_FIND=lyon"),
                       QStringLiteral("TARNIX_TABLES_RENDER_FIND_NEXT=1"),
                       QStringLiteral("TARNIX_TABLES_RENDER_THEME=dark")}
        << QStringList{opened,
                       QStringLiteral(
                           R"(\[tables\] recherche : .+, ligne courante 6, progression 100 %)"),
                       window, painted, written}
        << true;
    // Row 120 of the towns file is in Paris (120 % 5 = 0). A 7800 pt grid over 300 rows means 26
    // pt per row.
    QTest::newRow("row to centre")
        << true << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_ROW=120")}
        << QStringList{opened,
                       window,
                       QStringLiteral(
                           R"(\[tables\] saut à la ligne 120 en \d+\.\d ms \(cellule colonne 2 : Paris, hauteur de la grille 7800 pt\))"),
                       QStringLiteral(
                           R"(\[tables\] grille réelle : 300 lignes, visibles \d+\.\.<\d+, .*)"),
                       painted,
                       written}
        << false;
    QTest::newRow("go-to target wins over the row")
        << true
        << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_ROW=10"),
                       QStringLiteral("TARNIX_TABLES_RENDER_GOTO=201"),
                       QStringLiteral("TARNIX_TABLES_RENDER_GOTO_SUBMIT=1")}
        << QStringList{opened, window,
                       QStringLiteral(
                           R"(\[tables\] saut à la ligne 200 en \d+\.\d ms \(cellule colonne 2 : Paris, hauteur de la grille 7800 pt\))"),
                       painted, written}
        << false;
    // Snapshotting at a quarter of the find means the current line and progress are not fixed, so
    // only their form is checked.
    QTest::newRow("find snapshot in one column")
        << true
        << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_FIND=brest"),
                       QStringLiteral("TARNIX_TABLES_RENDER_FIND_COLUMN=2"),
                       QStringLiteral("TARNIX_TABLES_RENDER_FIND_AT=0.25")}
        << QStringList{opened,
                       QStringLiteral(
                           R"(\[tables\] recherche : .+, ligne courante \d+, progression \d+ %)"),
                       window, painted, written}
        << false;
    // The output directory does not exist, so the last line is the write error instead of "rendu
    // écrit", and `scripts()` skips the image checks.
    QTest::newRow("unwritable output")
        << false << QStringList{QStringLiteral("TARNIX_TABLES_RENDER_OUT=DIR/missing/out.png")}
        << QStringList{opened, window, painted,
                       QStringLiteral(
                           R"(\[tables\] impossible d'écrire DIR/missing/out\.png : .+)")}
        << false;
}

void RenderAutomationTest::scripts() {
    QFETCH(bool, towns);
    QFETCH(QStringList, assignments);
    QFETCH(QStringList, patterns);
    QFETCH(bool, dark);
    // The PNG is named after the data tag with spaces turned into dashes. For example, "row to
    // centre" becomes `row-to-centre.png`.
    const QString out = dir_.filePath(
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')) +
        QStringLiteral(".png"));
    bool outGiven = false;
    for (QString& assignment : assignments) {
        // An explicit OUT is detected before `DIR` is replaced, so a row that names its own output
        // keeps it.
        outGiven = outGiven || assignment.startsWith(QStringLiteral("TARNIX_TABLES_RENDER_OUT="));
        assignment.replace(QStringLiteral("DIR"), dir_.path());
    }
    // Only rows without their own OUT get the default, so their picture can be checked afterwards.
    if (!outGiven) assignments.append(QStringLiteral("TARNIX_TABLES_RENDER_OUT=") + out);
    for (QString& pattern : patterns) {
        // The paths are escaped so characters such as '.' in the temporary path match only
        // themselves.
        pattern.replace(QStringLiteral("OUT"), QRegularExpression::escape(out));
        pattern.replace(QStringLiteral("DIR"), QRegularExpression::escape(dir_.path()));
    }

    const QString file = towns ? writeTownsCsv(dir_) : writePeopleCsv(dir_);
    // The first argument stands for the program name, as `start` expects, and the file comes
    // second.
    const RenderRun result = run({QStringLiteral("tarnix-tables"), file}, assignments, true);
    // Exactly one quit: a second call would mean the run ended twice.
    QCOMPARE(result.quits, 1);
    QCOMPARE(result.dark, std::optional<bool>(dark));
    QString missing;
    QVERIFY2(linesFollow(result.lines, patterns, missing),
             qPrintable(QStringLiteral("no line matches %1 in:\n%2")
                            .arg(missing, result.lines.join(QLatin1Char('\n')))));
    // A row that names its own output expects the write to fail, so there is no image to read.
    if (outGiven) return;
    const QImage image(out);
    QCOMPARE(image.size(), QSize(2560, 1600));
    // No transparent sample means the capture held painted pixels throughout.
    QCOMPARE(render_capture::transparentSamples(image), 0);
}

// With the window never shown, no scene window appears within 5 s. The log must report the
// fall-back and still write a full-size picture.
void RenderAutomationTest::hiddenWindowFallsBackToTheTwin() {
    const QString out = dir_.filePath(QStringLiteral("twin.png"));
    const RenderRun result = run({QStringLiteral("tarnix-tables"), writePeopleCsv(dir_)},
                                 {QStringLiteral("TARNIX_TABLES_RENDER_OUT=") + out,
                                  QStringLiteral("TARNIX_TABLES_RENDER_FILTER=2:contains:a")},
                                 false);
    QCOMPARE(result.quits, 1);
    QString missing;
    QVERIFY2(
        linesFollow(
            result.lines,
            {QStringLiteral(R"(\[tables\] filtre : .+)"),
             QStringLiteral(
                 R"(\[tables\] ÉCHEC : aucune fenêtre de scène après 5 s \(fenêtres AppKit : \d+\), rendu par la jumelle hors écran)"),
             QStringLiteral(R"(\[tables\] rendu écrit : )") + QRegularExpression::escape(out) +
                 QStringLiteral(R"( \(2560×1600 px\))")},
            missing),
        qPrintable(missing + QLatin1Char('\n') + result.lines.join(QLatin1Char('\n'))));
    // The twin path must not also log a real window.
    QVERIFY(
        !result.lines.join(QLatin1Char('\n')).contains(QStringLiteral("fenêtre de scène réelle")));
    const QImage image(out);
    QCOMPARE(image.size(), QSize(2560, 1600));
    QCOMPARE(render_capture::transparentSamples(image), 0);
}

void RenderAutomationTest::noFileQuitsAtOnce() {
    // Here the delegate itself checks the environment for render mode, unlike `run()`, which
    // builds a plan directly.
    qputenv("TARNIX_TABLES_RENDER", "1");
    int quits = 0;
    TablesDelegate delegate(std::make_shared<FakePlatform>());
    delegate.setRenderHooks({nullptr, [&quits] { ++quits; }, nullptr});
    // Neither "--verbose" nor a directory counts as a file to open, so the script has nothing to
    // render.
    delegate.start({QStringLiteral("tarnix-tables"), QStringLiteral("--verbose"), dir_.path()});
    QVERIFY(delegate.renderAutomation());
    // The quit happens inside `start` itself, with no event loop turned, and no load is left
    // running.
    QCOMPARE(quits, 1);
    QVERIFY(!delegate.store().isLoading());
    QFile log(logPath_);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The whole log is this single line: nothing is opened or rendered.
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QStringLiteral("[tables] TARNIX_TABLES_RENDER=1 mais aucun fichier en argument\n"));
}

void RenderAutomationTest::failedOpenEndsWithTheWatchdog() {
    // Parquet's magic followed by nothing of a Parquet file: the open fails.
    const QString file = writeFile(dir_, QStringLiteral("broken.parquet"), "PAR1 not really");
    // A one-second watchdog ends the run instead of the default 180 s.
    const RenderRun result = run({QStringLiteral("tarnix-tables"), file}, {}, true, 1);
    QCOMPARE(result.quits, 1);
    // Only the abandonment line is logged. The failed open never produces the "document ouvert"
    // line.
    QCOMPARE(result.lines.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\[tables\] rendu abandonné après 1 s : \S.*$)"))
                 .match(result.lines.first())
                 .hasMatch(),
             qPrintable(result.lines.first()));
}

// A main thread busy in one long computation never turns its event loop: the watchdog's own
// thread still logs the reason and ends the process.
void RenderAutomationTest::stuckMainThreadStillEndsTheRun() {
    const QString file = writeTownsCsv(dir_);
    TablesDelegate delegate(std::make_shared<FakePlatform>());
    int quits = 0;
    // These flags are atomic because the watchdog's thread writes them while the main thread polls
    // them.
    std::atomic<bool> exited = false;
    std::atomic<bool> exitedOnMainThread = false;
    const std::thread::id mainThread = std::this_thread::get_id();
    {
        // The automation lives in this block, so it is destroyed before the log is read below.
        RenderAutomation automation(
            delegate.store(), {nullptr, [&quits] { ++quits; },
                               [&] {
                                   exitedOnMainThread = std::this_thread::get_id() == mainThread;
                                   exited = true;
                               }});
        automation.setWatchdogSeconds(1);
        // An empty plan is enough: the watchdog fires while the 300-row file is still being
        // opened.
        automation.start({QStringLiteral("tarnix-tables"), file}, RenderPlan());
        // Stuck: no event is served until the process would have ended.
        QDeadlineTimer deadline(20000);
        // Sleeping here keeps the event loop from running, unlike `waitUntil`. After 20 s without
        // an exit the test fails instead of waiting forever.
        while (!exited && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QVERIFY(exited);
        // The exit hook must run on the watchdog's thread, since the main thread is stuck.
        QVERIFY(!exitedOnMainThread);
        // The quit hook needs the main thread's events, so it never runs here.
        QCOMPARE(quits, 0);
    }
    QFile log(logPath_);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // The reason given is the status of the open still under way when the watchdog fired.
    QCOMPARE(lines.first(), QStringLiteral("[tables] rendu abandonné après 1 s : Ouverture de "
                                           "towns.csv…"));
}

namespace {

// Every pixel gets the same colour, and only the alpha varies between rows.
QImage filled(QSize size, int alpha) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(40, 80, 120, alpha));
    return image;
}

// 24 × 24 pixels, one per sample: the first `columns` columns and `extra` more pixels are clear.
QImage partlyClear(int columns, int extra) {
    // Six clear columns of 24 pixels make 144 clear samples. `extra` clears that many more pixels
    // down the next column.
    QImage image = filled(QSize(24, 24), 255);
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < 24; ++y) image.setPixelColor(x, y, Qt::transparent);
    }
    for (int y = 0; y < extra; ++y) image.setPixelColor(columns, y, Qt::transparent);
    return image;
}

}  // namespace

void RenderAutomationTest::samplingTellsPaintedFromBlank_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("transparent");
    QTest::newRow("opaque") << filled(QSize(200, 100), 255) << 0;
    // 576 = 24 × 24 samples, all on clear pixels.
    QTest::newRow("transparent") << filled(QSize(200, 100), 0) << 576;
    // Alpha 12 still counts as transparent, but alpha 13 does not.
    QTest::newRow("just below the alpha limit") << filled(QSize(200, 100), 12) << 576;
    QTest::newRow("just above the alpha limit") << filled(QSize(200, 100), 13) << 0;
    // A 1 × 1 image puts every sample on its only pixel, so all 576 read it.
    QTest::newRow("one pixel, every sample on it") << filled(QSize(1, 1), 0) << 576;
    // A null image has no pixel to read, and every sample counts as transparent.
    QTest::newRow("nothing to read") << QImage() << 576;
    QTest::newRow("144 clear: painted") << partlyClear(6, 0) << 144;
    // One clear sample more than 144 crosses the limit that `looksPainted` draws.
    QTest::newRow("145 clear: not painted") << partlyClear(6, 1) << 145;
}

void RenderAutomationTest::samplingTellsPaintedFromBlank() {
    QFETCH(QImage, image);
    QFETCH(int, transparent);
    QCOMPARE(render_capture::transparentSamples(image), transparent);
    // An image looks painted only with at most 144 of its 576 samples clear, which is a quarter.
    QCOMPARE(render_capture::looksPainted(image), transparent < 145);
}

TARNIX_QTEST_MAIN(RenderAutomationTest)
#include "render_automation_test.moc"
