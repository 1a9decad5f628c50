#pragma once
// Ending a child forked by a test.

#include <sys/syscall.h>
#include <unistd.h>

namespace csv_core::testing {

// Ends a forked child at once with `status`. Not _exit: under the thread sanitizer _exit runs the
// end-of-process checks, and in a child forked while a worker of the test has finished but is not
// yet joined they report a "thread leak" and turn the status into 66.
[[noreturn]] inline void end_child(int status) {
    ::syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

}  // namespace csv_core::testing
