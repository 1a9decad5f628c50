// grid_bench: the grid painting a large CSV file into a 2560 x 1600 image at device pixel ratio
// 2 (a 1280 x 800 window on a scale-2 screen) while it scrolls, in file order and in a sorted
// order, next to a baseline painting the same cells' texts with plain QPainter calls and no
// store. Also: the first frame after opening while the file is still being indexed, frames
// during indexing, jumps to random rows of a huge file, and the grid's own heap for a huge file
// and for a 1,000-row one.
//
//   grid_bench [--scroll-only | --jumps-only] [LARGE.csv [HUGE.csv]]
//   (defaults: /tmp/tarnix-data/large.csv and huge.csv)
//
// Frames that had to fetch a chunk of rows from the engine are counted apart from the others.
// Nothing here asserts a duration.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "appearance.hpp"
#include "csv_cell_view.hpp"
#include "csv_document_store.hpp"
#include "csv_header_view.hpp"
#include "csv_table_view.hpp"
#include "grid_coordinator.hpp"
#include "store_test_access.hpp"
#include "table_font.hpp"
#include "table_grid_view.hpp"

using namespace tarnix;

namespace {

constexpr int windowWidth = 1280;
constexpr int windowHeight = 800;
constexpr int frames = 1000;
// One wheel notch: three rows.
constexpr int scrollStep = 3 * CsvTableView::rowHeight;
constexpr int jumps = 200;

double millisSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread: on a machine shared with other work, the part of a frame that
// is the frame's own.
double threadCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall and CPU milliseconds of some frames.
struct Times {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(double wallMs, double cpuMs) {
        wall.push_back(wallMs);
        cpu.push_back(cpuMs);
    }
    void add(const Times& other) {
        wall.insert(wall.end(), other.wall.begin(), other.wall.end());
        cpu.insert(cpu.end(), other.cpu.begin(), other.cpu.end());
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

void printTimes(const char* label, const Times& times) {
    std::printf(
        "  %-34s %5zu frames  wall: median %6.2f p99 %6.2f ms;  cpu: median %6.2f p99 "
        "%6.2f ms\n",
        label, times.wall.size(), percentile(times.wall, 0.5), percentile(times.wall, 0.99),
        percentile(times.cpu, 0.5), percentile(times.cpu, 0.99));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 600'000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QImage frameImage() {
    QImage image(windowWidth * 2, windowHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    return image;
}

// The chunks the store has fetched so far, as a mark that changes with every fetch.
struct ChunkMark {
    qsizetype count = 0;
    qint64 last = -1;
    friend bool operator==(const ChunkMark&, const ChunkMark&) = default;
};

ChunkMark chunkMark(const CsvDocumentStore& store) {
    const QList<qint64>& keys = store.sort() || store.filterShown()
                                    ? StoreTestAccess(store).cachedSortedChunkKeys()
                                    : StoreTestAccess(store).cachedChunkKeys();
    return {keys.size(), keys.isEmpty() ? -1 : keys.last()};
}

void die(const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::exit(1);
}

// A grid of the window's size over a store. A grid shown (off screen) has a window and its
// backing store, as in the application; one not shown is the grid's widgets alone.
struct Window {
    explicit Window(CsvDocumentStore* store, bool shown = true)
        : grid(std::make_unique<TableGridView>(store)) {
        grid->setAttribute(Qt::WA_DontShowOnScreen);
        grid->resize(windowWidth, windowHeight);
        if (shown) {
            grid->show();
        } else {
            grid->layout()->activate();
        }
        QCoreApplication::processEvents();
    }
    CsvTableView* table() const { return grid->table(); }
    // Paints the whole grid into `image` and adds the time it took to `times`. The grid paints
    // every one of its pixels itself (rows, titles, scroll bars), so the window background that
    // render() lays under a widget by default is left out (unpaintedPixels checks it).
    void paint(QImage& image, Times* times = nullptr,
               QWidget::RenderFlags flags = QWidget::DrawChildren) const {
        const double cpu = threadCpuMillis();
        QElapsedTimer timer;
        timer.start();
        grid->render(&image, QPoint(), QRegion(), flags);
        if (times) times->add(millisSince(timer), threadCpuMillis() - cpu);
    }
    // Pixels of a render without the window background that nothing painted.
    qsizetype unpaintedPixels() const {
        QImage image = frameImage();
        image.fill(Qt::transparent);
        paint(image);
        qsizetype count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) count += qAlpha(line[x]) == 0 ? 1 : 0;
        }
        return count;
    }
    std::unique_ptr<TableGridView> grid;
};

bool openStore(CsvDocumentStore& store, const QString& path) {
    store.open(QUrl::fromLocalFile(path));
    return waitUntil([&store] { return !store.isLoading(); }) && store.hasDocument();
}

// What the plain baseline paints for one frame: each visible cell's text and place.
struct PlainCell {
    QPointF at;
    QString text;
};

std::vector<PlainCell> plainCells(const Window& window, GridCoordinator& coordinator) {
    CsvTableView* table = window.table();
    const QFontMetricsF metrics(TableFont::cell());
    std::vector<PlainCell> cells;
    const int headerHeight = CsvHeaderView::preferredHeight;
    for (qint64 row = table->firstVisibleRow(); row >= 0 && row <= table->lastVisibleRow(); ++row) {
        const qreal top = headerHeight + static_cast<qreal>(row * CsvTableView::rowHeight -
                                                            table->verticalOffset());
        const qreal baseline =
            top + (CsvTableView::rowHeight - metrics.height()) / 2 + metrics.ascent();
        for (int column = 0; column < table->columnCount(); ++column) {
            const std::optional<ColumnSpan> span = table->columnSpan(column);
            if (!span || span->left >= windowWidth) break;
            cells.push_back({QPointF(span->left + CsvCellView::inset, baseline),
                             coordinator.cellText(row, column)});
        }
    }
    return cells;
}

void paintPlain(QImage& image, const std::vector<PlainCell>& cells, Times& times) {
    const double cpu = threadCpuMillis();
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, windowWidth, windowHeight), Qt::white);
    painter.setFont(TableFont::cell());
    painter.setPen(Qt::black);
    for (const PlainCell& cell : cells) painter.drawText(cell.at, cell.text);
    painter.end();
    times.add(millisSince(timer), threadCpuMillis() - cpu);
}

// Scrolls the grid down one notch per frame from the top, painting each frame, and paints the
// same frame's texts plainly right after it, so that both meet the same machine load.
void scrollFrames(const char* order, CsvDocumentStore& store) {
    Window window(&store);
    window.table()->setVerticalOffset(0);
    QImage image = frameImage();
    window.paint(image);  // the first rows, fetched before timing

    Times ready;
    Times waiting;
    Times plain;
    Times withBackground;
    for (int i = 0; i < frames; ++i) {
        window.table()->setVerticalOffset(window.table()->verticalOffset() + scrollStep);
        const ChunkMark before = chunkMark(store);
        Times frame;
        window.paint(image, &frame);
        (chunkMark(store) == before ? ready : waiting).add(frame);
        paintPlain(image, plainCells(window, window.grid->coordinator()), plain);
        // The same frame again over the window background render() lays by default.
        window.paint(image, &withBackground, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        QCoreApplication::processEvents();
    }
    Times all = ready;
    all.add(waiting);
    const int lastColumn = window.table()->columnAt(windowWidth - 1);
    std::printf("%s order, %d visible columns of %d:\n", order,
                lastColumn < 0 ? window.table()->columnCount() : lastColumn + 1,
                window.table()->columnCount());
    printTimes("grid, every frame", all);
    printTimes("grid, frames with rows at hand", ready);
    printTimes("grid, frames waiting for a chunk", waiting);
    printTimes("baseline: plain drawText, no store", plain);
    printTimes("grid over a window background", withBackground);
    std::printf("  pixels the grid left unpainted: %lld of %d\n",
                static_cast<long long>(window.unpaintedPixels()), windowWidth * windowHeight * 4);

    // In a window, a scroll moves the pixels still in view and paints only what it uncovers
    // (into the window's backing store, at scale 1 on this platform).
    Times inWindow;
    window.table()->setVerticalOffset(0);
    QCoreApplication::processEvents();
    for (int i = 0; i < frames; ++i) {
        const double cpu = threadCpuMillis();
        QElapsedTimer timer;
        timer.start();
        window.table()->setVerticalOffset(window.table()->verticalOffset() + scrollStep);
        QCoreApplication::processEvents();
        inWindow.add(millisSince(timer), threadCpuMillis() - cpu);
    }
    printTimes("in a window: scroll and repaint", inWindow);
    window.paint(image);
    image.save(QDir::temp().filePath(QStringLiteral("grid_bench_%1.png").arg(order)));
}

void openAndIndex(const QString& path) {
    {
        // The window exists before a file is opened: its fonts and style are loaded already.
        CsvDocumentStore empty;
        Window window(&empty);
        QImage image = frameImage();
        window.paint(image);
    }
    CsvDocumentStore store;
    QImage image = frameImage();
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    if (!openStore(store, path)) die("cannot open " + path);
    const double opened = millisSince(sinceOpen);
    Window window(&store);
    const double built = millisSince(sinceOpen);
    const qint64 indexedThen = store.rowCount();
    window.paint(image);
    const double firstFrame = millisSince(sinceOpen);
    std::printf(
        "open: engine call %.1f ms, open finished %.1f ms, grid built %.1f ms (its "
        "columns measured by the store on %lld rows indexed then), first frame painted "
        "%.1f ms after the call\n",
        store.lastOpenMillis(), opened, built, static_cast<long long>(indexedThen), firstFrame);

    Times indexing;
    while (store.isIndexing()) {
        QCoreApplication::processEvents();
        window.table()->setVerticalOffset(window.table()->verticalOffset() + scrollStep);
        window.paint(image, &indexing);
    }
    std::printf("while indexing (%lld rows at the end):\n",
                static_cast<long long>(store.rowCount()));
    printTimes("grid, scrolling while indexing", indexing);
}

void sortedFrames(CsvDocumentStore& store, qint64 column) {
    store.toggleSort(column);
    if (!waitUntil([&store] { return !store.pendingSort() && store.sort(); }))
        die("the sort did not finish");
    scrollFrames("sorted", store);
}

void jumpFrames(const QString& path) {
    CsvDocumentStore store;
    if (!openStore(store, path)) die("cannot open " + path);
    if (!waitUntil([&store] { return !store.isIndexing(); })) die("the index did not finish");
    Window window(&store);
    QImage image = frameImage();
    window.paint(image);
    std::mt19937_64 random(20260101);
    std::uniform_int_distribution<qint64> rows(0, store.rowCount() - 1);
    Times times;
    std::vector<double> fetches;
    for (int i = 0; i < jumps; ++i) {
        const qint64 row = rows(random);
        const double cpu = threadCpuMillis();
        QElapsedTimer timer;
        timer.start();
        window.table()->setVerticalOffset(row * CsvTableView::rowHeight);
        window.grid->render(&image);
        times.add(millisSince(timer), threadCpuMillis() - cpu);
        fetches.push_back(store.lastChunkMillis());
        QCoreApplication::processEvents();
    }
    std::printf("jumps to random rows of %s (%lld rows), each with its repaint:\n",
                qPrintable(QFileInfo(path).fileName()), static_cast<long long>(store.rowCount()));
    printTimes("jump and repaint", times);
    std::printf("  of which the store's chunk fetch: median %.2f ms, p99 %.2f ms\n",
                percentile(fetches, 0.5), percentile(fetches, 0.99));
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// The heap a grid holds after painting the top and the end of the store's rows, the store's
// own row caches filled beforehand.
long long gridHeap(CsvDocumentStore& store) {
    const qint64 rows = store.rowCount();
    for (const qint64 row : {qint64{0}, std::max<qint64>(0, rows - 1)}) {
        for (qint64 c = 0; c < store.columnCount(); ++c) store.cellText(row, c);
    }
    QCoreApplication::processEvents();
    QImage image = frameImage();
    const std::size_t before = heapInUse();
    auto window = std::make_unique<Window>(&store, false);
    window->paint(image);
    window->table()->setVerticalOffset(window->table()->maximumVerticalOffset());
    window->paint(image);
    QCoreApplication::processEvents();
    const std::size_t after = heapInUse();
    return static_cast<long long>(after) - static_cast<long long>(before);
}

void memory(const QString& largePath, const QString& hugePath) {
    QTemporaryDir dir;
    const QString thousandPath = dir.filePath(QStringLiteral("thousand.csv"));
    QFile large(largePath);
    QFile thousand(thousandPath);
    if (!large.open(QIODevice::ReadOnly) || !thousand.open(QIODevice::WriteOnly))
        die("cannot write the 1,000-row file");
    for (int line = 0; line <= 1000; ++line) thousand.write(large.readLine());
    thousand.close();

    CsvDocumentStore small;
    CsvDocumentStore huge;
    if (!openStore(small, thousandPath) || !openStore(huge, hugePath)) die("cannot open");
    if (!waitUntil([&] { return !small.isIndexing() && !huge.isIndexing(); }))
        die("the index did not finish");
    gridHeap(small);  // warms Qt's own caches
    gridHeap(huge);
    const long long smallHeap = gridHeap(small);
    const long long hugeHeap = gridHeap(huge);
    std::printf(
        "the grid's own heap (its widgets and caches, after painting the top and the end): "
        "%lld rows %lld bytes, %lld rows %lld bytes, difference %lld bytes\n",
        static_cast<long long>(small.rowCount()), smallHeap,
        static_cast<long long>(huge.rowCount()), hugeHeap, hugeHeap - smallHeap);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Appearance appearance(Appearance::Desktop::Ignore);
    QStringList args = QCoreApplication::arguments().mid(1);
    // --scroll-only: the file-order frames alone (for profiling).
    const bool scrollOnly = args.removeAll(QStringLiteral("--scroll-only")) > 0;
    // --jumps-only: the jumps in the huge file alone (for profiling).
    const bool jumpsOnly = args.removeAll(QStringLiteral("--jumps-only")) > 0;
    const QString largePath =
        args.size() > 0 ? args[0] : QStringLiteral("/tmp/tarnix-data/large.csv");
    const QString hugePath =
        args.size() > 1 ? args[1] : QStringLiteral("/tmp/tarnix-data/huge.csv");
    if (!QFileInfo::exists(largePath)) die(largePath + " missing: bench/make-data.sh makes it");

    std::printf(
        "grid_bench: %s, window %d x %d at device pixel ratio 2, %d frames scrolled by "
        "%d px\n",
        qPrintable(largePath), windowWidth, windowHeight, frames, scrollStep);
    if (jumpsOnly) {
        jumpFrames(hugePath);
        return 0;
    }
    if (!scrollOnly) openAndIndex(largePath);
    {
        CsvDocumentStore store;
        if (!openStore(store, largePath)) die("cannot open " + largePath);
        if (!waitUntil([&store] { return !store.isIndexing(); })) die("the index did not finish");
        scrollFrames("file", store);
        if (scrollOnly) return 0;
        // The amount column: numbers, so the sort is numeric.
        sortedFrames(store, 1);
    }
    if (QFileInfo::exists(hugePath)) {
        jumpFrames(hugePath);
        memory(largePath, hugePath);
    } else {
        std::printf("%s missing: no jumps or memory figures\n", qPrintable(hugePath));
    }
    return 0;
}
