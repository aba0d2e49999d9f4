#include "burstad/flow.h"
#include "platform/host/host.h"

int main(int argc, char** argv) {
  return vpc::host::RunProgram(
      argc, argv,
      {"burstad", "C:\\KORVENTA\\BURSTAD.EXE", "a 256-colour advert: a burst of particles and a pulsing board banner"},
      burstad::Main);
}
