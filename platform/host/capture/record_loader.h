// Finding and loading the recording module (record_module.h) on the first recording.
//
// The module is looked for in one folder after the other, the first that holds it wins:
//
//   $KORVENTA_RECORD_DIR   when set, and then only there
//   the program's folder   a build folder, or an advert's folder handed out with the module
//   the install's          the library folder beside the program's (../lib/korventa from
//                          .../bin), then the one the build was configured for
//
// It is loaded once; what happened is kept, so a module or library that is missing is told the
// same way on every try. Where it cannot be loaded (not found, or FFmpeg's libraries are not
// installed) the reason is one line that names the Debian packages that bring them, with the
// loader's own words; nothing else of the program needs the module.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/capture/record_module.h"

namespace vpc::host {

// The module, or null with the one line in `why`.
const RecordModule* LoadRecordModule(std::string& why);

// Why this program cannot record to `path`: an extension that names no format, a module or
// library that cannot be loaded, or an encoder the installed libraries lack. Empty when it can.
std::string RecordProblem(std::string_view path);

}  // namespace vpc::host
