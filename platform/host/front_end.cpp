#include "platform/host/front_end.h"

#include <algorithm>

#include "platform/host/terminal.h"
#include "platform/host/window.h"

namespace vpc::host {

std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error) {
  if (name == "none") return MakeHeadlessFrontEnd(settings);
  if (name == "window") return MakeWindowFrontEnd(settings);
  if (name == "terminal") return MakeTerminalFrontEnd(settings);
  error = "no front end named '" + std::string(name) + "'";
  return nullptr;
}

Nanos KeyTime(const Pc& pc, std::uint64_t frame) { return std::max(pc.scheduler().now(), RetraceEnd(frame)); }

std::string ChooseFrontEnd() {
  if (DisplayReachable()) return "window";
  if (TerminalReachable()) return "terminal";
  return {};
}

}  // namespace vpc::host
