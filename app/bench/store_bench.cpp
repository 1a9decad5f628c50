// The document store as the grid drives it, on a large CSV file.
//
//   store_bench FILE [--runs N] [--seconds S]
//
// (a) First rows: from the store's open call to the cell texts of the first 60 rows of every
//     column, over N fresh stores; baseline in the same run: the bare C interface opening the file
//     and fetching the same 60 rows (tarnix_table_open + tarnix_csv_rows).
// (b) Main-thread calls while a sort, a filter, a find and a statistics job run: every cell text
//     and row-match call of a simulated grid that jumps to a new position each frame (16 ms), and
//     every event the store's timers deliver (its poll handlers), each timed on its own; baseline:
//     the bare tarnix_csv_rows call for a 512-row chunk and tarnix_table_sort_rows for a 64-row
//     shown chunk, on a second handle.
//
// Medians and the maximum are printed; nothing is asserted. Runs on the offscreen platform.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "csv_document_store.hpp"
#include "tarnix_tables.h"

using namespace tarnix;

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMillis() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// One timed call on the calling thread: its wall time, the CPU time the thread spent in it, and
// (for the calls made less often) how often the thread gave up the processor in it, waiting on a
// lock or on the disk. A long wall time with little CPU and no wait means the machine was busy
// elsewhere. The readings are taken in an order that keeps the system calls of the voluntary
// switch count out of the CPU time.
struct Measure {
    explicit Measure(bool countWaits = false)
        : switches(countWaits ? voluntarySwitches() : -1),
          cpu(threadCpuMillis()),
          wall(Clock::now()) {}
    long switches;
    double cpu;
    Clock::time_point wall;
};

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    double worstWall = -1;
    double worstCpu = 0;
    long worstWaits = -1;

    void add(const Measure& m) {
        const double elapsed = millisSince(m.wall);
        const double used = threadCpuMillis() - m.cpu;
        if (elapsed > worstWall) {
            worstWall = elapsed;
            worstCpu = used;
            worstWaits = m.switches < 0 ? -1 : voluntarySwitches() - m.switches;
        }
        wall.push_back(elapsed);
        cpu.push_back(used);
    }
    void add(double elapsed) { wall.push_back(elapsed); }

    static double median(std::vector<double> values) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    static double max(const std::vector<double>& values) {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    double maxWall() const { return max(wall); }
    double maxCpu() const { return max(cpu); }
    void print(const char* what) const {
        std::printf("  %-44s median %8.3f ms   max %8.3f ms", what, median(wall), max(wall));
        if (!cpu.empty()) {
            std::printf("   cpu: median %7.3f max %7.3f ms; slowest call: cpu %.3f ms", median(cpu),
                        max(cpu), worstCpu);
            if (worstWaits >= 0) std::printf(", %ld waits", worstWaits);
        }
        std::printf("   (%zu)\n", wall.size());
    }
};

// Times every event delivered to the store's timers: their handlers are the store's poll calls.
class TimedApplication : public QGuiApplication {
  public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        const bool timed = recording && event->type() == QEvent::Timer &&
                           qobject_cast<QTimer*>(receiver) != nullptr && receiver != excluded;
        if (!timed) return QGuiApplication::notify(receiver, event);
        const Measure measure(true);
        const bool result = QGuiApplication::notify(receiver, event);
        timerHandlers.add(measure);
        byTimer[receiver->objectName().toStdString()].add(measure);
        return result;
    }

    bool recording = false;
    QObject* excluded = nullptr;
    Samples timerHandlers;
    std::map<std::string, Samples> byTimer;
};

// Runs the event loop until `done` holds.
template <typename Condition>
void runUntil(Condition done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

void firstRows(const QString& path, int runs) {
    Samples store;
    Samples engineOpen;
    Samples finished;
    Samples firstChunk;
    Samples bare;
    for (int run = 0; run < runs; ++run) {
        {
            CsvDocumentStore s;
            s.setLogSink([](const QString&) {});
            const auto start = Clock::now();
            s.open(QUrl::fromLocalFile(path));
            runUntil([&] { return !s.isLoading(); });
            finished.add(millisSince(start));
            engineOpen.add(s.lastOpenMillis());
            qsizetype characters = 0;
            for (qint64 row = 0; row < 60; ++row) {
                for (qint64 column = 0; column < s.columnCount(); ++column) {
                    characters += s.cellText(row, column).size();
                }
            }
            store.add(millisSince(start));
            firstChunk.add(s.lastChunkMillis());
            if (characters == 0) std::printf("no text read\n");
        }
        const QByteArray bytes = path.toUtf8();
        const auto start = Clock::now();
        TarnixTable* table = tarnix_table_open(bytes.constData());
        char* rows = tarnix_csv_rows(table, 0, 60);
        bare.add(millisSince(start));
        tarnix_csv_str_free(rows);
        tarnix_csv_free(table);
    }
    std::printf("(a) first 60 rows, %d runs\n", runs);
    store.print("store: open to 60 rows of cell text");
    engineOpen.print("  of which the engine's open (lastOpenMillis)");
    finished.print("  open call to the open finished (isLoading)");
    firstChunk.print("  first 512-row chunk (lastChunkMillis)");
    bare.print("baseline: tarnix_table_open + tarnix_csv_rows(60)");
}

void baselineChunks(TarnixTable* table, qint64 rows, std::mt19937_64& random, Samples& fileOrder,
                    Samples& shown) {
    std::uniform_int_distribution<qint64> position(0, std::max<qint64>(rows - 1, 0));
    for (int i = 0; i < 50; ++i) {
        const qint64 k = position(random) / 512;
        auto start = Clock::now();
        char* text = tarnix_csv_rows(table, k * 512, 512);
        fileOrder.add(millisSince(start));
        tarnix_csv_str_free(text);
        const qint64 shownCount = tarnix_table_shown_count(table);
        const qint64 s =
            std::uniform_int_distribution<qint64>(0, std::max<qint64>(shownCount - 1, 0))(random) /
            64;
        start = Clock::now();
        text = tarnix_table_sort_rows(table, s * 64, 64);
        shown.add(millisSince(start));
        tarnix_csv_str_free(text);
    }
}

void mainThreadDuringJobs(TimedApplication& app, const QString& path, double seconds) {
    CsvDocumentStore store;
    QStringList log;
    store.setLogSink([&](const QString& line) { log.append(line); });
    store.open(QUrl::fromLocalFile(path));
    runUntil([&] { return !store.isLoading() && !store.isIndexing(); });
    const qint64 columns = store.columnCount();

    // A second handle for the baseline, with a sort of its own so that its shown rows are ordered.
    const QByteArray bytes = path.toUtf8();
    TarnixTable* baseline = tarnix_table_open(bytes.constData());
    while (tarnix_csv_index_complete(baseline) == 0) QThread::msleep(10);

    Samples cellCalls;
    Samples matchCalls;
    Samples frames;
    Samples framesBefore;
    Samples framesAfter;
    Samples* frameTarget = &framesBefore;
    std::mt19937_64 random(42);
    QTimer frame;
    frame.setInterval(16);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        const Measure frameMeasure(true);
        const qint64 shown = store.displayRowCount();
        if (shown < 1) return;
        const qint64 top =
            std::uniform_int_distribution<qint64>(0, std::max<qint64>(shown - 40, 0))(random);
        for (qint64 row = top; row < std::min(shown, top + 40); ++row) {
            const Measure match;
            store.rowMatch(row);
            matchCalls.add(match);
            for (qint64 column = 0; column < columns; ++column) {
                const Measure cell;
                store.cellText(row, column);
                cellCalls.add(cell);
            }
        }
        frameTarget->add(frameMeasure);
    });
    app.excluded = &frame;
    frame.start();
    // Frames alone first, on the whole file in file order.
    const auto rest = Clock::now();
    runUntil([&] { return millisSince(rest) > 2000; });
    cellCalls = Samples();
    matchCalls = Samples();
    frameTarget = &frames;
    app.recording = true;

    const auto started = Clock::now();
    store.applySort(CsvSort{1, true});
    store.addFilter(4, FilterKind::contains(QStringLiteral("saint")));
    store.setFindQuery(QStringLiteral("problème"));
    store.startFind();
    store.showStats(3);
    runUntil([&] {
        const bool busy = store.pendingSort() || store.filterRunning() || store.findRunning() ||
                          store.statsRunning();
        return !busy && millisSince(started) > seconds * 1000;
    });
    const double jobsMillis = millisSince(started);
    app.recording = false;
    // Frames alone again, on the sorted and filtered rows.
    const Samples cellsDuringJobs = cellCalls;
    const Samples matchesDuringJobs = matchCalls;
    frameTarget = &framesAfter;
    const auto after = Clock::now();
    runUntil([&] { return millisSince(after) > 2000; });
    frame.stop();
    cellCalls = cellsDuringJobs;
    matchCalls = matchesDuringJobs;

    Samples bareRows;
    Samples bareShown;
    tarnix_table_sort_start(baseline, 1, 1);
    while (tarnix_table_sort_status(baseline) != TARNIX_JOB_DONE) QThread::msleep(10);
    baselineChunks(baseline, tarnix_csv_row_count(baseline), random, bareRows, bareShown);
    tarnix_csv_free(baseline);

    std::printf("(b) main thread while a sort, a filter, a find and statistics run (%.1f s)\n",
                jobsMillis / 1000);
    cellCalls.print("cellText (each call)");
    matchCalls.print("rowMatch (each call)");
    app.timerHandlers.print("store timer handlers (each poll)");
    for (const auto& [name, samples] : app.byTimer) {
        samples.print(("  " + name).c_str());
    }
    frames.print("one frame: 40 rows of cells and matches");
    framesBefore.print("one frame, no job running, file order");
    framesAfter.print("one frame, no job running, sorted and filtered");
    bareRows.print("baseline: tarnix_csv_rows(512)");
    bareShown.print("baseline: tarnix_table_sort_rows(64), sorted");
    const double longest =
        std::max({cellCalls.maxWall(), matchCalls.maxWall(), app.timerHandlers.maxWall()});
    const double longestCpu =
        std::max({cellCalls.maxCpu(), matchCalls.maxCpu(), app.timerHandlers.maxCpu()});
    std::printf("  longest single store call on the main thread: %.3f ms wall, %.3f ms cpu\n",
                longest, longestCpu);
    for (const QString& line : log) std::printf("  %s\n", qPrintable(line));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: store_bench FILE [--runs N] [--seconds S]\n");
        return 2;
    }
    int runs = 9;
    double seconds = 3;
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--runs")) runs = args.at(i + 1).toInt();
        if (args.at(i) == QLatin1String("--seconds")) seconds = args.at(i + 1).toDouble();
    }
    const QString path = args.at(1);
    firstRows(path, runs);
    mainThreadDuringJobs(app, path, seconds);
    return 0;
}
