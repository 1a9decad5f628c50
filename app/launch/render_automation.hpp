// RenderAutomation: the scripted render. It opens the file named on the command line, carries
// out a RenderPlan on the real store and window (sort, filters, selection, go-to, find,
// statistics), waits for each background job to reach the wanted point, logs what the grid
// shows, captures the window into a PNG and quits.
//
// Everything runs on the main thread as a chain of one-shot steps: each wait polls its
// condition on a timer that holds this object weakly, so the script stops when it goes away.
// When the real window is missing or comes out unpainted, a second window content that is never
// shown on screen (the offscreen twin) is captured instead. A watchdog on a thread of its own
// ends the run after three minutes whatever the script is doing: it logs why, asks the main
// thread to quit, and ends the process itself when the main thread is too busy to.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "render_plan.hpp"
#include "render_watchdog.hpp"

class QWidget;

namespace tarnix {

class CsvDocumentStore;
class TablesCommandCenter;
class TablesContentView;
class TablesWindow;

// What the script asks of the application around it.
struct RenderHooks {
    // Switches the application's look; nothing happens without it.
    std::function<void(bool dark)> setDark;
    // Quits the application; by default a queued QCoreApplication::quit().
    std::function<void()> quit;
    // Ends the process at once, from the watchdog's thread, when the main thread has not quit
    // within the watchdog's grace; by default std::_Exit(0), the status of any other end of a
    // run.
    std::function<void()> exitProcess;
};

class RenderAutomation : public QObject {
  public:
    static constexpr int captureWidth = 1280;
    static constexpr int captureHeight = 800;

    // `store` is borrowed and must outlive this object.
    RenderAutomation(CsvDocumentStore& store, RenderHooks hooks, QObject* parent = nullptr);
    ~RenderAutomation() override;

    // Starts the script for the file named among `arguments` (the first one is the program);
    // without one it logs why and quits at once.
    void start(const QStringList& arguments, const RenderPlan& plan);

    // The display row to centre in the capture.
    std::optional<qint64> jumpRow() const { return jumpRow_; }
    // For tests: a shorter watchdog (the default is three minutes).
    void setWatchdogSeconds(int seconds) { watchdogSeconds_ = seconds; }
    // How long the main thread has to quit once the watchdog fired.
    static constexpr int watchdogGraceMillis = 2000;

  private:
    // Waits: each checks at once, then again every `intervalMs` until `done` holds.
    void waitUntil(std::function<bool()> done, int intervalMs, std::function<void()> next);
    void whenIdle(bool waitIndex, std::function<void()> next);
    void whenSorted(std::optional<double> threshold, std::function<void()> next);
    void whenFiltered(std::function<void()> next);
    void whenFound(std::optional<double> threshold, std::function<void()> next);
    void whenStatsDone(std::function<void()> next);
    void whenExported(std::function<void()> next);
    // Runs `next` after `ms` milliseconds, unless this object is gone by then.
    void after(int ms, std::function<void()> next);

    // The script, one step per function, each scheduling the next.
    void documentOpened();
    void sortStep();
    void filterStep();
    void actStep();
    void findStepAndStats();
    void reportStep();
    void exportStep();
    void logStats();
    void logFind();
    qint64 firstShownFileLine() const;

    // Capture.
    void selfRender(int attempt);
    TablesWindow* mainWindow() const;
    void captureWindow(TablesWindow* window);
    void logTable(QWidget* view);
    void jump(QWidget* view);
    void renderOffscreenTwin();
    void write(const QImage& image);
    void finish();
    // On the watchdog's thread: logs the abandonment, then ends the run.
    void watchdogFired(RenderWatchdog& watchdog);

    CsvDocumentStore& store_;
    RenderHooks hooks_;
    RenderPlan plan_;
    std::optional<qint64> jumpRow_;
    int watchdogSeconds_ = 180;
    // The store's status line as last announced, for the watchdog's thread to read.
    std::mutex statusMutex_;
    QString lastStatus_;
    std::atomic<bool> finished_ = false;
    std::unique_ptr<RenderWatchdog> watchdog_;
    // The offscreen twin, made only when the real window cannot be captured.
    std::unique_ptr<TablesCommandCenter> twinCommands_;
    std::unique_ptr<TablesContentView> twin_;
};

}  // namespace tarnix
