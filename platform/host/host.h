// Running a program on the virtual PC for a person or a script: the host options, the front
// ends (window, terminal, none), the session that drives them at every presented frame, and the
// outputs (snapshots, trace, WAV, DRO). Only RunProgram holds the whole machine; everything past
// it works through the machine's view (machine_view.h).
#pragma once

#include <functional>
#include <string>

namespace vpc {
class Pc;
}

namespace vpc::host {

struct ProgramInfo {
  const char* name;      // "pageview"
  const char* dos_path;  // the program's full path as DOS would give it, "C:\\KORVENTA\\PAGEVIEW.EXE"
  const char* summary;   // one line for --help
  std::string window_title;  // UTF-8, "KORVENTA information page"; empty: the name
};

// Takes the host options (every argument starting with "--") off the command line, builds the
// machine and its front end, runs `program` and returns the exit code for the process:
// the program's, 124 when --max-frames or the limit of an unattended run stopped it (session.h),
// 128 + the signal's number when SIGINT, SIGTERM or SIGHUP ended it (stop_signals.h), 2 for a
// bad option (one line on stderr, nothing started), 74 in place of 0 or 124 when an output the
// person asked for was lost (outputs.h). When the program's standard output failed, a line on
// stderr says why. What the program wrote through the BIOS
// teletype after the last presented frame follows on standard output once the front end is
// closed.
int RunProgram(int argc, char** argv, const ProgramInfo& info, const std::function<void(Pc&)>& program);

}  // namespace vpc::host
