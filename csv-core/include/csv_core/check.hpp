#pragma once
// TARNIX_ASSERT(condition): an invariant of the engine that no input can break, only a fault of
// the code. Checked in builds without NDEBUG (the sanitizer and fuzz builds): when it does not
// hold, the file, line, function and condition go to stderr and the process aborts, so that the
// sanitizer or the fuzzer reports the fault where it happened rather than where its damage shows.
// Release builds do not evaluate the condition; it must have no effect the code relies on.
// Wrong input, a full disk or a vanished file are errors returned as values, never assertions.

#include <cstdio>
#include <cstdlib>

namespace csv_core::detail {

[[noreturn]] inline void assertion_failed(const char* condition, const char* file, int line,
                                          const char* function) noexcept {
    std::fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, function, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace csv_core::detail

#ifdef NDEBUG
// Still compiled (unevaluated), so that a condition cannot rot unseen in release builds and its
// variables do not read as unused.
#define TARNIX_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#else
#define TARNIX_ASSERT(condition)  \
    (static_cast<bool>(condition) \
         ? static_cast<void>(0)   \
         : ::csv_core::detail::assertion_failed(#condition, __FILE__, __LINE__, __func__))
#endif
