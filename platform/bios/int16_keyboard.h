// BIOS interrupt 16h: the keyboard service, the key buffer as programs read it
// (int16_keyboard.cpp).
#pragma once

#include <cstdint>
#include <optional>

namespace vpc {

class Pc;

// AH = 01h: the next key word without removing it (zero flag clear), or nothing.
std::optional<std::uint16_t> KeyAvailable(Pc& pc);
// AH = 00h: waits for a key and removes it. Grey keys report character 0 (not E0h).
std::uint16_t ReadKey(Pc& pc);

}  // namespace vpc
