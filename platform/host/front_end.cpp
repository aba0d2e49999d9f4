#include "platform/host/front_end.h"

namespace vpc::host {

std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error) {
  if (name == "none") return MakeHeadlessFrontEnd(settings);
  if (name == "window" || name == "terminal") {
    error = "this build shows no " + std::string(name) + " yet: use --video=none";
  } else {
    error = "no front end named '" + std::string(name) + "'";
  }
  return nullptr;
}

}  // namespace vpc::host
