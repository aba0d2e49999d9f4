// tunec IN OUT.hsc
//
// Makes the module the viewer plays. IN is a tune source (.txt), compiled, or an HSC-Tracker
// module (.hsc), checked and taken as it is: at most 64 KiB, long enough for its instrument
// table and order list, and an order list that reaches a pattern the file holds; bytes past
// the 50th pattern are no part of the song and are left out. A bad source is refused with
// FILE:LINE: reason, a file that is no module with FILE: reason, exit code 1.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/music/hsc_module.h"
#include "platform/printable.h"
#include "tools/common/convert.h"
#include "tools/tunec/tunec.h"

namespace {

namespace hsc = vpc::hsc;

constexpr const char* kUsage =
    "usage: tunec IN OUT.hsc\n"
    "Compiles a tune source (IN.txt: instruments, order list, patterns) into an HSC module, or\n"
    "checks an HSC module (IN.hsc) and takes it as it is.\n"
    "A bad source is refused with FILE:LINE: reason, a file that is no module with FILE: reason\n"
    "(exit code 1).\n";

// What makes `bytes` no module the viewer can play, or nothing.
std::string ModuleProblem(std::span<const std::uint8_t> bytes) {
  std::string reason = "not an HSC module (";
  if (bytes.size() > hsc::kMaxModuleFileBytes) {
    reason += "larger than ";
    reason += std::to_string(hsc::kMaxModuleFileBytes);
    return reason += " bytes)";
  }
  if (bytes.size() < hsc::kPatternOffset) {
    reason += std::to_string(bytes.size());
    reason += " bytes, shorter than its ";
    reason += std::to_string(hsc::kPatternOffset);
    return reason += "-byte instrument table and order list)";
  }
  if (!hsc::ReachesAPattern(bytes)) return reason += "its order list reaches no pattern the file holds)";
  return {};
}

}  // namespace

namespace tunec {

int Main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) return tools::WrongUsage(kUsage);
  const std::string in = argv[1];
  if (const int status = tools::RefuseSameFile({in}, {argv[2]}); status != 0) return status;
  const auto text = tools::ReadSource(in);
  if (!text) return 1;
  if (vpc::HasExtension(in, ".hsc")) {
    std::vector<std::uint8_t> module(text->begin(), text->end());
    if (const std::string problem = ModuleProblem(module); !problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", vpc::Printable(in).c_str(), problem.c_str());
      return 1;
    }
    if (module.size() > hsc::kMaxModuleBytes) module.resize(hsc::kMaxModuleBytes);
    return tools::WriteResult(argv[2], module);
  }
  const tunec::CompileResult result = tunec::Compile(*text);
  if (!result.ok) return tools::Refuse(in, result.line, result.reason);
  return tools::WriteResult(argv[2], result.module);
}

}  // namespace tunec
