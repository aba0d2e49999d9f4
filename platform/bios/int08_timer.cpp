// BIOS interrupt 08h: the timer tick.
#include "platform/bios/int08_timer.h"

#include "platform/bios/bios_data.h"
#include "platform/hw/ports.h"
#include "platform/interrupts.h"
#include "platform/pc.h"
#include "platform/scheduler.h"

namespace vpc {

void TimerInterruptHandler(Pc& pc, void*) {
  BiosData& bios = pc.bios_data();
  // After kTicksPerDay ticks the count returns to 0, and the midnight flag and the day count are
  // set.
  if (++bios.tick_count >= kTicksPerDay) {
    bios.tick_count = 0;
    bios.midnight = 1;
    ++bios.days;
  }
  // Interrupt 1Ch runs before the end-of-interrupt goes to the PIC.
  pc.Interrupt(kUserTickVector);
  pc.PortOut(kPicCommandPort, kEndOfInterrupt);
}

}  // namespace vpc
