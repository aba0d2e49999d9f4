/*
 * Looks for the recording module in a list of folders, loads the first copy found with dlopen and
 * resolves its entry function. The outcome, a module or a one-line reason, is worked out once in a
 * function-local static and handed back on every later call. RecordProblem checks the path's
 * extension first, so a name with no format is reported without loading anything, then asks the
 * module whether the format's muxer and encoders are installed.
 */
#include "platform/host/capture/record_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/printable.h"

#if !defined(KORVENTA_RECORD_LIBDIR) || !defined(KORVENTA_RECORD_FROM_BIN)
#error "KORVENTA_RECORD_LIBDIR and KORVENTA_RECORD_FROM_BIN name the install's folder of the recording module"
#endif
#ifndef KORVENTA_RECORD_PACKAGES
#error "KORVENTA_RECORD_PACKAGES names the Debian packages of FFmpeg's libraries"
#endif

namespace vpc::host {
namespace {

// The folder this program runs from, or empty.
std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating null, so the length it returns is kept; a failure (-1) or
  // nothing read gives an empty folder.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string_view program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  // A path with no slash gives an empty folder, and ModuleFolders then skips the program's own
  // entries.
  return slash == std::string_view::npos ? std::string() : std::string(program.substr(0, slash));
}

std::vector<std::string> ModuleFolders() {
  // A set, non-empty variable replaces the whole list; an empty one counts as unset.
  if (const char* chosen = std::getenv("KORVENTA_RECORD_DIR"); chosen != nullptr && *chosen != '\0') return {chosen};
  std::vector<std::string> folders;
  if (const std::string own = ProgramFolder(); !own.empty()) {
    folders.push_back(own);
    // KORVENTA_RECORD_FROM_BIN is taken relative to the program's folder.
    folders.push_back(own + "/" + KORVENTA_RECORD_FROM_BIN);
  }
  folders.emplace_back(KORVENTA_RECORD_LIBDIR);
  return folders;
}

struct Loaded {
  const RecordModule* module = nullptr;
  std::string why;
};

Loaded Load() {
  const std::string needs = std::string("recording needs FFmpeg's libraries (Debian: ") + KORVENTA_RECORD_PACKAGES +
                            ") and " + kRecordModuleFile + ": ";
  std::string looked;
  for (const std::string& folder : ModuleFolders()) {
    const std::string path = folder + "/" + kRecordModuleFile;
    // Folders without the file are gathered for the message; a file that is there but fails to
    // load ends the search instead of trying the next folder.
    if (::access(path.c_str(), F_OK) != 0) {
      looked += (looked.empty() ? "" : ", ") + folder;
      continue;
    }
    // Local, so that nothing of FFmpeg's is seen by the program or by what it loads later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      // The loader's own text where it gives one, else the path, made printable before it goes
      // into the one-line reason.
      return {nullptr, needs + Printable(reason != nullptr ? reason : path + ": cannot be loaded")};
    }
    auto entry = reinterpret_cast<RecordModuleEntry>(::dlsym(handle, kRecordModuleEntry));
    if (entry == nullptr) {
      return {nullptr, needs + Printable(path) + " is not this program's recording module"};
    }
    // Kept loaded for the rest of the run: the module's recordings may outlive any one caller.
    return {entry(), {}};
  }
  // Reached only when no folder held the file.
  return {nullptr, needs + "it is in none of " + Printable(looked)};
}

}  // namespace

const RecordModule* LoadRecordModule(std::string& why) {
  // The static is initialised by one call to Load, also when threads race to it; every later call
  // copies the same reason.
  static const Loaded loaded = Load();
  why = loaded.why;
  return loaded.module;
}

std::string RecordProblem(std::string_view path) {
  const std::optional<RecordFormat> format = RecordFormatOf(path);
  // Decided before the module is loaded, so a bad name never triggers a dlopen.
  if (!format) return "the name ends in none of .mp4, .mkv, .webm, .gif";
  std::string why;
  const RecordModule* module = LoadRecordModule(why);
  if (module == nullptr) return why;
  return module->Problem(*format);
}

}  // namespace vpc::host
