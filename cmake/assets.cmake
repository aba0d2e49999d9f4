# The assets of both programs, from readable sources under assets/ to generated headers in ${GEN}.
#
# Each converter (tools/<name>/) turns one source into a binary in ${GEN}; `embed` turns binaries
# into headers. A converter that is missing leaves its asset empty (zeros), so the rest still builds.

function(embed_header header name)
  set(args)
  set(deps)
  foreach(part ${ARGN})
    list(APPEND args ${part})
    string(REGEX REPLACE "^[^=]*=" "" file ${part})
    if(NOT file MATCHES "^zeros:")
      list(APPEND deps ${file})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${GEN}/${header}
    COMMAND embed ${GEN}/${header} ${name} ${args}
    DEPENDS embed ${deps}
    COMMENT "Embedding ${header}" VERBATIM)
endfunction()

# Typeface: all 256 glyphs of code page 437 (the virtual PC's standard set), and the viewer's set,
# the same glyphs with the meter bars at 128..143.
if(TARGET fontc)
  add_custom_command(OUTPUT ${GEN}/typeface.bin ${GEN}/viewer_font.bin
    COMMAND fontc ${CMAKE_SOURCE_DIR}/assets/typeface.txt ${GEN}/typeface.bin
    COMMAND fontc --meter-bars ${CMAKE_SOURCE_DIR}/assets/typeface.txt ${GEN}/viewer_font.bin
    DEPENDS fontc ${CMAKE_SOURCE_DIR}/assets/typeface.txt VERBATIM)
  set(TYPEFACE_PART Typeface=${GEN}/typeface.bin)
  set(VIEWER_FONT_PART Font=${GEN}/viewer_font.bin)
else()
  set(TYPEFACE_PART Typeface=zeros:4096)
  set(VIEWER_FONT_PART Font=zeros:4096)
endif()
embed_header(rom_font.h kRomFont ${TYPEFACE_PART})

if(TARGET pagec)
  add_custom_command(OUTPUT ${GEN}/page.bin
    COMMAND pagec ${CMAKE_SOURCE_DIR}/assets/page.txt ${GEN}/page.bin
    DEPENDS pagec ${CMAKE_SOURCE_DIR}/assets/page.txt VERBATIM)
  set(PAGE_PART Page=${GEN}/page.bin)
else()
  set(PAGE_PART Page=zeros:0)
endif()

if(TARGET tunec)
  add_custom_command(OUTPUT ${GEN}/tune.hsc
    COMMAND tunec ${CMAKE_SOURCE_DIR}/assets/tune.txt ${GEN}/tune.hsc
    DEPENDS tunec ${CMAKE_SOURCE_DIR}/assets/tune.txt VERBATIM)
  set(MODULE_PART Module=${GEN}/tune.hsc)
else()
  set(MODULE_PART Module=zeros:0)
endif()

# The viewer's resource block: page, module and character set back to back.
embed_header(resource_block.h kResourceBlock ${PAGE_PART} ${MODULE_PART} ${VIEWER_FONT_PART})

if(TARGET bannerc)
  add_custom_command(OUTPUT ${GEN}/banner.bin
    COMMAND bannerc ${CMAKE_SOURCE_DIR}/assets/banner.txt ${GEN}/banner.bin
    DEPENDS bannerc ${CMAKE_SOURCE_DIR}/assets/banner.txt VERBATIM)
  embed_header(banner_rows.h kBannerRows Rows=${GEN}/banner.bin)
else()
  embed_header(banner_rows.h kBannerRows Rows=zeros:0)
endif()

add_custom_target(assets DEPENDS ${GEN}/rom_font.h ${GEN}/resource_block.h ${GEN}/banner_rows.h)
