// RenderWatchdog: a deadline kept on a thread of its own. The scripted render runs on the main
// thread; a main thread stuck in one long computation could never serve a timer there, so the
// deadline that ends a run that takes too long has to be watched from elsewhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnix {

class RenderWatchdog {
  public:
    // Calls `expire` with this watchdog, on the watchdog's thread, once `timeout` has passed,
    // unless stop() came first.
    RenderWatchdog(std::chrono::milliseconds timeout, std::function<void(RenderWatchdog&)> expire);
    // Stops the watchdog and waits for its thread, `expire` included if it is running.
    ~RenderWatchdog();

    RenderWatchdog(const RenderWatchdog&) = delete;
    RenderWatchdog& operator=(const RenderWatchdog&) = delete;

    // Disarms the deadline, or ends a wait for it in `expire`; returns at once, from any thread.
    void stop();
    // From `expire`: waits until stop() or `grace` has passed; true when stopped.
    bool waitForStop(std::chrono::milliseconds grace);

  private:
    void run(std::chrono::milliseconds timeout);

    std::function<void(RenderWatchdog&)> expire_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnix
