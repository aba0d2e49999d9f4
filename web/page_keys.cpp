#include "web/page_keys.h"

#include <algorithm>

namespace vpc::web {

namespace {

// Retrace ends a program that waits for the retrace sees, on the real clock, between the landing
// of a press and of its release (page_keys.h).
constexpr std::uint64_t kRetraceEndsHeld = 4;

}  // namespace

bool PageKeys::MayRelease(const MachineView& machine, const Pressed& pressed, std::uint64_t frame) {
  if (frame <= pressed.frame) return false;
  const std::uint64_t seen = machine.RetraceEndsSeen();
  if (machine.clock() == ClockKind::kVirtual || seen == 0) return true;
  return seen >= pressed.retrace_ends + kRetraceEndsHeld;
}

void PageKeys::Present(MachineView& machine, std::uint64_t frame, const std::function<void(KeyCode, bool)>& given) {
  while (!queue_.empty()) {
    const Event event = queue_.front();
    const auto pressed =
        std::find_if(pressed_.begin(), pressed_.end(), [&](const Pressed& p) { return p.key == event.key; });
    if (event.down) {
      machine.KeyDown(event.key, KeyTime(machine, frame));
      const Pressed now{event.key, frame, machine.RetraceEndsSeen()};
      if (pressed == pressed_.end()) {
        pressed_.push_back(now);
      } else {
        *pressed = now;
      }
    } else {
      if (pressed != pressed_.end()) {
        if (!MayRelease(machine, *pressed, frame)) return;  // this release, and every key after it, waits
        pressed_.erase(pressed);
      }
      machine.KeyUp(event.key, KeyTime(machine, frame));
    }
    queue_.pop_front();
    given(event.key, event.down);
  }
}

}  // namespace vpc::web
