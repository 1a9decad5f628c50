# Installs the build into WORK/prefix, then configures, builds and runs the program of outside/
# against that copy, once found through pkg-config and once as the CMake package.
#   cmake -DBUILD_DIR=... -DWORK=... -DOUTSIDE=... -DLIBDIR=... -DGENERATOR=... -DC_COMPILER=...
#         [-DSANITIZE=...] -P outside_build.cmake
foreach(var BUILD_DIR WORK OUTSIDE LIBDIR GENERATOR C_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
# The library's own install rules only: a build made for the engine's tests alone has no program.
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR}/tarnix-tables --prefix ${prefix})
file(WRITE ${WORK}/scores.csv "name,score\nb,2\na,10\nc,1\n")

# A sanitized library needs its runtime in the program too.
set(flags "")
if(SANITIZE)
  set(flags "-DCMAKE_C_FLAGS=-fsanitize=${SANITIZE}" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=${SANITIZE}")
endif()

# Each way sees only the installed copy: pkg-config searches the prefix alone, and the package is
# looked for under the prefix alone.
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
foreach(find pkg-config package)
  set(build ${WORK}/build-${find})
  set(where "")
  if(find STREQUAL "package")
    set(where -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF)
  endif()
  run("configure (${find})" ${CMAKE_COMMAND} -S ${OUTSIDE} -B ${build} -G ${GENERATOR}
      -DCMAKE_C_COMPILER=${C_COMPILER} -DTARNIX_FIND=${find} ${where} ${flags})
  run("build (${find})" ${CMAKE_COMMAND} --build ${build})
  run("run (${find})" ${build}/outside_client ${WORK}/scores.csv)
endforeach()
