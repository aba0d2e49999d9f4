#include "platform/host/session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/host/key_table.h"
#include "platform/host/stop_signals.h"
#include "platform/hw/text_mode.h"

namespace vpc::host {

Nanos KeyTime(const MachineView& machine, std::uint64_t frame) { return std::max(machine.now(), RetraceEnd(frame)); }

// --- KeyRelay --------------------------------------------------------------------------------

void KeyRelay::Frame(const std::vector<InputKey>& keys, Nanos now, MachineView& machine) {
  for (const KeyCode key : late_releases_) Up(key, now, machine);
  late_releases_.clear();
  Expire(now, machine);
  pressed_now_.clear();
  modifiers_now_ = 0;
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
        Pressed(input.key, now, machine);
        break;
      case InputKey::Kind::kAllUp:
        AllUp(now, machine);
        break;
    }
  }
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

void KeyRelay::Pressed(KeyCode key, Nanos now, MachineView& machine) {
  const std::uint8_t modifier = ModifierOf(key);
  if (modifier != 0) {
    modifiers_now_ |= modifier;
  } else {
    EndHolds(key, now, machine);
    modifiers_now_ = 0;
  }
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.key == key; });
  if (it == held_.end()) {
    held_.push_back({key, now, now, false});
    it = held_.end() - 1;
  } else if (now - it->last_press <= kRepeatGap) {
    // A repeat: down until a little after the next one is due.
    const Nanos hold = std::clamp((now - it->last_press) * 3 / 2, kRepeatHoldMin, kRepeatHoldMax);
    if (!it->down) machine.KeyDown(key, now);
    it->until = it->down ? std::max(it->until, now + hold) : now + hold;
    it->down = true;
    it->last_press = now;
    return;
  }
  // A tap: down for this frame's input, up with the next.
  if (!it->down) machine.KeyDown(key, now);
  it->down = true;
  it->until = now + 1;
  it->last_press = now;
}

void KeyRelay::EndHolds(KeyCode except, Nanos now, MachineView& machine) {
  // The other keys first, then the modifiers that do not come with this key.
  for (const bool modifiers : {false, true}) {
    for (auto it = held_.begin(); it != held_.end();) {
      const std::uint8_t modifier = ModifierOf(it->key);
      const bool ends = modifiers ? modifier != 0 && (modifier & modifiers_now_) == 0
                                  : modifier == 0 && !(it->key == except);
      if (ends) {
        // A key typed in this same frame's input is still seen down in this frame.
        if (it->down && it->last_press == now) {
          late_releases_.push_back(it->key);
        } else if (it->down) {
          machine.KeyUp(it->key, now);
        }
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void KeyRelay::AllUp(Nanos now, MachineView& machine) {
  for (const KeyCode key : down_) machine.KeyUp(key, now);
  for (const Held& held : held_) {
    if (held.down) machine.KeyUp(held.key, now);
  }
  down_.clear();
  held_.clear();
  late_releases_.clear();
}

void KeyRelay::Expire(Nanos now, MachineView& machine) {
  // The keys first, then the modifiers they were pressed with.
  for (const bool modifiers : {false, true}) {
    for (Held& held : held_) {
      if ((ModifierOf(held.key) != 0) == modifiers && held.down && held.until <= now) {
        machine.KeyUp(held.key, now);
        held.down = false;
      }
    }
  }
  // A key up again is kept only as long as a press of it could still be a repeat.
  std::erase_if(held_, [&](const Held& h) { return !h.down && now - h.last_press > kRepeatGap; });
}

// --- Session ---------------------------------------------------------------------------------

Session::Session(const HostOptions& options, std::string title, FrontEnd& front_end, Outputs& outputs)
    : options_(options), title_(std::move(title)), front_end_(front_end), outputs_(outputs) {}

bool Session::Start(MachineView& machine, std::string& error) {
  if (!front_end_.Open(error)) return false;
  if (options_.AudioOn()) audio_.Listen(machine, [this, &machine](Nanos when) { StartSound(machine, when); });
  // The terminal front end fills the screen: what it has to say waits for the screen's return.
  hold_notices_ = options_.video == "terminal";
  front_end_.Start();
  return true;
}

void Session::StartSound(MachineView& machine, Nanos when) {
  std::string why;
  if (front_end_.headless()) {
    why = "no audio device without a window or terminal";
  } else if (machine.clock() != ClockKind::kReal) {
    why = "no audio device on the virtual clock, which runs ahead of real time";
  } else if (audio_.Open(machine, when, why)) {
    return;
  } else {
    why = "no audio device (" + why + ")";
  }
  Notice("no sound: " + why + "; playing silently (--wav=FILE records the sound, --audio=off goes without)");
}

void Session::Notice(const std::string& line) {
  if (hold_notices_) {
    held_notices_.push_back(line);
  } else {
    std::fprintf(stderr, "%s: %s\n", title_.c_str(), line.c_str());
  }
}

void Session::Present(MachineView& machine, std::uint64_t frame) {
  if (const int signal = PendingStopSignal()) End(SignalExitCode(signal));
  if (options_.max_frames.value_or(0) != 0 && frame >= *options_.max_frames) throw ProgramEnd{kStoppedByFrameLimit};
  const Nanos now = machine.now();
  for (; next_key_ < options_.keys.size() && options_.keys[next_key_].frame <= frame; ++next_key_) {
    const KeyEvent& event = options_.keys[next_key_];
    if (event.press) {
      machine.KeyDown(event.key, now);
    } else {
      machine.KeyUp(event.key, now);
    }
    last_key_time_ = now;
  }

  const Nanos key_time = KeyTime(machine, frame);
  input_.Clear();
  front_end_.Poll(key_time, input_);
  if (input_.closed) End(0);
  if (input_.interrupted) End(kInterruptedCode);
  keys_.Frame(input_.keys, key_time, machine);
  if (!input_.keys.empty()) last_key_time_ = now;
  if (!options_.max_frames && machine.clock() == ClockKind::kVirtual && next_key_ == options_.keys.size() &&
      now - last_key_time_ >= kUnattendedLimit) {
    Notice("stopped after 10 minutes of machine time with no key to come; --max-frames=N sets the length of a "
           "run, --max-frames=0 lets it run on");
    End(kStoppedByFrameLimit);
  }
  if (input_.redraw) watch_.Invalidate();
  if (FrameShown(machine, frame)) {
    front_end_.Show(Picture{machine.video(), CharacterBlinkOn(frame), CursorBlinkOn(frame)});
  }

  outputs_.Present(machine.video(), frame, now);
}

void Session::Woken(MachineView&) {
  if (const int signal = PendingStopSignal()) End(SignalExitCode(signal));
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
  for (const std::string& line : held_notices_) std::fprintf(stderr, "%s: %s\n", title_.c_str(), line.c_str());
  held_notices_.clear();
  hold_notices_ = false;
}

}  // namespace vpc::host
