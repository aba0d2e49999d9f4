#include <string>

#include "pageview/flow.h"
#include "platform/host/host.h"
#include "title.h"

int main(int argc, char** argv) {
  const std::string title(gen::kTitle.begin() + gen::kTitleWindowOffset,
                          gen::kTitle.begin() + gen::kTitleWindowOffset + gen::kTitleWindowLength);
  return vpc::host::RunProgram(
      argc, argv,
      {"pageview", "C:\\KORVENTA\\PAGEVIEW.EXE",
       "the KORVENTA information page: scroll with Up, Down, PgUp, PgDn; Esc leaves; /# for the credit line",
       title + " information page"},
      pageview::Main);
}
