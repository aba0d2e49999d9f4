// BIOS interrupt 15h, AH = 86h: wait a number of microseconds.
#include "platform/bios/int15_wait.h"

#include "platform/pc.h"
#include "platform/scheduler.h"

namespace vpc {

bool TimedWait(Pc& pc, std::uint32_t microseconds) {
  pc.Service();
  const Nanos until = pc.scheduler().now() + Nanos{microseconds} * 1000;
  while (pc.scheduler().now() < until) pc.WaitForEvent(until);
  return false;
}

}  // namespace vpc
