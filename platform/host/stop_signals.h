// SIGINT, SIGTERM and SIGHUP while a program runs: a request to end it the orderly way.
//
// The handler only notes the first signal and makes a descriptor readable. The machine's waits
// on the real clock watch that descriptor (Pc::SetWake), so a program blocked in a wait is
// woken at once; the session then ends the program with exit code 128 + the signal's number,
// and everything is finished as on any other way out: the outputs closed with true headers, the
// front end stopped, the terminal given back. A second of these signals while the program is
// being ended ends the process at once: the hook a front end left (SetImmediateExitHook) gives
// back what must not be left behind, then the signal takes its usual course.
//
// A signal the process was started with ignored (SIGHUP under nohup, SIGINT in a background
// job) stays ignored.
#pragma once

namespace vpc::host {

// The exit code of a program ended by signal `number`, as a shell reports a process it ended.
constexpr int SignalExitCode(int number) { return 128 + number; }

// The handlers, installed for as long as the object lives (one at a time).
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable from the first signal on, until the handlers are put back.
  int wake_fd() const;
};

// The first of the signals caught while the handlers are installed, or 0.
int PendingStopSignal();
// The descriptor that is readable from the first signal on, for a wait outside the machine (an
// output waiting for its reader); -1 while no handlers are installed.
int StopSignalWakeFd();

// An async-signal-safe function run before a second signal ends the process at once (the
// terminal front end's restore); nullptr for none.
void SetImmediateExitHook(void (*hook)());

}  // namespace vpc::host
