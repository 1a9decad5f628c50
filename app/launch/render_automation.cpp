/*
 * Drives a scripted render. It opens the file named on the command line, then walks the plan in a
 * fixed chain: sort, filters, selection, go-to and find, statistics, then an optional export.
 * Between steps it waits by polling the store on timers. It finally saves a PNG of the main
 * window's content, or of an offscreen twin when no painted window is found. Each step schedules
 * the next through after(), which drops callbacks once finish() has run. A watchdog ends a stalled
 * run, using a status copy the main thread keeps under a mutex.
 */
#include "render_automation.hpp"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "argument_path.hpp"
#include "csv_document_store.hpp"
#include "csv_header_view.hpp"
#include "csv_table_view.hpp"
#include "process_clock.hpp"
#include "render_capture.hpp"
#include "store_text.hpp"
#include "tables_commands.hpp"
#include "tables_content_view.hpp"
#include "tables_delegate.hpp"
#include "tables_window.hpp"

namespace tarnix {

namespace {

// Poll intervals of the waits, in milliseconds.
constexpr int idleInterval = 50;
constexpr int sortInterval = 10;
constexpr int jobInterval = 20;
// Delays before the capture: the window's last paints, or a quick snapshot of a running job.
constexpr int settleDelay = 400;
constexpr int snapshotDelay = 50;
constexpr int windowPaintDelay = 300;
// Looking for the window: every half second, ten more times.
constexpr int windowRetryDelay = 500;
// Attempt 0 plus ten retries (attempts 1 through 10), each 500 ms apart: about 5 s of looking
// before the twin is used.
constexpr int windowRetries = 9;
// Narrower windows are not the main window.
constexpr int mainWindowMinimumWidth = 500;

void log(const QString& line) {
    TablesDelegate::log(line);
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Queued, the quit runs from the event loop after the current call returns rather than inside it.
void queuedQuit() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

}  // namespace

RenderAutomation::RenderAutomation(CsvDocumentStore& store, RenderHooks hooks, QObject* parent)
    : QObject(parent), store_(store), hooks_(std::move(hooks)) {
    // Missing hooks fall back to quitting the application and to ending the process at once with
    // _Exit, which runs no destructors or exit handlers.
    if (!hooks_.quit) hooks_.quit = queuedQuit;
    if (!hooks_.exitProcess) hooks_.exitProcess = [] { std::_Exit(0); };
    lastStatus_ = store_.statusText();
    // The status is copied on every change under statusMutex_, because watchdogFired reads this
    // copy under the same lock rather than asking the store.
    connect(&store_, &CsvDocumentStore::statusTextChanged, this, [this] {
        const std::lock_guard lock(statusMutex_);
        lastStatus_ = store_.statusText();
    });
}

// The watchdog goes first: its thread may be reading this object.
RenderAutomation::~RenderAutomation() {
    watchdog_.reset();
}

void RenderAutomation::start(const QStringList& arguments, const RenderPlan& plan) {
    const std::optional<QString> path = argumentPath(arguments);
    // With no path the run ends at once, without a watchdog ever being created.
    if (!path) {
        log(QStringLiteral("[tables] TARNIX_TABLES_RENDER=1 mais aucun fichier en argument"));
        finish();
        return;
    }
    plan_ = plan;
    if (hooks_.setDark) hooks_.setDark(plan_.dark);
    jumpRow_ = plan_.jumpRow;
    QPointer<RenderAutomation> self(this);
    // A failed open never runs the hook: the watchdog then ends the run with the store's reason.
    store_.setOnOpen([self] {
        if (self) self->documentOpened();
    });
    store_.open(QUrl::fromLocalFile(*path));
    // The watchdog is armed only after the open has been started, timing the whole script from
    // there.
    watchdog_ = std::make_unique<RenderWatchdog>(
        std::chrono::seconds(watchdogSeconds_),
        [this](RenderWatchdog& watchdog) { watchdogFired(watchdog); });
}

// Waits.

void RenderAutomation::after(int ms, std::function<void()> next) {
    QPointer<RenderAutomation> self(this);
    // Callbacks are dropped when this object is gone or finish() has run, which cancels every
    // pending wait and step at once.
    QTimer::singleShot(ms, [self, next] {
        if (self && !self->finished_) next();
    });
}

void RenderAutomation::waitUntil(std::function<bool()> done, int intervalMs,
                                 std::function<void()> next) {
    // The condition is checked at once, then again every intervalMs; each retry is a new timer
    // callback, so the stack does not grow while waiting.
    if (done()) {
        next();
        return;
    }
    after(intervalMs, [this, done, intervalMs, next] { waitUntil(done, intervalMs, next); });
}

void RenderAutomation::whenIdle(bool waitIndex, std::function<void()> next) {
    waitUntil(
        [this, waitIndex] {
            // Names and types read again after the open belong to the document shown.
            const bool loaded = !store_.isLoading() && !store_.columnsReading();
            // Loading and column reading are always waited for; indexing only when the plan asks
            // for it.
            return loaded && !(waitIndex && store_.isIndexing());
        },
        idleInterval, std::move(next));
}

void RenderAutomation::whenSorted(std::optional<double> threshold, std::function<void()> next) {
    waitUntil(
        [this, threshold] {
            const bool pending = store_.pendingSort().has_value();
            // With a threshold, the chain moves on once progress reaches it even while the sort
            // still runs; without one it waits until no sort is pending.
            const bool farEnough = threshold && store_.sortProgress() >= *threshold;
            return !pending || farEnough;
        },
        sortInterval, std::move(next));
}

void RenderAutomation::whenFiltered(std::function<void()> next) {
    // Both conditions are required: no filter running and no sort pending.
    waitUntil([this] { return !store_.filterRunning() && !store_.pendingSort().has_value(); },
              jobInterval, std::move(next));
}

void RenderAutomation::whenFound(std::optional<double> threshold, std::function<void()> next) {
    waitUntil(
        [this, threshold] {
            const bool farEnough = threshold && store_.findProgress() >= *threshold;
            const bool foundOne = store_.findCount() > 0;
            // A threshold alone is not enough: while the find still runs, it must also have at
            // least one match before the chain moves on.
            return !store_.findRunning() || (farEnough && foundOne);
        },
        jobInterval, std::move(next));
}

void RenderAutomation::whenStatsDone(std::function<void()> next) {
    waitUntil([this] { return !store_.statsRunning(); }, jobInterval, std::move(next));
}

void RenderAutomation::whenExported(std::function<void()> next) {
    waitUntil([this] { return !store_.exportActive(); }, jobInterval, std::move(next));
}

// The script.

void RenderAutomation::documentOpened() {
    log(QStringLiteral("[tables] document ouvert %1 ms après le démarrage du processus")
            .arg(millisSinceLaunch()));
    whenIdle(plan_.waitsForIndex(), [this] { sortStep(); });
}

void RenderAutomation::sortStep() {
    if (plan_.sort) store_.applySort(*plan_.sort);
    whenSorted(plan_.sortAt, [this] { filterStep(); });
}

qint64 RenderAutomation::firstShownFileLine() const {
    // In file order the first row shown is the file's first; otherwise ask the shown order.
    return store_.sourceRowOf(0) + 1;
}

void RenderAutomation::filterStep() {
    if (plan_.sort) {
        log(QStringLiteral("[tables] tri : %1, progression %2 %, première ligne affichée = ligne "
                           "%3 du fichier")
                .arg(store_.statusText())
                .arg(truncatedPercent(store_.sortProgress()))
                .arg(firstShownFileLine()));
    }
    // All filters are added before a single wait, not one wait per filter.
    for (const RenderFilter& filter : plan_.filters) store_.addFilter(filter.column, filter.kind);
    whenFiltered([this] { actStep(); });
}

void RenderAutomation::actStep() {
    if (!plan_.filters.isEmpty()) {
        const std::optional<CsvSort> sort = store_.sort();
        const QString sortText =
            sort ? QStringLiteral("colonne %1").arg(sort->column) : QStringLiteral("aucun");
        log(QStringLiteral("[tables] filtre : %1, %2 lignes affichées sur %3, tri %4")
                .arg(store_.statusText())
                .arg(store_.shownRowCount())
                .arg(store_.rowCount())
                .arg(sortText));
    }
    // Editing, selection, go-to and find are all set within this one step, in this order, and only
    // the find is waited for afterwards.
    if (plan_.edit) store_.toggleEditing();
    store_.setSelectedCell(plan_.selection);
    if (plan_.goTo) {
        store_.showGoTo();
        store_.setGoToText(*plan_.goTo);
        if (plan_.goToSubmit) store_.submitGoTo();
    }
    if (plan_.find) {
        store_.showFind();
        store_.setFindQuery(*plan_.find);
        store_.setFindColumn(plan_.findColumn);
        store_.startFind();
    }
    whenFound(plan_.findAt, [this] { findStepAndStats(); });
}

void RenderAutomation::findStepAndStats() {
    // Steps are taken findNext times, right after the find wait and before any statistics start.
    for (qint64 i = 0; i < plan_.findNext; ++i) store_.step(true, true);
    if (plan_.statsColumn) {
        // Inline, the panel is inside the window, where the capture sees it.
        store_.setStatsInline(true);
        store_.showStats(*plan_.statsColumn);
    }
    whenStatsDone([this] { reportStep(); });
}

void RenderAutomation::reportStep() {
    if (plan_.statsColumn) logStats();
    // The last find or go-to target is what the capture should show.
    if (const std::optional<GridScrollRequest> request = store_.scrollRequest()) {
        // A pending scroll request overrides the plan's jump row.
        jumpRow_ = request->row;
    }
    if (plan_.find) logFind();
    if (!plan_.exportPath) {
        // Without an export the capture follows after a short delay: the snapshot delay when the
        // plan wants a snapshot, otherwise time for the last paints.
        after(plan_.wantsSnapshot() ? snapshotDelay : settleDelay, [this] { selfRender(0); });
        return;
    }
    store_.exportViewTo(*plan_.exportPath);
    whenExported([this] { exportStep(); });
}

void RenderAutomation::exportStep() {
    log(QStringLiteral("[tables] export : %1, %2 lignes écrites")
            .arg(store_.statusText())
            .arg(std::max<qint64>(store_.exportedRows(), 0)));
    after(plan_.wantsSnapshot() ? snapshotDelay : settleDelay, [this] { selfRender(0); });
}

void RenderAutomation::logStats() {
    const std::optional<ColumnStatistics>& stats = store_.stats();
    if (!stats) return;
    QStringList top;
    // At most the first three frequent values are logged, each as value=count.
    for (const FrequentValue& frequent : stats->top.mid(0, 3)) {
        top.append(frequent.value + QLatin1Char('=') + QString::number(frequent.count));
    }
    log(QStringLiteral("[tables] stats : %1, %2 lignes, %3 renseignées, %4 vides, %5%6 distinctes, "
                       "top %7")
            .arg(store_.statusText())
            .arg(stats->rows)
            .arg(stats->count)
            .arg(stats->empty)
            .arg(stats->distinctExact ? QString() : QStringLiteral("≈ "))
            .arg(stats->distinct)
            .arg(top.join(QStringLiteral(" | "))));
}

void RenderAutomation::logFind() {
    const std::optional<qint64> current = store_.currentMatch();
    log(QStringLiteral("[tables] recherche : %1, ligne courante %2, progression %3 %")
            .arg(store_.findSummary())
            .arg(current ? QString::number(*current + 1) : QStringLiteral("aucune"))
            .arg(truncatedPercent(store_.findProgress())));
}

// Capture.

TablesWindow* RenderAutomation::mainWindow() const {
    // The first top-level TablesWindow that has content, is visible and is wider than 500 pixels
    // is taken.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<TablesWindow*>(widget);
        if (window && window->content() && window->isVisible() &&
            window->width() > mainWindowMinimumWidth) {
            return window;
        }
    }
    return nullptr;
}

void RenderAutomation::selfRender(int attempt) {
    if (TablesWindow* window = mainWindow()) {
        // The content, not the window with its menu bar, gets the capture size.
        const QSize chrome = window->size() - window->content()->size();
        window->resize(QSize(captureWidth, captureHeight) + chrome);
        // Laying out at once makes the new size take effect before the logged geometry is read.
        render_capture::layOut(window);
        const QWindow* handle = window->windowHandle();
        const bool exposed = handle && handle->isExposed();
        // The window's own size: the desktop's decorations are not part of it.
        const QSize frame = window->size();
        log(QStringLiteral("[tables] fenêtre de scène réelle : visible=%1 non-occluse=%2 "
                           "cadre=%3×%4 tentative=%5")
                .arg(yesNo(window->isVisible()), yesNo(exposed))
                .arg(frame.width())
                .arg(frame.height())
                .arg(attempt));
        // The window may close during the 300 ms wait; the QPointer then sends the capture to the
        // offscreen twin.
        QPointer<TablesWindow> weakWindow(window);
        after(windowPaintDelay, [this, weakWindow] {
            if (weakWindow) {
                captureWindow(weakWindow);
            } else {
                renderOffscreenTwin();
            }
        });
        return;
    }
    if (attempt <= windowRetries) {
        after(windowRetryDelay, [this, attempt] { selfRender(attempt + 1); });
        return;
    }
    log(QStringLiteral("[tables] ÉCHEC : aucune fenêtre de scène après 5 s (fenêtres AppKit : %1), "
                       "rendu par la jumelle hors écran")
            .arg(QApplication::topLevelWidgets().size()));
    renderOffscreenTwin();
}

void RenderAutomation::captureWindow(TablesWindow* window) {
    QWidget* view = window->content();
    // The jump comes first so the logged rows and the captured image both show the target row.
    jump(view);
    logTable(view);
    const std::optional<QImage> image = render_capture::bitmapOf(view);
    // An image that is missing or does not look painted falls back to the twin.
    if (image && render_capture::looksPainted(*image)) {
        log(QStringLiteral("[tables] pixels : vraie fenêtre (cacheDisplay du contentView)"));
        write(*image);
        return;
    }
    log(
        QStringLiteral("[tables] pixels : la vraie fenêtre n'est pas peinte (calques non peints : "
                       "écran verrouillé ou fenêtre occluse), rendu par la jumelle hors écran"));
    renderOffscreenTwin();
}

void RenderAutomation::logTable(QWidget* view) {
    CsvTableView* table = render_capture::findTable(view);
    if (!table) {
        log(QStringLiteral("[tables] grille : absente de la fenêtre"));
        return;
    }
    const qint64 first = table->firstVisibleRow();
    const qint64 last = table->lastVisibleRow();
    // A last row below the first means no visible rows, so count is 0 and no cells are logged.
    const qint64 count = last < first ? 0 : last - first + 1;
    // A table may have millions of columns: the line names the first ones and counts the rest.
    constexpr int kLoggedColumns = 256;
    // With 300 columns, only 256 are logged and the line ends with "… 44 colonnes de plus".
    const int logged = std::min(table->columnCount(), kLoggedColumns);
    QString widths;
    QString cells;
    const int viewportWidth = table->viewport()->width();
    for (int column = 0; column < logged; ++column) {
        if (column > 0) widths += QLatin1Char(' ');
        widths += table->header()->title(column);
        widths += QLatin1Char('=');
        widths += QString::number(table->header()->sectionSize(column));
        if (count == 0) continue;
        if (column > 0) cells += QStringLiteral(" | ");
        // Only the columns in view have cells on screen.
        const std::optional<ColumnSpan> span = table->columnSpan(column);
        // A column counts as in view when its span overlaps [0, viewportWidth) and a source
        // exists; cells out of view are logged as "?".
        const bool inView =
            span && span->left < viewportWidth && span->left + span->width > 0 && table->source();
        cells += inView ? table->source()->cellText(first, column) : QStringLiteral("?");
    }
    if (logged < table->columnCount()) {
        const QString more =
            QStringLiteral(" … %1 colonnes de plus").arg(table->columnCount() - logged);
        widths += more;
        if (count > 0) cells += more;
    }
    // Visible rows are logged as a half-open range, first..<first+count.
    log(QStringLiteral("[tables] grille réelle : %1 lignes, visibles %2..<%3, largeurs [%4], "
                       "première ligne [%5]")
            .arg(table->rowCount())
            .arg(first)
            .arg(first + count)
            .arg(widths, cells));
}

void RenderAutomation::jump(QWidget* view) {
    if (!jumpRow_) return;
    const qint64 row = *jumpRow_;
    CsvTableView* table = render_capture::findTable(view);
    // No jump row, no grid, or a row outside [0, rowCount) leaves the view as it is.
    if (!table || row < 0 || row >= table->rowCount()) return;
    QElapsedTimer timer;
    timer.start();
    // Centres the row: with a row height of 26 and a 400-pixel viewport, row 100 has its middle at
    // 2613 and the offset becomes 2413; rows near the top clamp to offset 0.
    const qint64 middle = row * CsvTableView::rowHeight + CsvTableView::rowHeight / 2;
    const qint64 halfHeight = table->viewport()->height() / 2;
    table->setHorizontalOffset(0);
    table->setVerticalOffset(std::max<qint64>(0, middle - halfHeight));
    render_capture::layOut(view);
    const QString cell = store_.cellText(row, 2);
    // The time covers setting the offsets, the layout and reading the row's column-2 cell.
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    log(QStringLiteral("[tables] saut à la ligne %1 en %2 ms (cellule colonne 2 : %3, hauteur de "
                       "la grille %4 pt)")
            .arg(row)
            .arg(QString::asprintf("%.1f", elapsed), cell)
            .arg(table->rowCount() * CsvTableView::rowHeight));
}

void RenderAutomation::renderOffscreenTwin() {
    // A second content over the same store, so it shows the same document, bars and panels. It
    // is shown to get real geometry, but never on screen.
    twinCommands_ = std::make_unique<TablesCommandCenter>();
    twin_ = std::make_unique<TablesContentView>(&store_, twinCommands_.get());
    twin_->setAttribute(Qt::WA_DontShowOnScreen);
    twin_->resize(captureWidth, captureHeight);
    twin_->show();
    // Laid out before the jump, since jump() reads the viewport's height, and again after, so the
    // new offsets are in place for the bitmap.
    render_capture::layOut(twin_.get());
    jump(twin_.get());
    render_capture::layOut(twin_.get());
    const std::optional<QImage> image = render_capture::bitmapOf(twin_.get());
    if (!image) {
        log(QStringLiteral("[tables] échec de la création du bitmap"));
        finish();
        return;
    }
    write(*image);
}

void RenderAutomation::write(const QImage& image) {
    // Encoding into memory first means a failed encoding never opens, and so never truncates, the
    // output file.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        log(QStringLiteral("[tables] échec de l'encodage PNG"));
        finish();
        return;
    }
    const QString& path = plan_.outputPath;
    QFile file(path);
    // Open, full write and flush must all succeed; the first failure short-circuits the rest, and
    // its error is logged.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(data) == data.size() && file.flush();
    if (!written) {
        log(QStringLiteral("[tables] impossible d'écrire %1 : %2").arg(path, file.errorString()));
    } else {
        log(QStringLiteral("[tables] rendu écrit : %1 (%2×%3 px)")
                .arg(path)
                .arg(image.width())
                .arg(image.height()));
    }
    // The run ends whether or not the file was written.
    finish();
}

void RenderAutomation::watchdogFired(RenderWatchdog& watchdog) {
    // A run already finished is left alone.
    if (finished_) return;
    QString status;
    {
        const std::lock_guard lock(statusMutex_);
        status = lastStatus_;
    }
    log(QStringLiteral("[tables] rendu abandonné après %1 s : %2")
            .arg(watchdogSeconds_)
            .arg(status));
    // A main thread that still turns its event loop quits as usual; one stuck in a computation
    // is not waited for.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!finished_) finish();
        },
        Qt::QueuedConnection);
    // If waitForStop reports true within watchdogGraceMillis, the run ends normally; otherwise
    // exitProcess ends the process.
    if (watchdog.waitForStop(std::chrono::milliseconds(watchdogGraceMillis))) return;
    hooks_.exitProcess();
}

void RenderAutomation::finish() {
    // finished_ is set first, so callbacks already scheduled through after() do nothing.
    finished_ = true;
    if (watchdog_) watchdog_->stop();
    hooks_.quit();
}

}  // namespace tarnix
