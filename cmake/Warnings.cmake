# Warnings every target of the project builds with.
add_library(tarnix_warnings INTERFACE)
target_compile_options(tarnix_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
  -Wimplicit-fallthrough)

# Warnings as errors: the presets the test script builds turn it on, so that a new warning fails
# the build where it appears. Off by default, for compilers whose warnings the tree was not
# checked against. Third-party headers (Qt, GoogleTest, ICU, simdjson) are system includes, whose
# warnings the compiler does not report.
option(TARNIX_WERROR "Treat compiler warnings as errors" OFF)
if(TARNIX_WERROR)
  target_compile_options(tarnix_warnings INTERFACE -Werror)
endif()
