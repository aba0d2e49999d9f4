// BIOS interrupt 16h: the key buffer as programs read it.
#include "platform/bios/int16_keyboard.h"

#include "platform/pc.h"

namespace vpc {

std::optional<std::uint16_t> KeyAvailable(Pc& pc) {
  pc.Service();
  return pc.bios_keyboard().Peek();
}

std::uint16_t ReadKey(Pc& pc) {
  for (;;) {
    pc.Service();
    if (auto key = pc.bios_keyboard().Take()) return *key;
    pc.WaitForEvent();
  }
}

}  // namespace vpc
