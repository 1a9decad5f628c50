// PolledJob: the shape every long engine operation of the store shares. The engine runs the job
// on its own threads; the main thread never waits on it, but polls its status on a timer:
//
//   start   1. a document is open, 2. its file has not changed on disk, 3. the engine takes the
//           job, 4. the controller resets its state, 5. the clock starts, the timer runs and the
//           first poll happens at once (launch() does all five);
//   poll    reads the engine's status and shows progress, until the job is done or gone;
//   finish  (done) installs the result and says how long it took (elapsed());
//   cancel  stops the timer and clears the controller's state (close() for a closing document).
//
// A controller derives from this and writes its own group of the store's state (StoreState),
// besides the status line and the log.
#pragma once

#include <QString>
#include <QTimer>

#include <utility>

#include "store_core.hpp"

namespace tarnix {

class PolledJob {
  public:
    virtual ~PolledJob() = default;
    PolledJob(const PolledJob&) = delete;
    PolledJob& operator=(const PolledJob&) = delete;

    // Cancel: stops polling and forgets the job and its result (a closing document).
    virtual void close() = 0;

  protected:
    // `timerName` tells the pollers apart in diagnostics and benchmarks.
    PolledJob(StoreCore& core, const QString& timerName, int intervalMs);

    // Steps 1 to 5 above; `startOnEngine(table)` is step 3 (true when the engine took the job),
    // `reset()` step 4. False when the job did not start.
    template <typename Start, typename Reset>
    bool launch(Start&& startOnEngine, Reset&& reset) {
        if (!admitted()) return false;
        if (!std::forward<Start>(startOnEngine)(core_.table())) return false;
        std::forward<Reset>(reset)();
        beginPolling();
        return true;
    }
    // Steps 1 and 2: whether a job may start now.
    bool admitted();
    // Step 5. With `pollNow` false the first poll waits for the timer.
    void beginPolling(bool pollNow = true);
    // For a job that waits before the engine starts it: the timer alone, then the clock.
    void startTimer() { timer_.start(); }
    void restartClock();
    void stopTimer() { timer_.stop(); }
    // Seconds since the clock started.
    double elapsed() const;

    // One look at the engine's status; runs on every tick of the timer.
    virtual void poll() = 0;

    StoreCore& core_;

  private:
    QTimer timer_;
    double started_ = 0;
};

}  // namespace tarnix
