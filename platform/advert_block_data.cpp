// One program's advert block (advert_block.h), as the build made it: KORVENTA_ADVERT_BLOCK names
// the file of its bytes (advertc's --include output, numbers separated by commas). On its own, so
// that no other part of the program sees what the block holds.
#include <cstdio>
#include <cstdlib>

#include "platform/advert_block.h"

namespace advert {

namespace {

alignas(16) const std::uint8_t kBuiltInBytes[] = {
#include KORVENTA_ADVERT_BLOCK
};

}  // namespace

const Block& BuiltIn() {
  static const Block block = [] {
    Block read;
    std::string reason;
    if (!read.Read(std::span<const std::uint8_t>(kBuiltInBytes, sizeof kBuiltInBytes), reason)) {
      std::fprintf(stderr, "the program's advert block is broken: %s\n", reason.c_str());
      std::exit(70);
    }
    return read;
  }();
  return block;
}

}  // namespace advert
