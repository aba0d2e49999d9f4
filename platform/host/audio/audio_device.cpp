/*
 * Opens, runs and closes an SDL audio device for 16-bit stereo, bringing up the audio subsystem in
 * Open and taking it down in Close, with stderr quieted during both.
 */
#include "platform/host/audio/audio_device.h"

#include "platform/host/audio/quiet_stderr.h"

namespace vpc::host {

bool AudioDevice::Open(int& rate, int samples, SDL_AudioCallback callback, void* userdata, std::string& why) {
  // Closing first lets Open be called again on a device that is already open.
  Close();
  QuietStderr quiet;
  if (!subsystem_.Init(SDL_INIT_AUDIO)) {
    why = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(samples);
  want.callback = callback;
  want.userdata = userdata;
  SDL_AudioSpec have{};
  // The device may pick its own rate, which is written back to `rate`.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id_ == 0) {
    why = SDL_GetError();
    if (why.empty()) why = "the device cannot be opened";
    subsystem_.Quit();
    return false;
  }
  rate = have.freq;
  return true;
}

void AudioDevice::Play(bool on) {
  if (id_ != 0) SDL_PauseAudioDevice(id_, on ? 0 : 1);
}

bool AudioDevice::playing() const { return id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING; }

void AudioDevice::Close() {
  // With neither a device nor the subsystem held, Close does nothing.
  if (id_ == 0 && !subsystem_) return;
  QuietStderr quiet;
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  id_ = 0;
  subsystem_.Quit();
}

}  // namespace vpc::host
