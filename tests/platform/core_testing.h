// Machine settings the core tests start from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace vpc {

// A machine whose DOS clock starts at `hundredths` after midnight.
inline PcConfig AtTime(std::uint32_t hundredths) {
  PcConfig config;
  config.time_of_day_hundredths = hundredths;
  return config;
}

// A machine with `bytes` of free memory for the program's heap.
inline PcConfig WithHeap(std::size_t bytes) {
  PcConfig config;
  config.heap_bytes = bytes;
  return config;
}

}  // namespace vpc
