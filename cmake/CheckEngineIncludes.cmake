# Fails when a source under tools/ or app/ includes an engine header: anything under csv_core/ or
# tarnix_parquet/, or a private header of one of the engine libraries. Those programs reach the
# engine through tarnix_tables.h only (besides their own headers, Qt's and the system's).
#   cmake -DROOT=<source dir> -P CheckEngineIncludes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# The private headers, by file name, as an include without a directory would name them (file
# names are unique across the repository, so no header of tools/ or app/ shares one).
file(GLOB_RECURSE private_headers RELATIVE ${ROOT}
  ${ROOT}/csv-core/src/*.h ${ROOT}/csv-core/src/*.hpp
  ${ROOT}/tarnix-parquet/src/*.h ${ROOT}/tarnix-parquet/src/*.hpp
  ${ROOT}/tarnix-tables/src/*.h ${ROOT}/tarnix-tables/src/*.hpp)
set(private_names "")
foreach(header IN LISTS private_headers)
  get_filename_component(name ${header} NAME)
  list(APPEND private_names ${name})
endforeach()

set(sources "")
foreach(dir tools app)
  if(IS_DIRECTORY ${ROOT}/${dir})
    file(GLOB_RECURSE found ${ROOT}/${dir}/*.c ${ROOT}/${dir}/*.cc ${ROOT}/${dir}/*.cpp
      ${ROOT}/${dir}/*.cxx ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.hxx)
    list(APPEND sources ${found})
  endif()
endforeach()

set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" included "${line}")
    get_filename_component(name "${included}" NAME)
    set(engine FALSE)
    if(included MATCHES "^(\\.\\./)*(csv_core|tarnix_parquet|csv-core|tarnix-parquet)/"
       OR included MATCHES "(^|/)(src|reader)/")
      set(engine TRUE)
    elseif(name IN_LIST private_names)
      set(engine TRUE)
    endif()
    if(engine)
      file(RELATIVE_PATH shown ${ROOT} ${source})
      list(APPEND offences "${shown}: ${included}")
    endif()
  endforeach()
endforeach()

if(offences)
  list(JOIN offences "\n  " listed)
  message(FATAL_ERROR "engine headers included outside the engine (use tarnix_tables.h):\n  ${listed}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files under tools/ and app/ include no engine header")
