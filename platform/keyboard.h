// The keyboard as programs reach it. The declarations live beside their code:
//   hw/keyboard_controller.h   the keyboard and its controller (ports 60h and 61h)
//   bios/int09_keyboard.h      the BIOS keyboard interrupt (09h) with its key buffer
//   bios/int16_keyboard.h      the BIOS keyboard service (16h)
#pragma once

#include "platform/bios/int09_keyboard.h"
#include "platform/bios/int16_keyboard.h"
#include "platform/hw/keyboard_controller.h"
