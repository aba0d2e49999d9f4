// PNG files of pictures (8-bit RGB), through libpng.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/host/picture/rasterizer.h"

namespace vpc::host {

// Writes `image` to an open file (left open). False, with a reason in `error`, on failure.
bool WritePng(std::FILE* file, const Image& image, std::string& error);
bool WritePng(const std::string& path, const Image& image, std::string& error);

// Reads an 8-bit RGB or RGBA PNG (alpha dropped); nothing when the file is missing or is not
// such a picture.
std::optional<Image> ReadPng(const std::string& path);

}  // namespace vpc::host
