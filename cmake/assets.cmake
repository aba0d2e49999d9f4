# The assets of both programs, from readable sources under assets/ to generated headers in ${GEN}.
#
# Each converter (tools/<name>/) turns one source into a binary in ${GEN}; `embed` turns binaries
# into headers. A broken source stops the build with FILE:LINE: reason.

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

set(ASSETS ${CMAKE_SOURCE_DIR}/assets)

# Typeface: all 256 glyphs of code page 437 (the virtual PC's standard set), and the viewer's set,
# the same glyphs with the meter bars at 128..143.
add_custom_command(OUTPUT ${GEN}/typeface.bin ${GEN}/viewer_font.bin
  COMMAND fontc ${ASSETS}/typeface.txt ${GEN}/typeface.bin
  COMMAND fontc --meter-bars ${ASSETS}/typeface.txt ${GEN}/viewer_font.bin
  DEPENDS fontc ${ASSETS}/typeface.txt VERBATIM)
embed_header(rom_font.h kRomFont Typeface=${GEN}/typeface.bin)

add_custom_command(OUTPUT ${GEN}/page.bin
  COMMAND pagec ${ASSETS}/page.txt ${GEN}/page.bin
  DEPENDS pagec ${ASSETS}/page.txt VERBATIM)

add_custom_command(OUTPUT ${GEN}/tune.hsc
  COMMAND tunec ${ASSETS}/tune.txt ${GEN}/tune.hsc
  DEPENDS tunec ${ASSETS}/tune.txt VERBATIM)

# The viewer's resource block: page, module and character set back to back.
embed_header(resource_block.h kResourceBlock
  Page=${GEN}/page.bin Module=${GEN}/tune.hsc Font=${GEN}/viewer_font.bin)

add_custom_command(OUTPUT ${GEN}/banner.bin
  COMMAND bannerc ${ASSETS}/banner.txt ${GEN}/banner.bin
  DEPENDS bannerc ${ASSETS}/banner.txt VERBATIM)
embed_header(banner_rows.h kBannerRows Rows=${GEN}/banner.bin)

add_custom_target(assets DEPENDS ${GEN}/rom_font.h ${GEN}/resource_block.h ${GEN}/banner_rows.h)
