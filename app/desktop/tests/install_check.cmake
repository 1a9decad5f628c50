# Installs the build into WORK/prefix and checks that the program, the engine library and its
# header, the launcher entry, the media type and every icon are where the desktop looks for them,
# each PNG icon at its own size.
#   cmake -DBUILD_DIR=... -DWORK=... -DBINDIR=... -DLIBDIR=... -DINCLUDEDIR=... -DDATADIR=...
#         -DICON_SIZES=16;32;... -DHAVE_PROGRAM=0|1 -P install_check.cmake
foreach(var BUILD_DIR WORK BINDIR LIBDIR INCLUDEDIR DATADIR ICON_SIZES HAVE_PROGRAM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)
tarnix_installed_files(expected)
set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
file(GLOB libraries ${prefix}/${LIBDIR}/libtarnix_tables.so.*)
if(NOT libraries)
  list(APPEND missing "${LIBDIR}/libtarnix_tables.so.*")
endif()
if(missing)
  list(JOIN missing "\n  " listed)
  message(FATAL_ERROR "not installed under ${prefix}:\n  ${listed}")
endif()

# A PNG file holds its width and height as 32-bit big-endian integers at bytes 16 and 20.
foreach(size IN LISTS ICON_SIZES)
  set(icon ${prefix}/${DATADIR}/icons/hicolor/${size}x${size}/apps/tarnix-tables.png)
  file(READ ${icon} signature LIMIT 8 HEX)
  file(READ ${icon} dimensions OFFSET 16 LIMIT 8 HEX)
  math(EXPR side "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" side ${side})
  string(LENGTH ${side} digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT 0 ${pad} zeros)
  string(TOLOWER "${zeros}${side}${zeros}${side}" want)
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL want)
    message(FATAL_ERROR "${icon} is not a ${size}×${size} PNG (${signature} ${dimensions})")
  endif()
endforeach()

if(HAVE_PROGRAM)
  # The program finds the engine library of its own prefix, wherever the prefix is.
  execute_process(COMMAND ldd ${prefix}/${BINDIR}/tarnix-tables OUTPUT_VARIABLE linked)
  if(NOT linked MATCHES "libtarnix_tables[^\n]*=> ${prefix}/")
    message(FATAL_ERROR "tarnix-tables does not load the installed library:\n${linked}")
  endif()
endif()
message(STATUS "installed into ${prefix}: ok")
