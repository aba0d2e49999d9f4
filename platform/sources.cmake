# The sources of the machine's layers, for the native build (platform/CMakeLists.txt) and the
# browser build (cmake/web.cmake) alike; the layers are described in platform/CMakeLists.txt.
set(vpc_music_sources hw/opl2.cpp music/hsc_player.cpp)
set(vpc_core_sources
  pc.cpp scheduler.cpp runtime.cpp
  hw/pic.cpp hw/keyboard_controller.cpp hw/vga.cpp hw/sound_card.cpp
  bios/int08_timer.cpp bios/int09_keyboard.cpp bios/int10_video.cpp bios/int10_dac.cpp bios/rom_fonts.cpp
  bios/int15_wait.cpp bios/int16_keyboard.cpp
  dos/int21_vectors.cpp dos/int21_time.cpp
  music/module_player.cpp)
list(TRANSFORM vpc_music_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM vpc_core_sources PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
