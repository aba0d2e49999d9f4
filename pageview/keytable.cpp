/*
 * KeyboardInstall saves interrupt 9 and points it at KeyboardHandler with the unit as context;
 * KeyboardRemove, or the destructor when Remove never ran, writes the saved vector back, and
 * installed_on tells whether one is waiting.
 */
#include "pageview/keytable.h"

#include "platform/hw/ports.h"
#include "platform/pc.h"

namespace pageview {

namespace {

constexpr std::uint8_t kKeyNumberMask = 0x7F;
constexpr std::uint8_t kReleaseBit = 0x80;

}  // namespace

KeyboardUnit::~KeyboardUnit() {
  // Reached when the program is ended from deep inside: the vector must not outlive the table.
  if (installed_on != nullptr) installed_on->WriteVector(vpc::kKeyboardVector, saved_vector);
}

void KeyboardStartUp(KeyboardUnit& unit) { unit.KeyTable.fill(0); }

void KeyboardInstall(vpc::Pc& pc, KeyboardUnit& unit) {
  unit.KeyTable.fill(0);
  pc.DisableInterrupts();
  unit.saved_vector = pc.ReadVector(vpc::kKeyboardVector);
  pc.WriteVector(vpc::kKeyboardVector, {&KeyboardHandler, &unit});
  unit.installed_on = &pc;
  pc.EnableInterrupts();
}

void KeyboardRemove(vpc::Pc& pc, KeyboardUnit& unit) {
  if (unit.installed_on == nullptr) return;  // nothing saved to put back
  pc.DisableInterrupts();
  pc.WriteVector(vpc::kKeyboardVector, unit.saved_vector);
  unit.installed_on = nullptr;
  pc.EnableInterrupts();
}

void KeyboardHandler(vpc::Pc& pc, void* context) {
  auto& unit = *static_cast<KeyboardUnit*>(context);
  pc.EnableInterrupts();
  const std::uint8_t byte = pc.PortIn(vpc::kKeyboardDataPort);
  const std::uint8_t key = byte & kKeyNumberMask;
  // Key number 0 is skipped, since index key - 1 would fall outside the table; byte 48h sets entry
  // 47h to 1, C8h sets it back to 0.
  if (key != 0) unit.KeyTable[key - 1u] = (byte & kReleaseBit) == 0 ? 1 : 0;
  const std::uint8_t control = pc.PortIn(vpc::kKeyboardControlPort);
  // Pulses bit 7 of port 61h to acknowledge the byte, then restores the value as read.
  pc.PortOut(vpc::kKeyboardControlPort, control | vpc::kKeyboardAcknowledge);
  pc.PortOut(vpc::kKeyboardControlPort, control);
  pc.PortOut(vpc::kPicCommandPort, vpc::kEndOfInterrupt);
}

}  // namespace pageview
