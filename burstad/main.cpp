#include <string>

#include "burstad/flow.h"
#include "platform/host/host.h"
#include "title.h"

int main(int argc, char** argv) {
  const std::string title(gen::kTitle.begin() + gen::kTitleWindowOffset,
                          gen::kTitle.begin() + gen::kTitleWindowOffset + gen::kTitleWindowLength);
  return vpc::host::RunProgram(
      argc, argv,
      {"burstad", "C:\\KORVENTA\\BURSTAD.EXE", "a 256-colour advert: a burst of particles and a pulsing board banner",
       title + " burst advert"},
      burstad::Main);
}
