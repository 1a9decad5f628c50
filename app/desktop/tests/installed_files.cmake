# tarnix_installed_files(OUT): the files an install must hold, relative to its prefix. Reads
# BINDIR, INCLUDEDIR, DATADIR, ICON_SIZES and HAVE_PROGRAM from the caller.
function(tarnix_installed_files out)
  set(files
    ${INCLUDEDIR}/tarnix_tables.h
    ${DATADIR}/applications/tarnix-tables.desktop
    ${DATADIR}/mime/packages/tarnix-tables.xml
    ${DATADIR}/icons/hicolor/scalable/apps/tarnix-tables.svg)
  foreach(size IN LISTS ICON_SIZES)
    list(APPEND files ${DATADIR}/icons/hicolor/${size}x${size}/apps/tarnix-tables.png)
  endforeach()
  if(HAVE_PROGRAM)
    list(APPEND files ${BINDIR}/tarnix-tables)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()
