// The host's default audio device, for 16-bit stereo: live sound (live_audio.h) and
// hscrender --play both open it this way.
//
// The audio libraries under SDL report on stderr in many lines of their own (a missing device,
// a missing XDG_RUNTIME_DIR, a sound server that is not running); the one line that matters is
// the caller's notice, so they are kept quiet (QuietStderr) while the device is sought and while
// it is closed. Why there is no device comes back as one line for that notice.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/host/sdl.h"

namespace vpc::host {

class AudioDevice {
 public:
  AudioDevice() = default;
  ~AudioDevice() { Close(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens the default device for `rate` samples a second (or the device's own rate, which
  // `rate` then holds), asking `callback` with `userdata` for `samples` frames at a time. It
  // stays silent until Play. False, with the reason in `why`, when no device can be had.
  bool Open(int& rate, int samples, SDL_AudioCallback callback, void* userdata, std::string& why);
  // The callback is asked for sound from now on (true), or no longer (false).
  void Play(bool on);
  // Closes the device, waiting for the callback to return.
  void Close();

  bool is_open() const { return id_ != 0; }
  // Asking the callback for sound, not paused.
  bool playing() const;
  // While a Lock lives the callback does not run.
  class Lock {
   public:
    explicit Lock(const AudioDevice& device) : id_(device.id_) { SDL_LockAudioDevice(id_); }
    ~Lock() { SDL_UnlockAudioDevice(id_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    SDL_AudioDeviceID id_;
  };

 private:
  SdlSubsystem subsystem_;
  SDL_AudioDeviceID id_ = 0;
};

}  // namespace vpc::host
