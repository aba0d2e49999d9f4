// What a file's name says of it, for the host and the tools alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace vpc {

// Whether `name` ends in `extension` (".png", ".psf.gz"), its ASCII letters in any case: "A.MKV"
// ends in ".mkv". The extension is given in lower case; a name that is the extension alone ends
// in it too.
inline bool HasExtension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  const std::string_view tail = name.substr(name.size() - extension.size());
  return std::equal(tail.begin(), tail.end(), extension.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

}  // namespace vpc
