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

struct Samples {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    double median() const {
        if (values.empty()) return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double max() const {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    void print(const char* what) const {
        std::printf("  %-44s median %8.3f ms   max %8.3f ms   (%zu calls)\n", what, median(), max(),
                    values.size());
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
        const auto start = Clock::now();
        const bool result = QGuiApplication::notify(receiver, event);
        const double elapsed = millisSince(start);
        timerHandlers.add(elapsed);
        byTimer[receiver->objectName().toStdString()].add(elapsed);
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
    std::mt19937_64 random(42);
    QTimer frame;
    frame.setInterval(16);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        const auto frameStart = Clock::now();
        const qint64 shown = store.displayRowCount();
        if (shown < 1) return;
        const qint64 top =
            std::uniform_int_distribution<qint64>(0, std::max<qint64>(shown - 40, 0))(random);
        for (qint64 row = top; row < std::min(shown, top + 40); ++row) {
            auto start = Clock::now();
            store.rowMatch(row);
            matchCalls.add(millisSince(start));
            for (qint64 column = 0; column < columns; ++column) {
                start = Clock::now();
                store.cellText(row, column);
                cellCalls.add(millisSince(start));
            }
        }
        frames.add(millisSince(frameStart));
    });
    app.excluded = &frame;
    app.recording = true;
    frame.start();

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
    frame.stop();
    app.recording = false;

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
    bareRows.print("baseline: tarnix_csv_rows(512)");
    bareShown.print("baseline: tarnix_table_sort_rows(64), sorted");
    const double longest = std::max({cellCalls.max(), matchCalls.max(), app.timerHandlers.max()});
    std::printf("  longest single store call on the main thread: %.3f ms\n", longest);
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
