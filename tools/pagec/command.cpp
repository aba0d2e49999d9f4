// pagec IN OUT.bin [--flags=FILE]
// pagec --export=FILE.ans|FILE.bin IN
//
// Compiles a page (a page source, ANSI art, binary text or XBin, by the extension of IN) into the
// packed page, or writes a page back out as art. A refused page is reported as FILE:LINE: reason
// (a page source) or FILE: reason (art), warnings as FILE: warning: ...
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "tools/common/art.h"
#include "tools/common/convert.h"
#include "tools/pagec/pagec.h"

namespace {

// Shown by tools::AnswerHelp for a help request and passed to tools::WrongUsage on every malformed
// command line below.
constexpr const char* kUsage =
    "usage: pagec IN OUT.bin [--flags=FILE]\n"
    "       pagec --export=FILE.ans|FILE.bin IN\n"
    "Compiles a page into the packed page the viewer shows. IN is a page source (.txt: 304 rows of\n"
    "80 cells with colour rows), ANSI art (.ans), binary text (.bin) or XBin (.xb), at most 304 rows\n"
    "of 80 columns. --flags=FILE also writes one byte: bit 0 set when the art asks for bright\n"
    "backgrounds in place of blinking (iCE colours).\n"
    "--export writes the page of IN back out as ANSI art or binary text, with a SAUCE record.\n"
    "A refused page gives FILE:LINE: reason (a source) or FILE: reason (art) and exit code 1.\n";

// What Load hands back: the page's cells, plus the iCE flag, which only imported art can set; a
// page source always leaves it false.
struct Page {
  std::vector<pagec::Cell> cells;
  bool ice = false;
};

// Both the path and the message go through vpc::Printable, so each report is a single line on
// stderr.
void Say(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", vpc::Printable(path).c_str(), vpc::Printable(what).c_str());
}

// The page in IN, or nothing after its refusal on stderr. Warnings go to stderr either way.
std::optional<Page> Load(const std::string& path, art::Format format) {
  const auto bytes = tools::ReadSource(path);
  if (!bytes) return std::nullopt;
  Page page;
  // A page source is refused with its line number through tools::Refuse and has no warnings or iCE
  // flag.
  if (format == art::Format::kPageSource) {
    pagec::ParseResult source = pagec::Parse(*bytes);
    if (!source.ok) {
      tools::Refuse(path, source.line, source.reason);
      return std::nullopt;
    }
    page.cells = std::move(source.cells);
    return page;
  }
  art::Art art = art::Import(format, *bytes);
  // Warnings are printed before the ok check, so a refused art file still shows all of its
  // warnings ahead of the reason.
  for (const std::string& warning : art.warnings) {
    std::string line = "warning: ";
    Say(path, line.append(warning));
  }
  if (!art.ok) {
    Say(path, art.reason);
    return std::nullopt;
  }
  page.cells = std::move(art.cells);
  page.ice = art.ice;
  return page;
}

// The format comes from the name alone; when none matches, the reason is printed and callers end
// with wrong usage.
std::optional<art::Format> InputFormat(const std::string& path) {
  const auto format = art::FormatOf(path);
  if (!format) Say(path, "not a page pagec knows by its name: .txt, .ans, .bin or .xb");
  return format;
}

}  // namespace

namespace pagec {

int Main(int argc, char** argv) {
  if (tools::AnswerHelp(argc, argv, kUsage)) return 0;
  std::vector<std::string> positional;
  std::optional<std::string> flags, exported;
  // Each option may appear once and must have a value, so "--flags=a --flags=b" and "--flags=" are
  // wrong usage, as is any other argument starting with "--"; everything else is positional, in
  // order.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::optional<std::string>* option = nullptr;
    std::string value;
    if (arg.starts_with("--flags=")) {
      option = &flags;
      value = arg.substr(8);
    } else if (arg.starts_with("--export=")) {
      option = &exported;
      value = arg.substr(9);
    } else if (arg.starts_with("--")) {
      return tools::WrongUsage(kUsage);
    } else {
      positional.push_back(arg);
      continue;
    }
    // Option is never null here, since the other two branches return or continue.
    if (option->has_value() || value.empty()) return tools::WrongUsage(kUsage);
    *option = value;
  }

  // Export mode takes exactly one positional, the page to read, and refuses --flags.
  if (exported) {
    if (flags || positional.size() != 1) return tools::WrongUsage(kUsage);
    const auto out_format = art::FormatOf(*exported);
    // An unknown extension gives no format and fails this test just as .txt or .xb do.
    if (out_format != art::Format::kAnsi && out_format != art::Format::kBinary) {
      Say(*exported, "pages are written out as .ans or .bin");
      return tools::WrongUsage(kUsage);
    }
    // Input and output are compared before anything is read or written; a nonzero status becomes
    // the exit code.
    if (const int status = tools::RefuseSameFile({positional[0]}, {*exported}); status != 0) return status;
    const auto format = InputFormat(positional[0]);
    if (!format) return tools::WrongUsage(kUsage);
    const auto page = Load(positional[0], *format);
    if (!page) return 1;
    const art::Exported out = out_format == art::Format::kAnsi ? art::ExportAnsi(page->cells, page->ice)
                                                               : art::ExportBinary(page->cells, page->ice);
    if (!out.ok) {
      Say(positional[0], out.reason);
      return 1;
    }
    return tools::WriteResult(*exported, out.bytes);
  }

  // Compile mode takes IN and OUT; the flags file, when given, is checked against IN too.
  if (positional.size() != 2) return tools::WrongUsage(kUsage);
  std::vector<std::string> outputs = {positional[1]};
  if (flags) outputs.push_back(*flags);
  if (const int status = tools::RefuseSameFile({positional[0]}, outputs); status != 0) return status;
  const auto format = InputFormat(positional[0]);
  if (!format) return tools::WrongUsage(kUsage);
  const auto page = Load(positional[0], *format);
  if (!page) return 1;
  const std::vector<std::uint8_t> packed = pagec::Pack(page->cells);
  // The limit is checked only after packing, since the size depends on the cells.
  if (packed.size() > pagec::kMaxPackedBytes) {
    std::string reason = "packs into ";
    reason.append(std::to_string(packed.size())).append(" bytes; the viewer takes at most ");
    Say(positional[0], reason.append(std::to_string(pagec::kMaxPackedBytes))
                           .append(" (a lone cell with character 0 takes two words)"));
    return 1;
  }
  // The flags byte is written only once the packed page is; it holds 1 for iCE colours, else 0.
  if (const int status = tools::WriteResult(positional[1], packed); status != 0) return status;
  if (flags) {
    const std::vector<std::uint8_t> byte = {static_cast<std::uint8_t>(page->ice ? 1 : 0)};
    return tools::WriteResult(*flags, byte);
  }
  return 0;
}

}  // namespace pagec
