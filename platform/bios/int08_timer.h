// BIOS interrupt 08h, the timer tick (int08_timer.cpp).
#pragma once

namespace vpc {

class Pc;

// The timer tick's handler from power-on: counts the tick in the BIOS data area (bios_data.h;
// back to 0 and the midnight flag set after a day), calls interrupt 1Ch, ends the interrupt.
void TimerInterruptHandler(Pc& pc, void* context);

}  // namespace vpc
