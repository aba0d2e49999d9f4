// The formats a recording is written in (recorder.h), each named by the file's extension. What of
// them the installed libraries can write is the recording module's to say (record_loader.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vpc::host {

enum class RecordFormat { kMp4, kMkv, kWebm, kGif };

// The format a path's extension names (in any case), or nothing. A name that is the extension
// alone ("dir/.mp4") names none.
std::optional<RecordFormat> RecordFormatOf(std::string_view path);

// What FFmpeg calls a format's muxer and its encoders.
struct RecordCodecs {
  RecordFormat format;
  const char* extension;
  const char* muxer;
  const char* video;
  const char* audio;  // none for a GIF
};
const RecordCodecs& CodecsOf(RecordFormat format);

// The 4:3 picture of the video formats.
inline constexpr int kRecordWidth = 1440;
inline constexpr int kRecordHeight = 1080;

// The picture size of a recording whose first frame is `width` x `height`.
struct RecordSize {
  int width = 0;
  int height = 0;
};
RecordSize RecordPictureSize(RecordFormat format, int width, int height);

}  // namespace vpc::host
