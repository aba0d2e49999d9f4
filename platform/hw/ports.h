// The machine's I/O map: every port the Pc decodes, and the values the BIOS and programs write
// to or test at them. The devices behind the ports describe their registers in full (hw/pic.h,
// hw/keyboard_controller.h, hw/vga.h, hw/opl2.h). Any other port reads FFh and ignores writes.
#pragma once

#include <cstdint>

namespace vpc {

// 8259A interrupt controller.
inline constexpr std::uint16_t kPicCommandPort = 0x20;  // write: OCW2; read: IRR
inline constexpr std::uint16_t kPicMaskPort = 0x21;     // interrupt mask register
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;   // OCW2: non-specific end of interrupt

// 8042 keyboard controller.
inline constexpr std::uint16_t kKeyboardDataPort = 0x60;     // read: the next scan code byte
inline constexpr std::uint16_t kKeyboardControlPort = 0x61;  // system control port B
inline constexpr std::uint8_t kKeyboardAcknowledge = 0x80;   // port 61h bit 7, pulsed high

// VGA DAC.
inline constexpr std::uint16_t kDacReadIndexPort = 0x3C7;   // write: read index; read: DAC state
inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;  // write index, read back as it stands
inline constexpr std::uint16_t kDacDataPort = 0x3C9;        // red, green, blue in turn
// VGA input status register 1.
inline constexpr std::uint16_t kInputStatusPort = 0x3DA;
inline constexpr std::uint8_t kVerticalRetrace = 0x08;  // bit 3: vertical retrace in progress
inline constexpr std::uint8_t kDisplayDisabled = 0x01;  // bit 0: no picture being drawn

// The sound card's OPL2.
inline constexpr std::uint16_t kOplAddressPort = 0x388;  // write: register number; read: status
inline constexpr std::uint16_t kOplDataPort = 0x389;     // write: the selected register's value

}  // namespace vpc
