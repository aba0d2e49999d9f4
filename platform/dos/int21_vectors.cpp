// DOS interrupt 21h, AH = 35h and 25h: get and set an interrupt vector.
#include "platform/dos/int21_vectors.h"

#include "platform/pc.h"

namespace vpc {

Vector GetVector(Pc& pc, std::uint8_t number) {
  pc.Service();
  return pc.ReadVector(number);
}

// The two words of the vector change with interrupts held off, so no interrupt can come through
// a half-written vector.
void SetVector(Pc& pc, std::uint8_t number, Vector vector) {
  pc.Service();
  const bool enabled = pc.InterruptsEnabled();
  pc.DisableInterrupts();
  pc.WriteVector(number, vector);
  if (enabled) pc.EnableInterrupts();
}

}  // namespace vpc
