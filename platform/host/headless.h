// The front end that shows nothing (--video=none): no pictures are made for it, no sound plays,
// and nobody's input comes from it. The session shows how a run is getting on instead, on
// stderr where that is a terminal (progress.h).
#pragma once

#include <memory>

#include "platform/host/front_end.h"

namespace vpc::host {

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();

}  // namespace vpc::host
