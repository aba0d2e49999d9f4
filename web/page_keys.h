// The keys of a web page on their way to the machine.
//
// The page queues the visitor's presses and releases as the browser reports them; the host hands
// them to the machine at each presented frame, in the order they came. A program that looks at
// its keys once a frame must see every tap, however short, on either clock and however late the
// browser runs the machine. A press lands at once; its release waits, and the keys queued after
// it wait with it:
//
//   - On the virtual clock the program runs through every frame, so the release lands in the
//     frame after its press: a tap is seen once, frame for frame as a headless run's keys.
//   - On the real clock the browser may wake the machine late, and the machine then catches up:
//     frames pass, and key bytes arrive, without the program getting to look in between. The
//     frames presented say nothing of the program's looks then; the retrace ends it has seen do
//     (MachineView::RetraceEndsSeen). A press's two bytes have reached the program by the third
//     end it sees after the press lands (the bytes come a millisecond apart, the third end a
//     frame after the first), and its look after that end is over by the fourth: the release
//     waits for the fourth. A program that never waits for the retrace gets its releases in the
//     frame after the press.
//
// Nothing here depends on the browser: the host of the web page feeds it, and tests drive it
// with a machine of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/hw/keyboard_controller.h"
#include "platform/machine_view.h"
#include "platform/scheduler.h"

namespace vpc::web {

class PageKeys {
 public:
  // A key from the page: pressed (`down`) or let go.
  void Queue(KeyCode key, bool down) { queue_.push_back({key, down}); }

  // At the start of the retrace of `frame`: hands the machine every queued key it may have now,
  // in order, and tells `given` of each (the key, down or up).
  void Present(MachineView& machine, std::uint64_t frame, const std::function<void(KeyCode, bool)>& given);

  // Keys queued and not yet handed to the machine.
  std::size_t waiting() const { return queue_.size(); }

 private:
  struct Event {
    KeyCode key;
    bool down;
  };
  struct Pressed {
    KeyCode key;
    std::uint64_t frame;         // the frame the press landed in
    std::uint64_t retrace_ends;  // the retrace ends the program had seen then
  };

  static bool MayRelease(const MachineView& machine, const Pressed& pressed, std::uint64_t frame);

  std::deque<Event> queue_;
  std::vector<Pressed> pressed_;
};

}  // namespace vpc::web
