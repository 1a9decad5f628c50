// window_bench: the whole window, shown on the offscreen platform, over a large CSV file while it
// opens, indexes, and then while a sort, a filter, a find and column statistics run together;
// the grid scrolls one notch every frame (16 ms) throughout, so every phase paints. It prints the
// longest event-loop stall of each phase (the longest gap between two turns of a 1 ms timer, less
// that millisecond), the time from the open call to the first rows painted, and the frame times,
// next to the same probe on an idle window as the baseline of the timer's own jitter.
//
//   window_bench [LARGE.csv]   (default: /tmp/tarnix-data/large.csv)
//
// Nothing here asserts a duration.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "appearance.hpp"
#include "csv_document_store.hpp"
#include "csv_table_view.hpp"
#include "table_grid_view.hpp"
#include "tables_content_view.hpp"
#include "tables_window.hpp"

using namespace tarnix;

namespace {

// The longest gap between turns of the event loop while it runs.
class StallProbe {
  public:
    StallProbe() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        tick_.start();
    }
    // Starts a new phase; answers the longest stall of the one that ends, in milliseconds.
    double restart() {
        const double longest = std::max(0.0, static_cast<double>(longest_) / 1e6 - 1.0);
        longest_ = 0;
        last_ = -1;
        return longest;
    }

  private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
};

// The application, timing each event it delivers: the slowest one of a phase names what stalled.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        // The receiver may be gone once the event is delivered (a deferred delete).
        const char* className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        const bool done = QApplication::notify(receiver, event);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (ms > slowest) {
            slowest = ms;
            slowestWhat =
                QStringLiteral("%1 %2, event %3").arg(QLatin1String(className), name).arg(type);
        }
        --depth_;
        return done;
    }
    QString takeSlowest() {
        const QString what = QStringLiteral("%1 ms: %2").arg(slowest, 0, 'f', 1).arg(slowestWhat);
        slowest = 0;
        slowestWhat.clear();
        return what;
    }
    double slowest = 0;
    QString slowestWhat;

  private:
    int depth_ = 0;
};

bool runUntil(const std::function<bool()>& condition, int timeoutMs = 600'000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void runFor(int millis) {
    QElapsedTimer timer;
    timer.start();
    runUntil([&] { return timer.elapsed() >= millis; });
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(p * static_cast<double>(values.size() - 1));
    return values[rank];
}

}  // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tarnix-data/large.csv");
    if (!QFileInfo(path).isFile()) {
        std::fprintf(stderr, "no file %s\n", qPrintable(path));
        return 1;
    }
    Appearance appearance(Appearance::Desktop::Ignore);
    CsvDocumentStore store;
    TablesWindow window(&store);
    window.show();
    runFor(300);

    // Frames: one wheel notch each 16 ms, timed from the scroll to the end of the repaint.
    std::vector<double> frames;
    QTimer scroller;
    scroller.setObjectName(QStringLiteral("frame"));
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        TableGridView* grid = window.content()->grid();
        if (!grid) return;
        CsvTableView* table = grid->table();
        QElapsedTimer timer;
        timer.start();
        qint64 next = table->verticalOffset() + 3 * CsvTableView::rowHeight;
        if (next >= table->maximumVerticalOffset()) next = 0;
        table->setVerticalOffset(next);
        table->viewport()->repaint();
        frames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    });

    StallProbe probe;
    runFor(2000);
    const double idle = probe.restart();
    QStringList slowest;
    slowest << app.takeSlowest();

    QElapsedTimer sinceOpen;
    sinceOpen.start();
    store.open(QUrl::fromLocalFile(path));
    double firstRows = -1;
    runUntil([&] {
        TableGridView* grid = window.content()->grid();
        if (!grid || store.isLoading()) return false;
        grid->table()->viewport()->repaint();
        firstRows = static_cast<double>(sinceOpen.nsecsElapsed()) / 1e6;
        return true;
    });
    const double opening = probe.restart();
    slowest << app.takeSlowest();
    scroller.start();
    runUntil([&] { return !store.isIndexing(); });
    const double indexing = probe.restart();
    slowest << app.takeSlowest();
    const std::vector<double> indexFrames = std::exchange(frames, {});

    QElapsedTimer jobs;
    jobs.start();
    store.toggleSort(1);
    store.addFilter(4, FilterKind::contains(QStringLiteral("saint")));
    store.showFind();
    store.setFindQuery(QStringLiteral("problème"));
    store.startFind();
    store.showStats(3);
    runUntil([&] {
        return !store.pendingSort() && !store.filterRunning() && !store.findRunning() &&
               !store.statsRunning() && jobs.elapsed() > 500;
    });
    const double jobsSeconds = static_cast<double>(jobs.elapsed()) / 1000;
    const double running = probe.restart();
    slowest << app.takeSlowest();
    const std::vector<double> jobFrames = std::exchange(frames, {});
    runFor(2000);
    const double after = probe.restart();
    slowest << app.takeSlowest();
    scroller.stop();

    std::printf("window_bench: %s, window %d x %d on the offscreen platform\n",
                qPrintable(QFileInfo(path).fileName()), window.width(), window.height());
    std::printf("  open call to the first rows painted: %.1f ms\n", firstRows);
    std::printf("  longest event-loop stall (beyond the 1 ms timer):\n");
    std::printf("    baseline, idle window, 2 s               %7.1f ms\n", idle);
    std::printf("    opening                                  %7.1f ms\n", opening);
    std::printf("    indexing, scrolling                      %7.1f ms\n", indexing);
    std::printf("    sort + filter + find + statistics, %4.1f s %7.1f ms\n", jobsSeconds, running);
    std::printf("    afterwards, scrolling the result, 2 s    %7.1f ms\n", after);
    const char* phases[] = {"idle", "opening", "indexing", "jobs", "afterwards"};
    std::printf("  slowest event delivered in each phase:\n");
    for (int i = 0; i < 5; ++i) std::printf("    %-10s %s\n", phases[i], qPrintable(slowest[i]));
    std::printf(
        "  frames (scroll and repaint): indexing median %.2f p99 %.2f ms (%zu); "
        "during jobs median %.2f p99 %.2f ms (%zu)\n",
        percentile(indexFrames, 0.5), percentile(indexFrames, 0.99), indexFrames.size(),
        percentile(jobFrames, 0.5), percentile(jobFrames, 0.99), jobFrames.size());
    return 0;
}
