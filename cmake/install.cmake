# What `cmake --install` puts where (GNUInstallDirs: --prefix and DESTDIR are honoured), and the
# Debian packages `cpack -G DEB` makes of it: korventa with the programs, the tools and their
# pages, and korventa-record with the recording module, which alone needs FFmpeg's libraries.

set(KORVENTA_PROGRAMS pageview burstad)
set(KORVENTA_TOOLS fontc pagec tunec bannerc titlec hsclist hscrender)
install(TARGETS ${KORVENTA_PROGRAMS} ${KORVENTA_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korventa)
# Where the programs look for it, beside their own folder (platform/host/capture/record_loader.h).
install(TARGETS korventa_record LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/korventa COMPONENT record)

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
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korventa)

# The README with its pictures, where its links find them.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT korventa)
file(GLOB screenshots ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${screenshots} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT korventa)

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
# The libraries the binaries link, as dpkg finds them: SDL2, libpng, zlib, X11 and the run-times
# for the programs (the chip emulator is linked in), FFmpeg's for the recording module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL korventa record)
set(CPACK_DEBIAN_KORVENTA_PACKAGE_NAME korventa)
set(CPACK_DEBIAN_KORVENTA_PACKAGE_RECOMMENDS korventa-record)
set(CPACK_DEBIAN_RECORD_PACKAGE_NAME korventa-record)
set(CPACK_DEBIAN_RECORD_PACKAGE_DEPENDS "korventa (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_RECORD_DESCRIPTION
  "Recording to video files for the KORVENTA adverts\nThe module pageview and burstad load for --record and the recording hotkey,\nwith FFmpeg's libraries, to write MP4, Matroska, WebM and GIF files.")
include(CPack)
