// The names --video takes, one for each front end: spelt here and nowhere else.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vpc::host {

inline constexpr std::string_view kWindowFrontEnd = "window";
inline constexpr std::string_view kTerminalFrontEnd = "terminal";
inline constexpr std::string_view kNoFrontEnd = "none";  // headless: shows nothing
inline constexpr std::array<std::string_view, 3> kFrontEndNames = {kWindowFrontEnd, kTerminalFrontEnd, kNoFrontEnd};

bool IsFrontEndName(std::string_view name);

// The names for a message or the usage: each after `prefix`, one `separator` between two, and
// `last` before the last one ("window, terminal or none").
std::string ListFrontEndNames(std::string_view prefix, std::string_view separator, std::string_view last);

}  // namespace vpc::host
