# Where `cmake --install` and the Debian package put the program and what the desktop reads: the
# launcher entry, the Parquet media type and the icon in the hicolor theme. Read at the end of
# app/CMakeLists.txt, once every target of the application exists.
if(TARGET tarnix-tables)
  # The engine library sits in the prefix's library directory; a program installed under a prefix
  # outside the linker's search path finds it there too.
  set_target_properties(tarnix-tables PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS tarnix-tables RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(tarnix_share ${CMAKE_INSTALL_DATADIR})
install(FILES ${TARNIX_DESKTOP_DATA}/tarnix-tables.desktop DESTINATION ${tarnix_share}/applications)
install(FILES ${TARNIX_DESKTOP_DATA}/tarnix-tables.xml DESTINATION ${tarnix_share}/mime/packages)
install(FILES ${TARNIX_DESKTOP_DATA}/tarnix-tables.svg
  DESTINATION ${tarnix_share}/icons/hicolor/scalable/apps)
foreach(size IN LISTS TARNIX_ICON_SIZES)
  install(FILES ${TARNIX_ICON_DIR}/${size}.png
    DESTINATION ${tarnix_share}/icons/hicolor/${size}x${size}/apps RENAME tarnix-tables.png)
endforeach()
