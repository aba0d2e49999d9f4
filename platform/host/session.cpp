#include "platform/host/session.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/host/key_table.h"
#include "platform/host/capture/png.h"
#include "platform/host/stop_signals.h"

namespace vpc::host {

Nanos HostClock::Now() { return HostNow(); }

void HostClock::Sleep(Nanos duration) {
  const timespec time{static_cast<time_t>(duration / 1'000'000'000), static_cast<long>(duration % 1'000'000'000)};
  ::nanosleep(&time, nullptr);  // a signal cuts it short, to be seen at once
}

void HostClock::Skip(Nanos paused) { SkipHostTime(paused); }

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
    held_.push_back({key, now, now, false, false, false});
    it = held_.end() - 1;
  } else {
    const Nanos gap = now - it->last_press;
    if (gap <= kRepeatGap && (it->repeating || it->may_repeat)) {
      // A repeat: down until a little after the next one is due.
      const Nanos hold = std::clamp(gap * 3 / 2, kRepeatHoldMin, kRepeatHoldMax);
      if (!it->down) machine.KeyDown(key, now);
      it->until = it->down ? std::max(it->until, now + hold) : now + hold;
      it->down = true;
      it->last_press = now;
      it->repeating = true;
      it->may_repeat = false;
      return;
    }
    // A tap. It may be the terminal's first repeat, after its delay, or the first repeat to
    // come after others that came late; never one sooner than the delay after a tap.
    it->may_repeat = gap <= kRepeatDelayMax && (gap >= kRepeatDelayMin || it->repeating);
    it->repeating = false;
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
  std::erase_if(held_, [&](const Held& h) { return !h.down && now - h.last_press > kRepeatDelayMax; });
}

// --- Session ---------------------------------------------------------------------------------

Session::Session(const HostOptions& options, std::string title, FrontEnd& front_end, Outputs& outputs)
    : options_(options), title_(std::move(title)), front_end_(front_end), outputs_(outputs), captures_(title_) {}

bool Session::Start(MachineView& machine, std::string& error) {
  if (!front_end_.Open(error)) return false;
  if (options_.AudioOn()) audio_.Listen(machine, [this, &machine](Nanos when) { StartSound(machine, when); });
  // The terminal front end fills the screen: what it has to say waits for the screen's return.
  hold_notices_ = options_.video == kTerminalFrontEnd;
  front_end_.Start();
  if (front_end_.headless()) {
    progress_.emplace(title_, options_.max_frames.value_or(0) != 0 ? options_.max_frames : std::nullopt);
  }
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
    if (progress_) progress_->Clear();
    std::fprintf(stderr, "%s: %s\n", title_.c_str(), line.c_str());
  }
}

void Session::Present(MachineView& machine, std::uint64_t frame) {
  if (const int signal = PendingStopSignal()) End(SignalExitCode(signal));
  if (options_.max_frames.value_or(0) != 0 && frame >= *options_.max_frames) throw ProgramEnd{kStoppedByFrameLimit};
  const Nanos now = machine.now();
  // One frame for the front end and every output; whether it changed only where someone asks.
  const PresentedFrame presented =
      frames_.Make(machine.video(), frame, now, !front_end_.headless() || outputs_.watches_changes());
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
  Poll(key_time + paused_total_);
  const bool pause = Act(presented);
  keys_.Frame(input_.keys, key_time, machine);
  if (!input_.keys.empty()) last_key_time_ = now;
  if (!options_.max_frames && machine.clock() == ClockKind::kVirtual && next_key_ == options_.keys.size() &&
      now - last_key_time_ >= kUnattendedLimit) {
    Notice("stopped after 10 minutes of machine time with no key to come; --max-frames=N sets the length of a "
           "run, --max-frames=0 lets it run on");
    End(kStoppedByFrameLimit);
  }
  if (FrameShown(machine, presented)) front_end_.Show(presented);

  outputs_.Present(presented);
  if (progress_) progress_->Frame(frame, now);
  if (!shown_note_.empty()) UpdateNote(clock_->Now());
  if (pause) Pause(machine, presented, key_time);
}

void Session::Poll(Nanos now) {
  input_.Clear();
  front_end_.Poll(now, input_);
  if (input_.closed) End(0);
  if (input_.interrupted) End(kInterruptedCode);
}

bool Session::Act(const PresentedFrame& frame) {
  bool pause = false;
  for (const HostAction action : input_.actions) {
    switch (action) {
      case HostAction::kScreenshot:
        Screenshot(frame);
        break;
      case HostAction::kRecord:
        ToggleRecording();
        break;
      case HostAction::kPause:
        pause = !pause;
        break;
      case HostAction::kMute:
        SetSound(volume_, !muted_);
        break;
      case HostAction::kVolumeDown:
      case HostAction::kVolumeUp: {
        const double step = action == HostAction::kVolumeUp ? 1 : -1;
        SetSound(std::clamp(std::round(volume_ * 10 + step) / 10, 0.0, 1.0), false);
        break;
      }
    }
  }
  return pause;
}

void Session::Screenshot(const PresentedFrame& frame) {
  std::string path, error;
  File file = captures_.CreatePicture(path, error);
  if (file != nullptr) {
    if (!WritePng(file.get(), frame.picture(), error)) {
      error = path + ": " + error;
    } else if (!CloseFile(file)) {
      error = path + ": " + std::strerror(errno);
    } else {
      Note("screenshot " + path);
      return;
    }
    file.reset();
    ::unlink(path.c_str());  // this run created it, and no one else writes a file of that name
  }
  Note("no screenshot: " + error);
  Notice("no screenshot: " + error);
}

void Session::ToggleRecording() {
  std::string error;
  if (outputs_.recording()) {
    const std::string path = std::exchange(recording_, {});
    if (outputs_.StopRecording(error)) {
      Note(path.empty() ? "recording stopped" : "recorded " + path);  // --record's, without a number
    } else {
      // A lost output: the run's end names it on stderr with the others, and its exit code says so.
      Note("recording failed: " + error);
    }
    return;
  }
  recording_.clear();
  const std::string path = captures_.NextRecording(error);
  if (!path.empty() && outputs_.StartRecording(path, error)) {
    recording_ = path;
    Note("recording " + path);
    return;
  }
  Note("cannot record: " + error);
  Notice("cannot record: " + error);
}

void Session::SetSound(double volume, bool muted) {
  if (!options_.AudioOn()) {
    Note("no sound (--audio=off)");
    return;
  }
  audio_.SetVolume(volume);
  audio_.SetMuted(muted);
  const bool unmuted = muted_ && !muted;
  volume_ = volume;
  muted_ = muted;
  const std::string level = "volume " + std::to_string(static_cast<int>(std::lround(volume * 100))) + "%";
  Note(muted ? "muted" : unmuted ? "unmuted, " + level : level);
}

void Session::Pause(MachineView& machine, const PresentedFrame& frame, Nanos key_time) {
  const Nanos start = clock_->Now();
  paused_ = true;
  audio_.Pause(true);
  // The frame the machine stopped at is on show, whether or not it was due.
  ShowPicture(frame);
  UpdateNote(start);
  // However the pause ends, the time it took is left out of the host's clock.
  const auto go_on = [&] {
    const Nanos paused = clock_->Now() - start;
    clock_->Skip(paused);
    paused_total_ += paused;
    note_until_ -= paused;  // a note lasts its time in the person's time, pause or not
    paused_ = false;
  };
  for (bool resume = false; !resume;) {
    clock_->Sleep(kPausePoll);
    if (const int signal = PendingStopSignal()) {
      go_on();
      End(SignalExitCode(signal));
    }
    const Nanos now = clock_->Now();
    try {
      Poll(key_time + paused_total_ + (now - start));
    } catch (const ProgramEnd&) {
      go_on();
      throw;
    }
    resume = Act(frame);
    if (input_.redraw) ShowPicture(frame);
    UpdateNote(now);
  }
  go_on();
  audio_.Pause(false);
  UpdateNote(clock_->Now());
  // Keys pressed while paused are dropped; those held before come up.
  keys_.Frame({{InputKey::Kind::kAllUp, {}}}, key_time, machine);
  input_.Clear();
}

void Session::ShowPicture(const PresentedFrame& frame) {
  if (front_end_.headless()) return;
  front_end_.Show(frame);
  unshown_change_ = false;
}

void Session::Note(std::string note) {
  const Nanos now = clock_->Now();
  note_ = std::move(note);
  note_until_ = now + kNoteTime;
  UpdateNote(now);
}

void Session::UpdateNote(Nanos now) {
  std::string note = now < note_until_ ? note_ : paused_ ? "paused" : "";
  if (note == shown_note_) return;
  shown_note_ = std::move(note);
  front_end_.ShowNote(shown_note_);
}

void Session::Woken(MachineView&) {
  if (const int signal = PendingStopSignal()) End(SignalExitCode(signal));
}

bool Session::FrameShown(const MachineView& machine, const PresentedFrame& frame) {
  if (front_end_.headless()) return false;
  // What the front end shows is lost (redraw), or the frame looks new.
  if (input_.redraw || frame.changed().value_or(true)) unshown_change_ = true;
  // Another frame is due already: this one would only delay it.
  if (machine.clock() == ClockKind::kReal && machine.HostElapsed() >= machine.NextPresentTime()) return false;
  return std::exchange(unshown_change_, false);
}

void Session::End(int code) {
  audio_.Silence();
  throw ProgramEnd{code};
}

void Session::Stop(MachineView& machine) {
  if (progress_) progress_->Finish();
  audio_.Close(machine.now());
  front_end_.Stop();
  for (const std::string& line : held_notices_) std::fprintf(stderr, "%s: %s\n", title_.c_str(), line.c_str());
  held_notices_.clear();
  hold_notices_ = false;
}

}  // namespace vpc::host
