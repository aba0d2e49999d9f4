/*
 * Keeps one self-overwriting status line on a terminal while headless work runs. The constructor
 * decides once whether the line is active and, if so, reads the start time. Frame then allows at
 * most one update per kInterval, builds the text with Line, trims it to the terminal width and
 * pads it over the old text before Write sends it after a carriage return. width_ records how many
 * columns are on screen, so Clear can blank exactly those. A failed write or Finish turns the line
 * off for good.
 */
#include "platform/host/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace vpc::host {
namespace {

constexpr Nanos kSecond = 1'000'000'000;

Nanos SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 1:02.5, or 1:02:03.5 from an hour on: machine time to a tenth of a second.
std::string Clock(Nanos t) {
  // Negative times show as zero, and tenths are truncated: 62.57 s is 625 tenths, shown as
  // "1:02.5".
  const std::int64_t tenths = std::max<Nanos>(t, 0) / (kSecond / 10);
  const std::int64_t seconds = tenths / 10, minutes = seconds / 60, hours = minutes / 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%" PRId64, hours, minutes % 60,
                  seconds % 60, tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%" PRId64, minutes, seconds % 60, tenths % 10);
  }
  return text;
}

// 0:08, or 1:00:08: time still to wait, to the second above.
std::string Left(double seconds) {
  // Adding 0.999 rounds up to the next whole second, so 7.2 s shows as "0:08"; the 1e9 cap keeps a
  // huge estimate within range of the int64 cast.
  const auto whole = static_cast<std::int64_t>(std::min(seconds + 0.999, 1e9));
  const std::int64_t minutes = whole / 60, hours = minutes / 60;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, hours, minutes % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, minutes, whole % 60);
  }
  return text;
}

}  // namespace

Progress::Progress(std::string label, std::optional<std::uint64_t> total_frames, Setup setup)
    : Progress(std::move(label), total_frames, std::nullopt, std::move(setup)) {}

Progress Progress::Seconds(std::string label, Nanos total, Setup setup) {
  return Progress(std::move(label), std::nullopt, total, std::move(setup));
}

// An explicit terminal flag in Setup wins over isatty. start_ and next_ are set only when active,
// so the first write comes no sooner than kInterval after construction.
Progress::Progress(std::string label, std::optional<std::uint64_t> total_frames, std::optional<Nanos> total_time,
                   Setup setup)
    : label_(std::move(label)),
      total_frames_(total_frames),
      total_time_(total_time),
      fd_(setup.fd),
      active_(setup.terminal.value_or(::isatty(setup.fd) == 1)),
      clock_(setup.clock ? std::move(setup.clock) : std::function<Nanos()>(SteadyNow)) {
  if (active_) {
    start_ = clock_();
    next_ = start_ + kInterval;
  }
}

// The moved-from object ends with active_ false and width_ 0, so its destructor's Finish writes
// nothing.
Progress::Progress(Progress&& other) noexcept
    : label_(std::move(other.label_)),
      total_frames_(other.total_frames_),
      total_time_(other.total_time_),
      fd_(other.fd_),
      active_(std::exchange(other.active_, false)),
      clock_(std::move(other.clock_)),
      start_(other.start_),
      next_(other.next_),
      width_(std::exchange(other.width_, 0)) {}

Progress::~Progress() { Finish(); }

void Progress::Frame(std::uint64_t frame, Nanos machine_time) {
  if (!active_) return;
  const Nanos now = clock_();
  if (now < next_) return;
  next_ = now + kInterval;
  // next_ is already advanced, so a background job checks the terminal again only every kInterval.
  if (!Foreground()) return;
  std::string line = Line(frame, machine_time, now - start_);
  // A line wider than the terminal would wrap, and the carriage return would go back to its
  // last row only.
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    // The line is kept one column narrower than the terminal; a width of 0 or 1 leaves it
    // untrimmed.
    line.resize(std::min<std::size_t>(line.size(), size.ws_col - 1u));
  }
  const std::size_t width = line.size();
  // Spaces cover what is left of a longer previous line: an old width of 50 and a new one of 45
  // add 5 spaces.
  if (width < width_) line.append(width_ - width, ' ');
  // A failed write sets width_ to 0, which also makes the line inactive, so no further updates are
  // tried.
  width_ = Write("\r" + line) ? width : 0;
  active_ = width_ > 0;
}

void Progress::Clear() {
  if (width_ > 0 && Foreground()) {
    // Back to the start, spaces over the line, and back again.
    std::string blank(width_ + 2, ' ');
    // The string is a carriage return, width_ spaces, then a carriage return.
    blank.front() = blank.back() = '\r';
    Write(blank);
  }
  width_ = 0;
}

bool Progress::Foreground() const {
  const pid_t group = ::tcgetpgrp(fd_);
  // An error from tcgetpgrp (-1) counts as foreground, so the line is still written.
  return group == -1 || group == ::getpgrp();
}

void Progress::Finish() {
  Clear();
  active_ = false;
}

std::string Progress::Line(std::uint64_t frame, Nanos machine_time, Nanos elapsed) const {
  // Their ratio is the speed: 60 s of machine time in 2 s of real time shows as "30.0x".
  const double real = static_cast<double>(elapsed) / kSecond;
  const double done = static_cast<double>(machine_time) / kSecond;
  char text[160];
  std::string line = label_ + ": ";
  // The share of the whole that is done, when the whole is known, for the time left.
  std::optional<double> share;
  if (total_time_) {
    std::snprintf(text, sizeof text, "%.1f of %.1f s", done, static_cast<double>(*total_time_) / kSecond);
    if (*total_time_ > 0) share = done / (static_cast<double>(*total_time_) / kSecond);
    line += text;
  } else {
    line += "frame " + std::to_string(frame);
    if (total_frames_) {
      line += " of " + std::to_string(*total_frames_);
      if (*total_frames_ > 0) share = static_cast<double>(frame) / static_cast<double>(*total_frames_);
    }
    line += ", " + Clock(machine_time) + " machine time";
  }
  if (real > 0) {
    std::snprintf(text, sizeof text, ", %.1fx real time", done / real);
    line += text;
  }
  // Time left scales the real time so far by the share still to do: a share of 0.25 after 10 s
  // gives 10 × 0.75 / 0.25 = 30 s, "0:30 left". Capping the share at 1 turns an overshoot into 0
  // left.
  if (share && *share > 0) line += ", " + Left(real * (1 - std::min(*share, 1.0)) / *share) + " left";
  return line;
}

bool Progress::Write(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Partial writes resume at `at` and EINTR is retried. A result of 0 or any other error gives
    // up.
    const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vpc::host
