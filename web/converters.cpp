// The asset converters in one WebAssembly module, for the studio's page and for node: pagec, tunec,
// fontc, bannerc, titlec and advertc, each its own command as the native tool runs it, with the
// same checks, messages and exit codes. web/converters.js runs one at a time in a folder of the module's own
// file system, catching what it writes on standard output and standard error.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "tools/advertc/advertc.h"
#include "tools/bannerc/bannerc.h"
#include "tools/fontc/fontc.h"
#include "tools/pagec/pagec.h"
#include "tools/titlec/titlec.h"
#include "tools/tunec/tunec.h"

namespace {

struct Command {
  const char* name;
  int (*main)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"pagec", pagec::Main}, {"tunec", tunec::Main}, {"fontc", fontc::Main},
    {"bannerc", bannerc::Main}, {"titlec", titlec::Main}, {"advertc", advertc::Main},
};

}  // namespace

// Runs the command argv[0] with its arguments; returns its exit code, or -1 when no converter has
// that name. What it printed is all written out before it returns.
extern "C" EMSCRIPTEN_KEEPALIVE int korventa_convert(int argc, char** argv) {
  int status = -1;
  if (argc < 1) return status;
  // The mask a shell gives a command; the module's own starts with every permission masked, which
  // would leave a written file unreadable.
  ::umask(022);
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[0], command.name) != 0) continue;
    try {
      status = command.main(argc, argv);
    } catch (...) {
      // Where the native tool would end on the exception, this module keeps serving.
      std::fprintf(stderr, "%s: stopped by an internal error\n", command.name);
      status = 70;
    }
    break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
