# The browser build (Emscripten): both programs, unchanged, on the virtual PC's machine layers
# with the browser's host (web/) in place of the native one, as static files in the
# build folder: index.html, pageview.html, burstad.html, their .js and .wasm, and the page script,
# and web-files.txt, the list of them that scripts/serve-web.mjs serves.
#
# Needs, from scripts/build-web.sh:
#   KORVENTA_GEN_DIR       the generated asset headers of a native build (its converters run on the
#                          build machine, not in the browser)
#   KORVENTA_CHIP_SOURCE   nukedopl.c from Debian's source package of libadplug, the same chip
#                          core the native build links
enable_language(C)

if(NOT KORVENTA_GEN_DIR OR NOT EXISTS "${KORVENTA_GEN_DIR}/resource_block.h")
  message(FATAL_ERROR "KORVENTA_GEN_DIR must name the gen/ folder of a native build with its assets built")
endif()
if(NOT KORVENTA_CHIP_SOURCE OR NOT EXISTS "${KORVENTA_CHIP_SOURCE}")
  message(FATAL_ERROR "KORVENTA_CHIP_SOURCE must name nukedopl.c (scripts/chip-source.sh fetches it)")
endif()

set(GEN ${KORVENTA_GEN_DIR})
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
  platform/host/picture/frame_watch.cpp)
target_link_libraries(vpc_web PUBLIC vpc_core)

set(web_link_options
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sEXIT_RUNTIME=0
  -sDISABLE_EXCEPTION_CATCHING=0)

# program(NAME TITLE KEYS SOURCES...): NAME.js/.wasm and NAME.html.
function(web_program name title keys)
  add_library(${name}_core STATIC ${ARGN})
  target_include_directories(${name}_core PUBLIC ${CMAKE_SOURCE_DIR} PRIVATE ${GEN})
  target_link_libraries(${name}_core PUBLIC vpc_core)
  add_executable(${name} ${name}/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core vpc_web)
  target_link_options(${name} PRIVATE ${web_link_options})
  set_target_properties(${name} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  set(PROGRAM ${name})
  set(TITLE ${title})
  set(KEYS ${keys})
  configure_file(${CMAKE_SOURCE_DIR}/web/program.html ${CMAKE_BINARY_DIR}/${name}.html @ONLY)
  set(web_files ${web_files} ${name}.html ${name}.js ${name}.wasm PARENT_SCOPE)
endfunction()

# The files a visitor's browser loads; web_program adds each program's own.
set(web_files index.html korventa.js korventa.css chip-worklet.js chip.wasm)

web_program(pageview "KORVENTA information page" "Up / Down scroll, PgUp / PgDn glide, Esc leaves"
  pageview/flow.cpp pageview/keytable.cpp pageview/meters.cpp pageview/music.cpp pageview/resources.cpp
  pageview/screen.cpp)
web_program(burstad "KORVENTA burst advert" "any key ends it"
  burstad/flow.cpp burstad/particles.cpp burstad/banner.cpp burstad/palette.cpp)

# The chip for the audio worklet: a module of its own, with no JavaScript around it.
add_executable(chip web/chip.cpp platform/hw/opl2.cpp ${KORVENTA_CHIP_SOURCE})
target_include_directories(chip PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/chip)
target_compile_options(chip PRIVATE -fno-exceptions)
target_link_options(chip PRIVATE -fno-exceptions -sSTANDALONE_WASM --no-entry -sINITIAL_MEMORY=1048576
  -sTOTAL_STACK=65536 "-sEXPORTED_FUNCTIONS=['_chip_create','_chip_write','_chip_render']")
set_target_properties(chip PROPERTIES SUFFIX ".wasm" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

configure_file(${CMAKE_SOURCE_DIR}/web/chip-worklet.js ${CMAKE_BINARY_DIR}/chip-worklet.js COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_BINARY_DIR}/index.html COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/web/korventa.js ${CMAKE_BINARY_DIR}/korventa.js COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/web/korventa.css ${CMAKE_BINARY_DIR}/korventa.css COPYONLY)

# The list of the files to serve: scripts/serve-web.mjs serves these and nothing else of the
# build folder.
list(JOIN web_files "\n" web_files_text)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/web-files.txt CONTENT "${web_files_text}\n")
