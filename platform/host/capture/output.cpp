/*
 * Gives file outputs their shared steps. OpenOutputFile hooks up the FIFO wait note and then
 * opens. FileOutput::Begin empties a file that was already there and then starts its writer.
 * FileOutput::Finish hands the writer's result to SettleFile, which either closes the file or
 * reports it as lost. Discard drops the writer and removes what this run created.
 */
#include "platform/host/capture/output.h"

#include "platform/printable.h"

namespace vpc::host {

void NoteWaits(const OutputRequest& request, OutputFile& file, const Output::WaitNote& note) {
  if (!note) return;
  // The line is built once here and captured by value, so the note needs nothing from `request`
  // later.
  file.SetWaitNote([note, line = request.option + " output " + Printable(request.path) +
                                 " is a FIFO nobody reads yet: waiting for a reader"] { note(line); });
}

bool OpenOutputFile(const OutputRequest& request, OutputFile& file, const Output::WaitNote& note, std::string& error) {
  NoteWaits(request, file, note);
  std::string why;
  if (file.Open(request.path, why)) return true;
  error = "cannot write " + request.option + " output " + Printable(request.path) + ": " + why;
  return false;
}

std::string SettleLost(OutputFile& file) {
  const std::string path = Printable(file.path());
  if (file.Remove()) return "; " + path + " removed";
  return "; " + path + " is incomplete";
}

bool SettleFile(std::string_view option, bool finished, const std::string& writer_error, OutputFile& file,
                std::vector<std::string>& problems) {
  // A file that is not open, because it was never opened or was already removed, has nothing left
  // to lose.
  if (!file.is_open()) return true;
  std::string why;
  // A failed writer skips Close. Its file is closed instead by Remove inside SettleLost.
  if (finished && file.Close(why)) return true;
  const std::string problem = finished ? Printable(file.path()) + ": write failed: " + why : writer_error;
  problems.push_back(std::string(option) + ": " + problem + SettleLost(file));
  return false;
}

bool FileOutput::Begin(int sample_rate, std::string& error) {
  const std::string head = "cannot write " + request_.option + " output ";
  std::string why;
  // Emptying must come before StartWriter: a header written first would be cut off by the
  // truncation.
  if (!file_.Empty(why)) {
    error = head + Printable(file_.path()) + ": " + why;
    return false;
  }
  if (StartWriter(sample_rate)) return true;
  error = head + writer_error();
  return false;
}

bool FileOutput::Finish(Nanos end, std::vector<std::string>& problems) {
  return SettleFile(request_.option, FinishWriter(end), writer_error(), file_, problems);
}

void FileOutput::Discard() {
  // The writer's result is ignored here. It only has to let go of the file before Remove closes
  // it.
  FinishWriter(0);
  file_.Remove();
}

}  // namespace vpc::host
