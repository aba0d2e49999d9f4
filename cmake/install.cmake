# What `cmake --install` puts where (GNUInstallDirs: --prefix and DESTDIR are honoured), and the
# Debian package `cpack -G DEB` makes of it.

set(KORVENTA_PROGRAMS pageview burstad)
set(KORVENTA_TOOLS fontc pagec tunec bannerc titlec hsclist hscrender)
install(TARGETS ${KORVENTA_PROGRAMS} ${KORVENTA_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Man pages, compressed as a distribution ships them.
find_program(GZIP_COMMAND gzip)
set(man_pages)
foreach(page ${KORVENTA_PROGRAMS} ${KORVENTA_TOOLS})
  set(source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  if(GZIP_COMMAND)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${GZIP_COMMAND} -9nc ${source} > ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      DEPENDS ${source} VERBATIM)
    list(APPEND man_pages ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  else()
    list(APPEND man_pages ${source})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The README with its pictures, where its links find them.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB screenshots ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${screenshots} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korventa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR KORVENTA)
set(CPACK_PACKAGE_CONTACT "KORVENTA <korventa@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KORVENTA adverts on a small virtual PC\n pageview shows the group's information page in text mode with an FM tune;\n burstad shows a particle burst with a board's name and number. Both run in a\n window, in a terminal or headless, and come with the converters for building\n an advert from one's own typeface, page, tune and banner.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries the binaries link (SDL2, libpng, libadplug and the C++ run-time), as dpkg finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
