# The browser build (Emscripten): both programs, unchanged, on the virtual PC's machine layers
# with the browser's host (web/) in place of the native one. What a visitor gets is four pages in
# the build folder, each one file with everything it needs inside it (web/make-pages.mjs):
# index.html, pageview.html, burstad.html and studio.html (the advert studio); web-files.txt lists
# them for scripts/serve-web.mjs. The parts they are made of (each program's .js and .wasm) are in
# parts/, with the asset converters of tools/ as one module for the studio and node
# (parts/converters.js and parts/converters.wasm).
#
# Needs, from scripts/build-web.sh:
#   KORVENTA_GEN_DIR       the generated assets of a native build (its converters run on the
#                          build machine): the empty advert blocks the programs are built with, and
#                          the blocks of its advert that the pages put in their place
#   KORVENTA_NATIVE_DIR    that native build, whose pageview and burstad make the index's pictures
#   KORVENTA_CHIP_SOURCE   nukedopl.c from Debian's source package of libadplug, the same chip
#                          core the native build links
#   KORVENTA_ZLIB_SOURCE   the source folder of Debian's source package of zlib, whose inflate the
#                          converters' fontc reads .psf.gz with
#   KORVENTA_TITLE         the group's title (CMakeLists.txt): the index's title and heading, and
#                          the start of each page's title (default KORVENTA)
enable_language(C)

if(NOT KORVENTA_GEN_DIR OR NOT EXISTS "${KORVENTA_GEN_DIR}/pageview_block_empty.inc")
  message(FATAL_ERROR "KORVENTA_GEN_DIR must name the gen/ folder of a native build with its assets built")
endif()
if(NOT KORVENTA_NATIVE_DIR OR NOT EXISTS "${KORVENTA_NATIVE_DIR}/pageview" OR NOT EXISTS "${KORVENTA_NATIVE_DIR}/burstad")
  message(FATAL_ERROR "KORVENTA_NATIVE_DIR must name a native build with pageview and burstad built")
endif()
if(NOT KORVENTA_CHIP_SOURCE OR NOT EXISTS "${KORVENTA_CHIP_SOURCE}")
  message(FATAL_ERROR "KORVENTA_CHIP_SOURCE must name nukedopl.c (scripts/chip-source.sh fetches it)")
endif()
if(NOT KORVENTA_ZLIB_SOURCE OR NOT EXISTS "${KORVENTA_ZLIB_SOURCE}/inflate.c")
  message(FATAL_ERROR "KORVENTA_ZLIB_SOURCE must name zlib's source folder (scripts/deb-source.sh zlib inflate.c fetches it)")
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

# web_program(NAME SOURCES...): parts/NAME.js and parts/NAME.wasm. Each is built with an empty
# advert block of its size; every page puts its advert's block in its place (web/advert-pages.js),
# so that one build of the programs serves every advert.
function(web_program name)
  add_library(${name}_core STATIC ${ARGN} platform/advert_block.cpp platform/advert_block_data.cpp)
  target_include_directories(${name}_core PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${GEN})
  target_compile_definitions(${name}_core PRIVATE KORVENTA_ADVERT_BLOCK="${name}_block_empty.inc")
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

# The asset converters (tools/): one module that runs pagec, tunec, fontc, bannerc, titlec and
# advertc as their commands, in a page or in node, started from bytes and kept for any number of
# runs (web/converters.cpp, with its API web/converters.js appended to Emscripten's script).
# fontc reads .psf.gz through zlib's inflate, compiled from Debian's source, never Emscripten's
# port.
set(zlib ${KORVENTA_ZLIB_SOURCE})
add_library(inflate STATIC ${zlib}/inflate.c ${zlib}/inftrees.c ${zlib}/inffast.c ${zlib}/crc32.c
  ${zlib}/adler32.c ${zlib}/zutil.c)
target_include_directories(inflate BEFORE PUBLIC ${zlib})

add_executable(converters web/converters.cpp platform/cp437.cpp tools/common/convert.cpp
  tools/common/art.cpp tools/pagec/pagec.cpp tools/pagec/command.cpp tools/tunec/tunec.cpp
  tools/tunec/command.cpp tools/fontc/fontc.cpp tools/fontc/font_file.cpp tools/fontc/command.cpp
  tools/bannerc/bannerc.cpp tools/bannerc/command.cpp tools/titlec/titlec.cpp tools/titlec/command.cpp
  tools/advertc/command.cpp platform/advert_block.cpp)
target_include_directories(converters PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(converters PRIVATE inflate)
target_link_options(converters PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=KorventaConverters -sENVIRONMENT=web,node -sINVOKE_RUN=0
  -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=0 -sALLOW_MEMORY_GROWTH=1 -sDISABLE_EXCEPTION_CATCHING=0
  -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0 --no-entry
  "-sEXPORTED_FUNCTIONS=['_korventa_convert','_malloc','_free']" "-sEXPORTED_RUNTIME_METHODS=['FS']"
  --extern-post-js ${CMAKE_SOURCE_DIR}/web/converters.js)
set_target_properties(converters PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${parts}
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/converters.js)

# Our own assets, converted by the native build's converters, for the studio: what it uses where
# a group gives nothing, whatever the native build's own advert is.
set(ours ${CMAKE_BINARY_DIR}/ours)
set(assets ${CMAKE_SOURCE_DIR}/assets)
set(tools ${KORVENTA_NATIVE_DIR}/tools)
file(MAKE_DIRECTORY ${ours})
configure_file(${assets}/typeface.txt ${ours}/typeface.txt COPYONLY)
add_custom_command(OUTPUT ${ours}/page.bin ${ours}/page_flags.bin ${ours}/tune.hsc ${ours}/viewer_font.bin
    ${ours}/banner.bin
  COMMAND ${tools}/pagec ${assets}/page.txt ${ours}/page.bin --flags=${ours}/page_flags.bin
  COMMAND ${tools}/tunec ${assets}/tune.txt ${ours}/tune.hsc
  COMMAND ${tools}/fontc --meter-bars ${assets}/typeface.txt ${ours}/viewer_font.bin
  COMMAND ${tools}/bannerc ${assets}/banner.txt ${ours}/banner.bin
  DEPENDS ${assets}/page.txt ${assets}/tune.txt ${assets}/typeface.txt ${assets}/banner.txt
    ${tools}/pagec ${tools}/tunec ${tools}/fontc ${tools}/bannerc
  VERBATIM)

# The pages, each one file. The index shows pictures of the native programs.
set(pages ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/pageview.html ${CMAKE_BINARY_DIR}/burstad.html
  ${CMAKE_BINARY_DIR}/studio.html)
add_custom_command(OUTPUT ${pages}
  COMMAND ${KORVENTA_NODE} ${CMAKE_SOURCE_DIR}/web/make-pages.mjs --title "${KORVENTA_TITLE}"
    --source ${CMAKE_SOURCE_DIR}/web --parts ${parts} --native ${KORVENTA_NATIVE_DIR} --blocks ${GEN}
    --ours ${ours} --out ${CMAKE_BINARY_DIR}
  DEPENDS pageview burstad converters web/make-pages.mjs web/advert-pages.js web/program.html
    web/index.html web/studio.html web/studio.js web/korventa.js ${GEN}/pageview_block.bin
    ${GEN}/burstad_block.bin ${ours}/page.bin ${ours}/typeface.txt
    web/korventa.css ${KORVENTA_NATIVE_DIR}/pageview ${KORVENTA_NATIVE_DIR}/burstad
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  VERBATIM)
add_custom_target(pages ALL DEPENDS ${pages})

# The list of the files to serve: scripts/serve-web.mjs serves these and nothing else of the
# build folder.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/web-files.txt CONTENT "index.html\npageview.html\nburstad.html\nstudio.html\n")
