#include "platform/host/session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/host/key_table.h"
#include "platform/hw/text_mode.h"

namespace vpc::host {

Nanos KeyTime(const MachineView& machine, std::uint64_t frame) { return std::max(machine.now(), RetraceEnd(frame)); }

// --- KeyRelay --------------------------------------------------------------------------------

void KeyRelay::Frame(const std::vector<InputKey>& keys, Nanos now, MachineView& machine) {
  for (const KeyCode key : late_releases_) Up(key, now, machine);
  late_releases_.clear();
  pressed_now_.clear();
  for (const InputKey& input : keys) {
    switch (input.kind) {
      case InputKey::Kind::kDown:
        Down(input.key, now, machine);
        break;
      case InputKey::Kind::kUp:
        if (std::find(pressed_now_.begin(), pressed_now_.end(), input.key) != pressed_now_.end()) {
          late_releases_.push_back(input.key);
        } else {
          Up(input.key, now, machine);
        }
        break;
      case InputKey::Kind::kPressed:
        Hold(input.key, now, machine);
        break;
      case InputKey::Kind::kAllUp:
        AllUp(now, machine);
        break;
    }
  }
  Expire(now, machine);
}

void KeyRelay::Down(KeyCode key, Nanos now, MachineView& machine) {
  machine.KeyDown(key, now);
  if (std::find(down_.begin(), down_.end(), key) == down_.end()) down_.push_back(key);
  pressed_now_.push_back(key);
}

void KeyRelay::Up(KeyCode key, Nanos now, MachineView& machine) {
  machine.KeyUp(key, now);
  down_.erase(std::remove(down_.begin(), down_.end(), key), down_.end());
}

void KeyRelay::Hold(KeyCode key, Nanos now, MachineView& machine) {
  const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
  if (it == held_.end()) {
    machine.KeyDown(key, now);
    held_.push_back({key, now + kFirstHold, now});
    return;
  }
  const Nanos hold = std::clamp((now - it->last_press) * 3 / 2, kRepeatHoldMin, kRepeatHoldMax);
  it->until = std::max(it->until, now + hold);
  it->last_press = now;
}

void KeyRelay::AllUp(Nanos now, MachineView& machine) {
  for (const KeyCode key : down_) machine.KeyUp(key, now);
  for (const Held& held : held_) machine.KeyUp(held.key, now);
  down_.clear();
  held_.clear();
  late_releases_.clear();
}

void KeyRelay::Expire(Nanos now, MachineView& machine) {
  // The keys first, then the modifiers they were pressed with.
  for (const bool modifiers : {false, true}) {
    for (auto it = held_.begin(); it != held_.end();) {
      if ((ModifierOf(it->key) != 0) == modifiers && it->until <= now) {
        machine.KeyUp(it->key, now);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// --- Session ---------------------------------------------------------------------------------

Session::Session(const HostOptions& options, std::string title, FrontEnd& front_end, Outputs& outputs)
    : options_(options), title_(std::move(title)), front_end_(front_end), outputs_(outputs) {}

bool Session::Start(MachineView& machine, std::string& error) {
  if (!front_end_.Open(error)) return false;
  // Notices about the sound go out before the front end takes the screen.
  if (options_.AudioOn()) {
    std::string why = "no sound: the virtual clock runs ahead of real time";
    if (front_end_.headless()) {
      why = "no audio device without a window or terminal; playing silently";
    } else if (machine.clock() == ClockKind::kReal && audio_.Open(machine, why)) {
      why.clear();
    }
    if (!why.empty()) std::fprintf(stderr, "%s: %s\n", title_.c_str(), why.c_str());
  }
  front_end_.Start();
  return true;
}

void Session::Present(MachineView& machine, std::uint64_t frame) {
  if (options_.max_frames && frame >= *options_.max_frames) throw ProgramEnd{kStoppedByFrameLimit};
  const Nanos now = machine.now();
  for (; next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame; ++next_key_) {
    const KeyEvent& event = options_.keys[next_key_];
    if (event.press) {
      machine.KeyDown(event.key, now);
    } else {
      machine.KeyUp(event.key, now);
    }
  }

  const Nanos key_time = KeyTime(machine, frame);
  input_.Clear();
  front_end_.Poll(key_time, input_);
  if (input_.closed) End(0);
  if (input_.interrupted) End(kInterruptedCode);
  keys_.Frame(input_.keys, key_time, machine);
  if (input_.redraw) watch_.Invalidate();
  if (FrameShown(machine, frame)) {
    front_end_.Show(Picture{machine.video(), CharacterBlinkOn(frame), CursorBlinkOn(frame)});
  }

  outputs_.Present(machine.video(), frame, now);
}

bool Session::FrameShown(const MachineView& machine, std::uint64_t frame) {
  if (front_end_.headless()) return false;
  // Another frame is due already: this one would only delay it.
  if (machine.clock() == ClockKind::kReal && machine.HostElapsed() >= machine.NextPresentTime()) return false;
  return watch_.Changed(machine.video(), frame);
}

void Session::End(int code) {
  audio_.Silence();
  throw ProgramEnd{code};
}

void Session::Stop(MachineView& machine) {
  audio_.Close(machine.now());
  front_end_.Stop();
}

}  // namespace vpc::host
