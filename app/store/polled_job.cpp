#include "polled_job.hpp"

#include "process_clock.hpp"

namespace tarnix {

PolledJob::PolledJob(StoreCore& core, const QString& timerName, int intervalMs) : core_(core) {
    timer_.setObjectName(timerName);
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    // The timer is a member: it cannot fire once this controller is gone.
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
}

bool PolledJob::admitted() {
    return core_.table() != nullptr && !core_.checkChangedOnDisk();
}

void PolledJob::beginPolling(bool pollNow) {
    restartClock();
    timer_.start();
    if (pollNow) poll();
}

void PolledJob::restartClock() {
    started_ = nowSeconds();
}

double PolledJob::elapsed() const {
    return nowSeconds() - started_;
}

}  // namespace tarnix
