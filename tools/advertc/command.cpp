// advertc --program=pageview|burstad OUT.bin [--include=OUT.inc] PART=FILE...
// advertc --program=pageview|burstad --empty OUT.bin [--include=OUT.inc]
//
// Puts the converted assets of an advert into a program's advert block (platform/advert_block.h):
// the block of the program's fixed size, in OUT.bin, and with --include the same bytes as C++
// numbers for the build to compile in. The parts, each the output of its converter:
//
//   pageview   page=   (pagec)  tune= (tunec)  font= (fontc)  flags= (pagec --flags)
//              status= (titlec) window= (the title as UTF-8 text)
//   burstad    banner= (bannerc) window=
//
// --empty makes a block with no parts, of the same size: the browser's build compiles the
// programs with it, and each page takes its advert's block in its place. A part missing, given
// twice, of another program or of the wrong size is refused with one line and exit code 1.
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/advert_block.h"
#include "tools/advertc/advertc.h"
#include "platform/printable.h"
#include "tools/common/convert.h"

namespace {

constexpr const char* kUsage =
    "usage: advertc --program=pageview|burstad OUT.bin [--include=OUT.inc] PART=FILE...\n"
    "       advertc --program=pageview|burstad --empty OUT.bin [--include=OUT.inc]\n"
    "Puts an advert's converted assets into the program's advert block. The parts:\n"
    "  pageview: page= (pagec), tune= (tunec), font= (fontc), flags= (pagec --flags),\n"
    "            status= (titlec), window= (the title as UTF-8 text)\n"
    "  burstad:  banner= (bannerc), window=\n"
    "--include also writes the block as C++ numbers. --empty makes a block with no parts.\n";

struct PartRule {
  const char* name;
  advert::Tag tag;
  std::size_t min, max;  // bytes
};

constexpr PartRule kPageviewParts[] = {
    {"page", advert::kPage, 2, advert::kMaxPageBytes},
    {"tune", advert::kModule, 1, advert::kMaxModuleBytes},
    {"font", advert::kFont, advert::kFontBytes, advert::kFontBytes},
    {"flags", advert::kFlags, 1, 1},
    {"status", advert::kStatus, 2, advert::kMaxStatusBytes},
    {"window", advert::kWindow, 1, advert::kMaxWindowBytes},
};
constexpr PartRule kBurstadParts[] = {
    {"banner", advert::kBanner, 1, advert::kMaxBannerBytes},
    {"window", advert::kWindow, 1, advert::kMaxWindowBytes},
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "advertc: %s\n", vpc::Printable(what).c_str());
  return 1;
}

// The block as numbers, 24 to a line.
std::vector<std::uint8_t> AsNumbers(const std::vector<std::uint8_t>& block) {
  std::string text;
  for (std::size_t i = 0; i < block.size(); ++i) {
    text += std::to_string(block[i]);
    text += (i % 24 == 23 || i + 1 == block.size()) ? ",\n" : ",";
  }
  return {text.begin(), text.end()};
}

}  // namespace

namespace advertc {

int Main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  std::string program, out, include;
  bool empty = false;
  std::vector<std::pair<std::string, std::string>> given;  // part name, file
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--program=")) {
      program = arg.substr(10);
    } else if (arg.starts_with("--include=")) {
      include = arg.substr(10);
    } else if (arg == "--empty") {
      empty = true;
    } else if (arg.starts_with("-")) {
      return tools::WrongUsage(kUsage);
    } else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0) {
      given.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else if (out.empty()) {
      out = arg;
    } else {
      return tools::WrongUsage(kUsage);
    }
  }
  if (out.empty() || (empty && !given.empty())) return tools::WrongUsage(kUsage);
  std::span<const PartRule> rules;
  std::size_t size = 0;
  if (program == "pageview") {
    rules = kPageviewParts;
    size = advert::kPageviewBlockBytes;
  } else if (program == "burstad") {
    rules = kBurstadParts;
    size = advert::kBurstadBlockBytes;
  } else {
    return tools::WrongUsage(kUsage);
  }

  std::vector<std::string> sources;
  for (const auto& [name, file] : given) sources.push_back(file);
  std::vector<std::string> outputs = {out};
  if (!include.empty()) outputs.push_back(include);
  if (const int status = tools::RefuseSameFile(sources, outputs); status != 0) return status;

  std::vector<advert::Part> parts;
  if (!empty) {
    std::map<std::string, std::string> files;
    for (const auto& [name, file] : given) {
      bool known = false;
      for (const PartRule& rule : rules) known = known || name == rule.name;
      if (!known) return Fail(program + " has no part " + name);
      if (!files.emplace(name, file).second) return Fail("the part " + name + " is given twice");
    }
    for (const PartRule& rule : rules) {
      const auto file = files.find(rule.name);
      if (file == files.end()) return Fail(program + " needs its part " + rule.name + "=");
      const auto bytes = tools::ReadSource(file->second);
      if (!bytes) return 1;
      if (bytes->size() < rule.min || bytes->size() > rule.max) {
        return Fail(file->second + ": " + std::to_string(bytes->size()) + " bytes; the part " + rule.name +
                    " takes " + (rule.min == rule.max ? std::to_string(rule.min) : std::to_string(rule.min) + " to " + std::to_string(rule.max)));
      }
      parts.push_back({rule.tag, std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
    }
  }
  std::string reason;
  const auto block = advert::Make(size, parts, reason);
  if (!block) return Fail(reason);
  if (const int status = tools::WriteResult(out, *block); status != 0) return status;
  if (!include.empty()) return tools::WriteResult(include, AsNumbers(*block));
  return 0;
}

}  // namespace advertc
