/*
 * Turns a --video name into its front end, or into null with a one-line reason in `error`; only
 * the window receives the settings. Without a name, a reachable display wins over the terminal,
 * and an empty result means neither is reachable.
 */
#include "platform/host/front_end_choice.h"

#include "platform/host/front_end.h"
#include "platform/host/headless.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/window/window.h"

namespace vpc::host {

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
