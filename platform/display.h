// The display as programs reach it: the video BIOS (interrupt 10h) and direct access to the
// screen memories. The declarations live beside their code:
//   bios/int10_video.h   modes, the cursor, character sets, teletype output, the screen memories
//   bios/int10_dac.h     the DAC block load and the standard palettes
//   bios/rom_fonts.h     the ROM character sets, 8 x 16 and 8 x 8
//   hw/vga.h             the VGA itself: its memories, DAC and ports (3C8h, 3C9h, 3DAh)
#pragma once

#include "platform/bios/int10_dac.h"
#include "platform/bios/int10_video.h"
#include "platform/bios/rom_fonts.h"
#include "platform/hw/vga.h"
