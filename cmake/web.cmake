# The browser build (Emscripten): both programs, unchanged, on the virtual PC's machine layers
# with the browser's host (web/) in place of the native one. What a visitor gets is three pages in
# the build folder, each one file with everything it needs inside it (web/make-pages.mjs):
# index.html, pageview.html and burstad.html; web-files.txt lists them for scripts/serve-web.mjs.
# The parts they are made of (each program's .js and .wasm) are in parts/.
#
# Needs, from scripts/build-web.sh:
#   KORVENTA_GEN_DIR       the generated asset headers of a native build (its converters run on the
#                          build machine, not in the browser)
#   KORVENTA_NATIVE_DIR    that native build, whose pageview and burstad make the index's pictures
#   KORVENTA_CHIP_SOURCE   nukedopl.c from Debian's source package of libadplug, the same chip
#                          core the native build links
#   KORVENTA_TITLE         the group's title (CMakeLists.txt): the index's title and heading, and
#                          the start of each page's title (default KORVENTA)
enable_language(C)

if(NOT KORVENTA_GEN_DIR OR NOT EXISTS "${KORVENTA_GEN_DIR}/resource_block.h")
  message(FATAL_ERROR "KORVENTA_GEN_DIR must name the gen/ folder of a native build with its assets built")
endif()
if(NOT KORVENTA_NATIVE_DIR OR NOT EXISTS "${KORVENTA_NATIVE_DIR}/pageview" OR NOT EXISTS "${KORVENTA_NATIVE_DIR}/burstad")
  message(FATAL_ERROR "KORVENTA_NATIVE_DIR must name a native build with pageview and burstad built")
endif()
if(NOT KORVENTA_CHIP_SOURCE OR NOT EXISTS "${KORVENTA_CHIP_SOURCE}")
  message(FATAL_ERROR "KORVENTA_CHIP_SOURCE must name nukedopl.c (scripts/chip-source.sh fetches it)")
endif()

find_program(KORVENTA_NODE NAMES node nodejs REQUIRED)

set(GEN ${KORVENTA_GEN_DIR})
set(parts ${CMAKE_BINARY_DIR}/parts)
get_filename_component(chip_dir ${KORVENTA_CHIP_SOURCE} DIRECTORY)
# The chip's header where the sources include it from, <adplug/nukedopl.h>.
configure_file(${chip_dir}/nukedopl.h ${CMAKE_BINARY_DIR}/chip/adplug/nukedopl.h COPYONLY)

add_compile_options(-O2 -fexceptions)
add_link_options(-O2 -fexceptions)

include(platform/sources.cmake)

add_library(vpc_music STATIC ${vpc_music_sources} ${KORVENTA_CHIP_SOURCE})
target_include_directories(vpc_music PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/chip)

add_library(vpc_core STATIC ${vpc_core_sources})
target_include_directories(vpc_core PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${GEN})
target_link_libraries(vpc_core PUBLIC vpc_music)

add_library(vpc_web STATIC web/web_host.cpp web/page_keys.cpp platform/host/picture/rasterizer.cpp
  platform/host/picture/sharp_scaler.cpp
  platform/host/picture/frame_watch.cpp)
target_link_libraries(vpc_web PUBLIC vpc_core)

set(web_link_options
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sEXIT_RUNTIME=0
  -sDISABLE_EXCEPTION_CATCHING=0)

# web_program(NAME SOURCES...): parts/NAME.js and parts/NAME.wasm.
function(web_program name)
  add_library(${name}_core STATIC ${ARGN})
  target_include_directories(${name}_core PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${GEN})
  target_link_libraries(${name}_core PUBLIC vpc_core)
  add_executable(${name} ${name}/main.cpp)
  target_include_directories(${name} PRIVATE ${GEN})
  target_link_libraries(${name} PRIVATE ${name}_core vpc_web)
  target_link_options(${name} PRIVATE ${web_link_options})
  set_target_properties(${name} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${parts})
endfunction()

web_program(pageview pageview/flow.cpp pageview/keytable.cpp pageview/meters.cpp pageview/music.cpp
  pageview/resources.cpp pageview/screen.cpp)
web_program(burstad burstad/flow.cpp burstad/particles.cpp burstad/banner.cpp burstad/palette.cpp)

# The three pages, each one file. The index shows pictures of the native programs.
set(pages ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/pageview.html ${CMAKE_BINARY_DIR}/burstad.html)
add_custom_command(OUTPUT ${pages}
  COMMAND ${KORVENTA_NODE} ${CMAKE_SOURCE_DIR}/web/make-pages.mjs --title "${KORVENTA_TITLE}"
    --source ${CMAKE_SOURCE_DIR}/web --parts ${parts} --native ${KORVENTA_NATIVE_DIR} --out ${CMAKE_BINARY_DIR}
  DEPENDS pageview burstad web/make-pages.mjs web/program.html web/index.html web/korventa.js
    web/korventa.css ${KORVENTA_NATIVE_DIR}/pageview ${KORVENTA_NATIVE_DIR}/burstad
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  VERBATIM)
add_custom_target(pages ALL DEPENDS ${pages})

# The list of the files to serve: scripts/serve-web.mjs serves these and nothing else of the
# build folder.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/web-files.txt CONTENT "index.html\npageview.html\nburstad.html\n")
