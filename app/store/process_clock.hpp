// The clocks the store reads: a monotonic clock for durations and the process's age.
#pragma once

#include <QtGlobal>

namespace tarnix {

// Seconds on a monotonic clock; only differences of two readings mean anything.
double nowSeconds();

// Milliseconds since this process started, truncated; -1 when the start time cannot be read.
qint64 millisSinceLaunch();

}  // namespace tarnix
