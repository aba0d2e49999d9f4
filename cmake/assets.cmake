# The assets of both programs, from their sources to generated headers in ${GEN}.
#
# Each converter (tools/<name>/) turns one source into a binary in ${GEN}; `embed` turns the ROM's
# typeface into a header, `advertc` the rest into each program's advert block. A broken source stops the build with FILE:LINE: reason (or FILE: reason).
#
# By default the sources are ours, under assets/. An advert of one's own takes any of them from
# elsewhere through these cache variables (`make advert` sets them in a build folder of its own):
#
#   KORVENTA_PAGE           the viewer's page: page source .txt, ANSI art .ans, binary text .bin or
#                           XBin .xb
#   KORVENTA_TUNE           the viewer's tune: an HSC-Tracker module .hsc, or a tune source .txt
#   KORVENTA_FONT           the viewer's 8x16 font: drawing .txt, raw .f16 / .fnt, PC Screen Font
#                           .psf / .psf.gz; when empty, an XBin page's own font if it has one
#   KORVENTA_BANNER_NAME    burstad's banner from a board's name and telephone number, drawn in
#   KORVENTA_BANNER_NUMBER  the block alphabet (both or neither)
#   KORVENTA_TITLE          the group's title (CMakeLists.txt), in the viewer's status line and in
#                           both programs' window titles; KORVENTA when empty
#
# Empty means ours. Relative paths are taken from the top of the source tree. Whatever is given,
# the programs still read no files when they run: everything is built in.

set(KORVENTA_PAGE "" CACHE FILEPATH "The viewer's page (.txt, .ans, .bin, .xb); empty: ours")
set(KORVENTA_TUNE "" CACHE FILEPATH "The viewer's tune (.hsc module or .txt tune source); empty: ours")
set(KORVENTA_FONT "" CACHE FILEPATH
  "The viewer's 8x16 font (.txt, .f16, .fnt, .psf, .psf.gz); empty: an XBin page's own, else ours")
set(KORVENTA_BANNER_NAME "" CACHE STRING "The board's name on burstad's banner; empty: our banner")
set(KORVENTA_BANNER_NUMBER "" CACHE STRING "The board's telephone number on burstad's banner (digits and dashes)")

function(embed_header header name)
  set(files)
  foreach(part ${ARGN})
    string(REGEX REPLACE "^[^=]*=" "" file ${part})
    list(APPEND files ${file})
  endforeach()
  add_custom_command(OUTPUT ${GEN}/${header}
    COMMAND embed ${GEN}/${header} ${name} ${ARGN}
    DEPENDS embed ${files}
    COMMENT "Embedding ${header}" VERBATIM)
endfunction()

# asset_source(VAR DEFAULT KIND EXTENSIONS...): the absolute path of the source the cache variable
# VAR names, or DEFAULT when it is empty; a missing file or an unknown extension stops here.
# Sets VAR_FILE and VAR_EXT (the extension, lower case, ".psf.gz" as one).
function(asset_source var default kind)
  set(path "${${var}}")
  if(path STREQUAL "")
    set(path "${default}")
  elseif(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_SOURCE_DIR}/${path}")
  endif()
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${var}: ${path}: no such file")
  endif()
  string(TOLOWER "${path}" lower)
  set(found "")
  foreach(ext ${ARGN})
    string(LENGTH "${ext}" n)
    string(LENGTH "${lower}" total)
    if(total GREATER n)
      math(EXPR at "${total} - ${n}")
      string(SUBSTRING "${lower}" ${at} ${n} tail)
      if(tail STREQUAL ext AND found STREQUAL "")
        set(found "${ext}")
      endif()
    endif()
  endforeach()
  if(found STREQUAL "")
    string(REPLACE ";" ", " known "${ARGN}")
    message(FATAL_ERROR "${var}: ${path}: not a ${kind} this build knows (${known})")
  endif()
  set(${var}_FILE "${path}" PARENT_SCOPE)
  set(${var}_EXT "${found}" PARENT_SCOPE)
endfunction()

set(ASSETS ${CMAKE_SOURCE_DIR}/assets)
asset_source(KORVENTA_PAGE ${ASSETS}/page.txt "page" .txt .ans .bin .xb)
asset_source(KORVENTA_TUNE ${ASSETS}/tune.txt "tune" .hsc .txt)
if(NOT KORVENTA_FONT STREQUAL "")
  asset_source(KORVENTA_FONT "" "font" .psf.gz .txt .f16 .fnt .psf)
endif()
if(NOT KORVENTA_BANNER_NAME STREQUAL "" OR NOT KORVENTA_BANNER_NUMBER STREQUAL "")
  if(KORVENTA_BANNER_NAME STREQUAL "" OR KORVENTA_BANNER_NUMBER STREQUAL "")
    message(FATAL_ERROR "KORVENTA_BANNER_NAME and KORVENTA_BANNER_NUMBER go together: "
                        "the banner shows the board's name above its number")
  endif()
endif()

# Typeface: all 256 glyphs of code page 437, the virtual PC's standard set, always ours.
add_custom_command(OUTPUT ${GEN}/typeface.bin
  COMMAND fontc ${ASSETS}/typeface.txt ${GEN}/typeface.bin
  DEPENDS fontc ${ASSETS}/typeface.txt VERBATIM)
embed_header(rom_font.h kRomFont Typeface=${GEN}/typeface.bin)

# The viewer's set: the given font, an XBin page's own, or ours, with the meter bars at 128..143.
if(NOT KORVENTA_FONT STREQUAL "")
  set(font_command fontc --meter-bars --fallback=${ASSETS}/typeface.txt ${KORVENTA_FONT_FILE} ${GEN}/viewer_font.bin)
  set(font_source ${KORVENTA_FONT_FILE} ${ASSETS}/typeface.txt)
elseif(KORVENTA_PAGE_EXT STREQUAL ".xb")
  set(font_command fontc --meter-bars --fallback=${ASSETS}/typeface.txt ${KORVENTA_PAGE_FILE} ${GEN}/viewer_font.bin)
  set(font_source ${KORVENTA_PAGE_FILE} ${ASSETS}/typeface.txt)
else()
  set(font_command fontc --meter-bars ${ASSETS}/typeface.txt ${GEN}/viewer_font.bin)
  set(font_source ${ASSETS}/typeface.txt)
endif()
add_custom_command(OUTPUT ${GEN}/viewer_font.bin
  COMMAND ${font_command}
  DEPENDS fontc ${font_source} VERBATIM)

# The page, and whether it was drawn for bright backgrounds (the viewer then turns blinking off).
add_custom_command(OUTPUT ${GEN}/page.bin ${GEN}/page_flags.bin
  COMMAND pagec ${KORVENTA_PAGE_FILE} ${GEN}/page.bin --flags=${GEN}/page_flags.bin
  DEPENDS pagec ${KORVENTA_PAGE_FILE} VERBATIM)

# The tune: a module is checked and taken as it is, a source compiled.
add_custom_command(OUTPUT ${GEN}/tune.hsc
  COMMAND tunec ${KORVENTA_TUNE_FILE} ${GEN}/tune.hsc
  DEPENDS tunec ${KORVENTA_TUNE_FILE} VERBATIM)


# The banner: ours, drawn, or made from a name and a number.
if(KORVENTA_BANNER_NAME STREQUAL "")
  add_custom_command(OUTPUT ${GEN}/banner.bin
    COMMAND bannerc ${ASSETS}/banner.txt ${GEN}/banner.bin
    DEPENDS bannerc ${ASSETS}/banner.txt VERBATIM)
else()
  add_custom_command(OUTPUT ${GEN}/banner.bin
    COMMAND bannerc --name=${KORVENTA_BANNER_NAME} --number=${KORVENTA_BANNER_NUMBER} ${GEN}/banner.bin
    DEPENDS bannerc VERBATIM)
endif()

# The title: the text as given (written only when it changes, so an unchanged title builds
# nothing), checked and turned into code page 437 for the status line; the window takes the text.
file(WRITE ${GEN}/title.txt.new "${KORVENTA_TITLE}")
configure_file(${GEN}/title.txt.new ${GEN}/title.txt COPYONLY)
add_custom_command(OUTPUT ${GEN}/title.bin
  COMMAND titlec ${GEN}/title.txt ${GEN}/title.bin
  DEPENDS titlec ${GEN}/title.txt VERBATIM)

# Each program's advert block (platform/advert_block.h): the viewer's page, module and character
# set back to back, the page's flags and the title; burstad's banner and the title. The programs
# compile in the .inc; the .bin is the same block for the browser's pages (web/make-pages.mjs),
# whose programs are built with the empty blocks and take their advert's block in their place.
add_custom_command(OUTPUT ${GEN}/pageview_block.bin ${GEN}/pageview_block.inc
  COMMAND advertc --program=pageview ${GEN}/pageview_block.bin --include=${GEN}/pageview_block.inc
    page=${GEN}/page.bin tune=${GEN}/tune.hsc font=${GEN}/viewer_font.bin flags=${GEN}/page_flags.bin
    status=${GEN}/title.bin window=${GEN}/title.txt
  DEPENDS advertc ${GEN}/page.bin ${GEN}/tune.hsc ${GEN}/viewer_font.bin ${GEN}/page_flags.bin
    ${GEN}/title.bin ${GEN}/title.txt VERBATIM)
add_custom_command(OUTPUT ${GEN}/burstad_block.bin ${GEN}/burstad_block.inc
  COMMAND advertc --program=burstad ${GEN}/burstad_block.bin --include=${GEN}/burstad_block.inc
    banner=${GEN}/banner.bin window=${GEN}/title.txt
  DEPENDS advertc ${GEN}/banner.bin ${GEN}/title.txt VERBATIM)
foreach(program pageview burstad)
  add_custom_command(OUTPUT ${GEN}/${program}_block_empty.inc
    COMMAND advertc --program=${program} --empty ${GEN}/${program}_block_empty.bin
      --include=${GEN}/${program}_block_empty.inc
    DEPENDS advertc VERBATIM)
endforeach()

add_custom_target(assets DEPENDS ${GEN}/rom_font.h ${GEN}/pageview_block.inc ${GEN}/burstad_block.inc
                                 ${GEN}/pageview_block_empty.inc ${GEN}/burstad_block_empty.inc)
