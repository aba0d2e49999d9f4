/*
 * Starts burstad through the host runner, with burstad::Main as the body and a window title built
 * from the advert block's built-in text.
 */
#include <string>

#include "burstad/flow.h"
#include "platform/advert_block.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
  const std::string title(advert::BuiltIn().Text(advert::kWindow));
  return vpc::host::RunProgram(
      argc, argv,
      {"burstad", "C:\\KORVENTA\\BURSTAD.EXE", "a 256-colour advert: a burst of particles and a pulsing board banner",
       title + " burst advert"},
      burstad::Main);
}
