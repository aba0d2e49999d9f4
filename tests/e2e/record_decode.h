// Recordings read back through FFmpeg's libraries, as a player would: streams, codecs, timing,
// and chosen frames scaled back to the machine's size, to compare with snapshots.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/host/picture/rasterizer.h"

namespace e2e {

struct DecodedRecording {
  bool ok = false;
  std::string video_codec;  // the codec's short name ("h264", "vp9", "gif")
  std::string audio_codec;  // empty without sound
  int width = 0;
  int height = 0;
  double video_end = 0;  // seconds: the end of the last frame
  double audio_end = 0;  // seconds: the end of the last sound
  int audio_rate = 0;
  // The picture's frame rate as a player reads it: the container's average (for an MP4, frames
  // over length) and base rate, and the one the codec's stream carries (0 where it carries none).
  double average_frame_rate = 0;
  double base_frame_rate = 0;
  double codec_frame_rate = 0;
  std::vector<double> frame_times;         // the start of each frame, in seconds
  std::vector<vpc::host::Image> pictures;  // at the times asked for, in their order
};

namespace record_detail {

inline vpc::host::Image ToRgb(const AVFrame* frame, int width, int height) {
  vpc::host::Image image;
  image.Resize(width, height);
  SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                      height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
  const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
  sws_setColorspaceDetails(scaler, sws_getCoefficients(space), frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  std::uint8_t* planes[1] = {image.rgb.data()};
  const int strides[1] = {width * 3};
  sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(scaler);
  return image;
}

}  // namespace record_detail

// Reads the recording at `path`; the picture shown at each of `times` (seconds from the start,
// ascending) is scaled to `width` x `height`.
inline DecodedRecording DecodeRecording(const std::string& path, const std::vector<double>& times = {},
                                        int width = vpc::host::kTextWidth, int height = vpc::host::kTextHeight) {
  DecodedRecording out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return out;
  }
  const int video_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio_index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video_index < 0) {
    avformat_close_input(&format);
    return out;
  }
  const AVStream* video_stream = format->streams[video_index];
  const AVCodec* codec = avcodec_find_decoder(video_stream->codecpar->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, video_stream->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  out.video_codec = avcodec_get_name(video_stream->codecpar->codec_id);
  out.width = video_stream->codecpar->width;
  out.height = video_stream->codecpar->height;
  out.average_frame_rate = video_stream->avg_frame_rate.den != 0 ? av_q2d(video_stream->avg_frame_rate) : 0;
  out.base_frame_rate = video_stream->r_frame_rate.den != 0 ? av_q2d(video_stream->r_frame_rate) : 0;
  if (audio_index >= 0) {
    out.audio_codec = avcodec_get_name(format->streams[audio_index]->codecpar->codec_id);
    out.audio_rate = format->streams[audio_index]->codecpar->sample_rate;
  }

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* previous = av_frame_alloc();
  bool have_previous = false;
  double previous_time = 0;
  std::size_t next_time = 0;
  // Times from the first frame on: a container may shift both streams alike, to make room for
  // the sound encoder's priming.
  double origin = -1;  // the first frame's time in the container
  auto seconds = [&](std::int64_t ts, AVRational base) {
    return static_cast<double>(ts) * av_q2d(base) - std::max(origin, 0.0);
  };
  auto take = [&](double until) {
    for (; have_previous && next_time < times.size() && times[next_time] >= previous_time &&
           times[next_time] < until;
         ++next_time) {
      out.pictures.push_back(record_detail::ToRgb(previous, width, height));
    }
  };
  auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const double t = seconds(frame->best_effort_timestamp, video_stream->time_base);
      out.frame_times.push_back(t);
      take(t);
      av_frame_unref(previous);
      av_frame_move_ref(previous, frame);
      have_previous = true;
      previous_time = t;
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    if (packet->stream_index == video_index && origin < 0) {
      origin = static_cast<double>(packet->pts) * av_q2d(stream->time_base);
      out.audio_end -= origin;
    }
    const double end = seconds(packet->pts + packet->duration, stream->time_base);
    if (packet->stream_index == video_index) {
      out.video_end = std::max(out.video_end, end);
      avcodec_send_packet(decoder, packet);
      receive();
    } else if (packet->stream_index == audio_index) {
      out.audio_end = std::max(out.audio_end, end);
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(decoder, nullptr);
  receive();
  take(1e300);
  out.ok = next_time == times.size();
  if (decoder->framerate.num > 0 && decoder->framerate.den > 0) out.codec_frame_rate = av_q2d(decoder->framerate);
  av_frame_free(&frame);
  av_frame_free(&previous);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return out;
}

// The types of a file's top-level boxes (ISO base media format: an MP4), in their order.
inline std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> boxes;
  auto number = [](const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
  };
  for (std::uint64_t at = 0;;) {
    unsigned char head[16];
    file.seekg(static_cast<std::streamoff>(at));
    if (!file.read(reinterpret_cast<char*>(head), 8)) break;
    boxes.emplace_back(reinterpret_cast<const char*>(head + 4), 4);
    std::uint64_t size = number(head, 4);
    if (size == 1) {
      if (!file.read(reinterpret_cast<char*>(head + 8), 8)) break;
      size = number(head + 8, 8);
    }
    if (size < 8) break;  // 0: to the end of the file
    at += size;
  }
  return boxes;
}

// How far two pictures of one size are apart: the mean difference of a colour level, and the
// share of pixels where some level differs by more than `far`.
struct PictureDifference {
  double mean = 0;
  double far_share = 0;
};
inline PictureDifference ComparePictures(const vpc::host::Image& a, const vpc::host::Image& b, int far = 64) {
  PictureDifference d;
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return {255, 1};
  std::uint64_t sum = 0;
  std::uint64_t far_pixels = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int diff = std::abs(int{a.rgb[i + c]} - int{b.rgb[i + c]});
      sum += static_cast<std::uint64_t>(diff);
      worst = std::max(worst, diff);
    }
    if (worst > far) ++far_pixels;
  }
  d.mean = static_cast<double>(sum) / static_cast<double>(a.rgb.size());
  d.far_share = static_cast<double>(far_pixels) / static_cast<double>(a.rgb.size() / 3);
  return d;
}

}  // namespace e2e
