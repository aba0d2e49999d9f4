// Running a small test program through the host, as its command line would.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace vpc::host {

inline const ProgramInfo kTestProgram{"testprog", "C:\\TEST\\TESTPROG.EXE", "A program for the host's tests."};

// RunProgram with argv[0] "testprog" and `args` after it.
inline int RunWith(std::vector<std::string> args, const std::function<void(Pc&)>& program) {
  args.insert(args.begin(), "testprog");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return RunProgram(static_cast<int>(args.size()), argv.data(), kTestProgram, program);
}

}  // namespace vpc::host
