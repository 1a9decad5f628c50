/*
 * Keeps a one-shot deadline on its own thread, which waits until stop() sets stopping_ or the
 * timeout passes, and calls expire_ only in the second case. The destructor stops and joins, so it
 * blocks while expire_ runs.
 */
#include "render_watchdog.hpp"

#include <pthread.h>

namespace tarnix {

RenderWatchdog::RenderWatchdog(std::chrono::milliseconds timeout,
                               std::function<void(RenderWatchdog&)> expire)
    : expire_(std::move(expire)) {
    // The thread starts in the body, after every member is initialised, so run() can use the mutex
    // and flag at once.
    thread_ = std::thread([this, timeout] { run(timeout); });
}

RenderWatchdog::~RenderWatchdog() {
    stop();
    thread_.join();
}

void RenderWatchdog::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
}

bool RenderWatchdog::waitForStop(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, grace, [this] { return stopping_; });
}

void RenderWatchdog::run(std::chrono::milliseconds timeout) {
    pthread_setname_np(pthread_self(), "render-watchdog");
    {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and a stop() that came before the wait began.
        if (stopped_.wait_for(lock, timeout, [this] { return stopping_; })) return;
    }
    // Called outside the lock, so that stop() and waitForStop(), both of which take the mutex, can
    // be used from expire_.
    expire_(*this);
}

}  // namespace tarnix
