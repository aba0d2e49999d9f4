// Time on the virtual PC, as programs reach it. The declarations live beside their code:
//   scheduler.h           the scheduler and its clocks, the timer tick's and the VGA's timetables
//   bios/bios_data.h      the BIOS data area: the tick count, the midnight and break flags
//   bios/int08_timer.h    the BIOS timer tick, interrupt 08h (it calls interrupt 1Ch)
//   bios/int15_wait.h     the BIOS timed wait, interrupt 15h
//   dos/int21_time.h      the DOS time of day, interrupt 21h
//   dos/int21_vectors.h   the DOS services that get and set a vector (such as 1Ch), interrupt 21h
#pragma once

#include "platform/bios/bios_data.h"
#include "platform/bios/int08_timer.h"
#include "platform/bios/int15_wait.h"
#include "platform/dos/int21_time.h"
#include "platform/dos/int21_vectors.h"
#include "platform/scheduler.h"
