#include "pageview/flow.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
  return vpc::host::RunProgram(
      argc, argv,
      {"pageview", "C:\\KORVENTA\\PAGEVIEW.EXE",
       "the KORVENTA information page: scroll with Up, Down, PgUp, PgDn; Esc leaves; /# for the credit line"},
      pageview::Main);
}
