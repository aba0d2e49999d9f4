// Which front end shows a run: the front end of each name --video takes (front_end_names.h), and
// the one chosen when none was named.
//
// Without a name the host takes a window when a display answers (DisplayReachable,
// window/window.h), else the terminal when standard output is one; with neither it has nothing
// to show the picture on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host/front_end_names.h"

namespace vpc::host {

class FrontEnd;
struct FrontEndSettings;

// The front end of that name, or nothing with a one-line reason in `error` when this build has
// no such front end.
std::unique_ptr<FrontEnd> MakeFrontEnd(std::string_view name, const FrontEndSettings& settings, std::string& error);

// The name of the front end to use when none was named, or empty when there is none to use.
std::string ChooseFrontEnd();

}  // namespace vpc::host
