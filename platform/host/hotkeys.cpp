/*
 * Maps a key press and its modifier bits to a host action, and numbers the screenshot and
 * recording files. HotkeyAction looks up each hotkey by its --keys name in the key table on every
 * call. CaptureNames keeps one counter for both kinds of file. Each call starts at the counter,
 * skips numbers either kind already uses, and leaves the counter past the number it hands out, so
 * later calls never repeat it.
 */
#include "platform/host/hotkeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/key_table.h"

namespace vpc::host {

std::optional<HostAction> HotkeyAction(KeyCode key, std::uint8_t modifiers) {
  if (key == kPauseBreakKey) {
    if ((modifiers & kCtrlBit) != 0) return std::nullopt;  // Ctrl-Break, the program's
    // Pause alone, or with Shift or Alt, pauses.
    return HostAction::kPause;
  }
  // The other hotkeys need Ctrl without Alt; Shift does not matter, so Ctrl+Shift+F5 still takes a
  // screenshot.
  if ((modifiers & kCtrlBit) == 0 || (modifiers & kAltBit) != 0) return std::nullopt;
  struct Hotkey {
    std::string_view name;
    HostAction action;
  };
  static constexpr Hotkey kHotkeys[] = {
      {"F5", HostAction::kScreenshot}, {"F6", HostAction::kRecord},     {"F7", HostAction::kPause},
      {"F8", HostAction::kMute},       {"F9", HostAction::kVolumeDown}, {"F10", HostAction::kVolumeUp},
  };
  for (const Hotkey& hotkey : kHotkeys) {
    if (KeyByName(hotkey.name) == key) return hotkey.action;
  }
  return std::nullopt;
}

bool RepeatsWhenHeld(HostAction action) { return action == HostAction::kVolumeDown || action == HostAction::kVolumeUp; }

std::string CaptureNames::Name(int number, std::string_view extension) const {
  char digits[16];
  // At least four digits: 7 gives "0007", while 12345 stays "12345".
  std::snprintf(digits, sizeof digits, "%04d", number);
  return program_ + "-" + digits + "." + std::string(extension);
}

bool CaptureNames::Taken(int number) const {
  struct stat info {};
  for (const char* extension : {"png", "mp4"}) {
    // A dangling link takes its name too.
    if (::lstat(Name(number, extension).c_str(), &info) == 0) return true;
  }
  return false;
}

File CaptureNames::CreatePicture(std::string& path, std::string& error) {
  for (; next_ <= kLastNumber; ++next_) {
    if (Taken(next_)) continue;
    path = Name(next_, "png");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // made meanwhile by someone else
      error = path + ": " + std::strerror(errno);
      return nullptr;
    }
    File file(::fdopen(fd, "wb"));
    // fdopen failed: the empty file just made is closed and removed, so its number stays free.
    if (file == nullptr) {
      error = path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
    ++next_;
    return file;
  }
  error = "every number up to " + std::to_string(kLastNumber) + " is taken";
  return nullptr;
}

std::string CaptureNames::NextRecording(std::string& error) {
  for (; next_ <= kLastNumber; ++next_) {
    // The name is only checked, not created, and the number is used up even if the recording never
    // starts.
    if (!Taken(next_)) return Name(next_++, "mp4");
  }
  error = "every number up to " + std::to_string(kLastNumber) + " is taken";
  return {};
}

}  // namespace vpc::host
