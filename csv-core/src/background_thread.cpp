#include "background_thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace csv_core::detail {

void enter_background(const char* name) noexcept {
    ::pthread_setname_np(::pthread_self(), name);
    // On Linux each thread has its own nice value; PRIO_PROCESS with a thread id sets only it.
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return;
    const int lowered = current + kBackgroundNiceIncrement;
    (void)::setpriority(PRIO_PROCESS, tid, lowered > 19 ? 19 : lowered);
}

}  // namespace csv_core::detail
