/*
 * Maps each RecordFormat to its extension, muxer and encoder names through one table, finds the
 * format a path names, and works out a recording's picture size.
 */
#include "platform/host/capture/record_format.h"

#include <algorithm>

#include "platform/file_names.h"
#include "platform/host/picture/rasterizer.h"
#include "platform/host/picture/sharp_scaler.h"

namespace vpc::host {
namespace {

constexpr RecordCodecs kFormats[] = {
    {RecordFormat::kMp4, ".mp4", "mp4", "libx264", "aac"},
    {RecordFormat::kMkv, ".mkv", "matroska", "libx264", "aac"},
    {RecordFormat::kWebm, ".webm", "webm", "libvpx-vp9", "libopus"},
    {RecordFormat::kGif, ".gif", "gif", "gif", nullptr},
};

}  // namespace

const RecordCodecs& CodecsOf(RecordFormat format) {
  for (const RecordCodecs& codecs : kFormats) {
    if (codecs.format == format) return codecs;
  }
  // A format absent from the table falls back to the first entry.
  return kFormats[0];
}

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
  for (const RecordCodecs& codecs : kFormats) {
    const std::string_view extension = codecs.extension;
    // The extension must follow at least one character that is not '/': "a.mp4" has 5 > 4
    // characters and 'a' at index 0, so it names MP4.
    if (HasExtension(path, extension) && path.size() > extension.size() &&
        path[path.size() - extension.size() - 1] != '/') {
      return codecs.format;
    }
  }
  return std::nullopt;
}

RecordSize RecordPictureSize(RecordFormat format, int width, int height) {
  // The video formats always take the fixed 4:3 size, whatever the first frame's size.
  if (format != RecordFormat::kGif) return {kRecordWidth, kRecordHeight};
  // Whole multiples of each side up to 720x400: 720x400 for text, 640x400 for mode 13h.
  return {width * SharpMultiple(width, kTextWidth), height * SharpMultiple(height, kTextHeight)};
}

}  // namespace vpc::host
