# TARNIX_SANITIZE=address,undefined | thread: applied to every target of the build.
set(TARNIX_SANITIZE "" CACHE STRING "Sanitizers: address,undefined or thread")
if(TARNIX_SANITIZE)
  add_compile_options(-fsanitize=${TARNIX_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TARNIX_SANITIZE})
  if(TARNIX_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  add_compile_definitions(TARNIX_SANITIZED=1)
endif()
# Fuzz builds instrument every library for coverage, so the fuzzer sees inside the engine.
if(TARNIX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
