/*
 * Checks and lists the front end names, both from the one array kFrontEndNames.
 */
#include "platform/host/front_end_names.h"

#include <algorithm>

namespace vpc::host {

bool IsFrontEndName(std::string_view name) {
  return std::find(kFrontEndNames.begin(), kFrontEndNames.end(), name) != kFrontEndNames.end();
}

std::string ListFrontEndNames(std::string_view prefix, std::string_view separator, std::string_view last) {
  std::string list;
  for (std::size_t i = 0; i < kFrontEndNames.size(); ++i) {
    // `last` goes before the final name, `separator` before the others: ("--video=", ", ", " or ")
    // gives "--video=window, --video=terminal or --video=none".
    if (i > 0) list += i + 1 == kFrontEndNames.size() ? last : separator;
    list += prefix;
    list += kFrontEndNames[i];
  }
  return list;
}

}  // namespace vpc::host
