// Which front end shows a run: the names --video takes, the front end of each name, and the one
// chosen when none was named. The names are spelt here and nowhere else.
//
// Without a name the host takes a window when a display answers (DisplayReachable,
// window/window.h), else the terminal when standard output is one; with neither it has nothing
// to show the picture on.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace vpc::host {

class FrontEnd;
struct FrontEndSettings;

inline constexpr std::string_view kWindowFrontEnd = "window";
inline constexpr std::string_view kTerminalFrontEnd = "terminal";
inline constexpr std::string_view kNoFrontEnd = "none";  // headless: shows nothing
inline constexpr std::array<std::string_view, 3> kFrontEndNames = {kWindowFrontEnd, kTerminalFrontEnd, kNoFrontEnd};

bool IsFrontEndName(std::string_view name);

// The names for a message or the usage: each after `prefix`, one `separator` between two, and
// `last` before the last one ("window, terminal or none").
std::string ListFrontEndNames(std::string_view prefix, std::string_view separator, std::string_view last);

// The front end of that name, or nothing with a one-line reason in `error` when this build has
// no such front end.
std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error);

// The name of the front end to use when none was named, or empty when there is none to use.
std::string ChooseFrontEnd();

}  // namespace vpc::host
