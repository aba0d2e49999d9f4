/*
 * Maps a front end's name to a newly made front end, setting `error` for an unknown name. When no
 * name was given, it picks a window, else the terminal, else nothing.
 */
#include "platform/host/front_end.h"

#include "platform/host/terminal/terminal.h"
#include "platform/host/window/window.h"

namespace vpc::host {

std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error) {
  if (name == "none") return MakeHeadlessFrontEnd();
  if (name == "window") return MakeWindowFrontEnd(settings);
  if (name == "terminal") return MakeTerminalFrontEnd();
  error = "no front end named '" + std::string(name) + "'";
  return nullptr;
}

std::string ChooseFrontEnd() {
  if (DisplayReachable()) return "window";
  if (TerminalReachable()) return "terminal";
  return {};
}

}  // namespace vpc::host
