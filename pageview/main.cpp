/*
 * Runs pageview::Main under the host with its name, DOS path, help text, and a window title built
 * from the built-in advert's window text.
 */
#include <string>

#include "pageview/flow.h"
#include "platform/advert_block.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
  const std::string title(advert::BuiltIn().Text(advert::kWindow));
  return vpc::host::RunProgram(
      argc, argv,
      {"pageview", "C:\\KORVENTA\\PAGEVIEW.EXE",
       "the KORVENTA information page: scroll with Up, Down, PgUp, PgDn; Esc leaves; /# for the credit line",
       title + " information page"},
      pageview::Main);
}
