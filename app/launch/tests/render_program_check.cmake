# Runs the real program in render mode on a generated CSV, once light and once dark, and checks
# the exit code, the PNG's size (read from its header) and the log lines.
# cmake -DPROGRAM=path/to/tarnix-tables -DWORK=scratch/dir -P render_program_check.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(csv "${WORK}/cities.csv")
set(rows "id,city,population,region\n")
foreach(i RANGE 1 400)
  math(EXPR population "(${i} * 7919) % 100003")
  math(EXPR region "${i} % 4")
  string(APPEND rows "${i},ville${i},${population},r${region}\n")
endforeach()
file(WRITE "${csv}" "${rows}")

function(check_png path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "no PNG at ${path}")
  endif()
  # Signature (8 bytes), IHDR length and type (8 bytes), then width and height, big-endian.
  file(READ "${path}" header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 8 width)
  string(SUBSTRING "${header}" 40 8 height)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${path} is not a PNG")
  endif()
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT width EQUAL 2560 OR NOT height EQUAL 1600)
    message(FATAL_ERROR "${path} is ${width}x${height}, not 2560x1600")
  endif()
endfunction()

function(expect_line log pattern)
  string(REGEX MATCH "${pattern}" found "${log}")
  if(NOT found)
    message(FATAL_ERROR "no log line matches '${pattern}' in:\n${log}")
  endif()
endfunction()

foreach(theme light dark)
  set(png "${WORK}/render-${theme}.png")
  set(log "${WORK}/render-${theme}.log")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env
      QT_QPA_PLATFORM=offscreen
      TARNIX_TABLES_RENDER=1
      TARNIX_TABLES_RENDER_OUT=${png}
      TARNIX_TABLES_RENDER_LOG=${log}
      TARNIX_TABLES_RENDER_THEME=${theme}
      TARNIX_TABLES_RENDER_SORT=2:desc
      TARNIX_TABLES_RENDER_FILTER=3:in:r1|r2
      TARNIX_TABLES_RENDER_FIND=ville1
      TARNIX_TABLES_RENDER_STATS=3
      "${PROGRAM}" --ignored-option "${csv}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    TIMEOUT 300)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${theme}: exit status ${status}\n${output}\n${errors}")
  endif()
  check_png("${png}")
  file(READ "${log}" lines)
  expect_line("${lines}" "\\[tables\\] document ouvert [0-9]+ ms après le démarrage du processus\n")
  expect_line("${lines}" "\\[tables\\] tri : [^\n]+, progression 0 %, première ligne affichée = ligne [0-9]+ du fichier\n")
  expect_line("${lines}" "\\[tables\\] filtre : [^\n]+, 200 lignes affichées sur 400, tri colonne 2\n")
  expect_line("${lines}" "\\[tables\\] recherche : [^\n]+, ligne courante [0-9]+, progression 100 %\n")
  expect_line("${lines}" "\\[tables\\] stats : [^\n]+, 200 lignes, 200 renseignées, 0 vides, 2 distinctes, top r[12]=100 \\| r[12]=100\n")
  expect_line("${lines}" "\\[tables\\] fenêtre de scène réelle : visible=true non-occluse=true cadre=1280×[0-9]+ tentative=0\n")
  expect_line("${lines}" "\\[tables\\] grille réelle : 200 lignes, [^\n]+\n")
  expect_line("${lines}" "\\[tables\\] pixels : vraie fenêtre \\(cacheDisplay du contentView\\)\n")
  expect_line("${lines}" "\\[tables\\] rendu écrit : ${png} \\(2560×1600 px\\)\n")
  # Standard output carries the same lines.
  expect_line("${output}" "\\[tables\\] rendu écrit : ${png} \\(2560×1600 px\\)\n")
endforeach()
