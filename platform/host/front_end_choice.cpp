#include "platform/host/front_end_choice.h"

#include <algorithm>

#include "platform/host/front_end.h"
#include "platform/host/headless.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/window/window.h"

namespace vpc::host {

bool IsFrontEndName(std::string_view name) {
  return std::find(kFrontEndNames.begin(), kFrontEndNames.end(), name) != kFrontEndNames.end();
}

std::string ListFrontEndNames(std::string_view prefix, std::string_view separator, std::string_view last) {
  std::string list;
  for (std::size_t i = 0; i < kFrontEndNames.size(); ++i) {
    if (i > 0) list += i + 1 == kFrontEndNames.size() ? last : separator;
    list += prefix;
    list += kFrontEndNames[i];
  }
  return list;
}

std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error) {
  if (name == kNoFrontEnd) return MakeHeadlessFrontEnd();
  if (name == kWindowFrontEnd) return MakeWindowFrontEnd(settings);
  if (name == kTerminalFrontEnd) return MakeTerminalFrontEnd();
  error = "no front end named '" + std::string(name) + "'";
  return nullptr;
}

std::string ChooseFrontEnd() {
  if (DisplayReachable()) return std::string(kWindowFrontEnd);
  if (TerminalReachable()) return std::string(kTerminalFrontEnd);
  return {};
}

}  // namespace vpc::host
