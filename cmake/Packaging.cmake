# The Debian package, built from an installed tree by `cpack -G DEB` in the build directory. Its
# dependencies are computed from the libraries the program and the engine library link, so they
# name the Debian packages of Qt, the C++ runtime and the C library this build used. The desktop
# refreshes its menu, media type and icon caches by itself when the package lands (Debian's
# triggers on those directories); its only scripts are the ldconfig calls CPack adds for the
# shared library.
set(TARNIX_PACKAGE_MAINTAINER "TarnixTables maintainers <maintainers@tarnix-tables.invalid>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnix-tables)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR TarnixTables)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast viewer and light editor for huge CSV and Parquet files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debugging information stays in the build tree; it would triple the package.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME tarnix-tables)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARNIX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the description's first line; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "TarnixTables opens delimited text tables (comma, semicolon, tab) and Parquet files of many\n\
gigabytes in milliseconds, and sorts, filters, searches and summarises them in the\n\
background while the window stays responsive. CSV cells can be edited and saved in place.\n\
The package also holds the engine library libtarnix_tables and its C header.")
# dpkg-shlibdeps (package dpkg-dev) reads the linked libraries; the engine library of the package
# itself is found beside the program and declared by the package's own shlibs file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Qt's X11 platform comes with its GUI library; the Wayland one and the window's preferred font
# are packages of their own, good to have but not needed to run.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-inter")

include(CPack)
