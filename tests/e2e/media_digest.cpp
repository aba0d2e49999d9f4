// media_digest FILE: what a player gets out of a recording, one line a decoded frame, so that two
// recordings can be compared by what they show and play rather than by their bytes.
//
//   video PTS_SECONDS WIDTHxHEIGHT FORMAT SHA1   one line a decoded picture (every plane's visible
//                                                 bytes, row by row)
//   audio SAMPLES SHA1                           the decoded sound of the whole file, as one digest
//
// Everything is read through FFmpeg's libraries and digested with libavutil's SHA-1, so the
// program depends on nothing of the host it checks. Exit code 1 when the file cannot be decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/sha.h>
}

namespace {

std::string Hex(AVSHA* sha) {
  std::uint8_t digest[20];
  av_sha_final(sha, digest);
  std::string text;
  char byte[3];
  for (std::uint8_t b : digest) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    text += byte;
  }
  return text;
}

void DigestPicture(const AVFrame* frame, double seconds) {
  const auto pixel_format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(pixel_format);
  const bool paletted = (format->flags & AV_PIX_FMT_FLAG_PAL) != 0;
  AVSHA* sha = av_sha_alloc();
  av_sha_init(sha, 160);
  for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
    if (paletted && plane == 1) {  // the palette: 256 entries of 4 bytes
      av_sha_update(sha, frame->data[1], 256 * 4);
      continue;
    }
    const bool chroma = !paletted && (plane == 1 || plane == 2);
    const int rows = chroma ? AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h) : frame->height;
    const int bytes = av_image_get_linesize(pixel_format, frame->width, plane);
    for (int y = 0; y < rows; ++y) {
      av_sha_update(sha, frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                    static_cast<unsigned>(bytes));
    }
  }
  std::printf("video %.6f %dx%d %s %s\n", seconds, frame->width, frame->height, format->name, Hex(sha).c_str());
  av_free(sha);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: media_digest FILE\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, argv[1], nullptr, nullptr) < 0 || avformat_find_stream_info(input, nullptr) < 0) {
    std::fprintf(stderr, "media_digest: %s cannot be read\n", argv[1]);
    return 1;
  }
  AVCodecContext* decoders[16] = {};
  for (unsigned i = 0; i < input->nb_streams && i < 16; ++i) {
    const AVCodecParameters* parameters = input->streams[i]->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) continue;
    decoders[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[i], parameters);
    decoders[i]->thread_count = 1;
    if (avcodec_open2(decoders[i], codec, nullptr) < 0) {
      std::fprintf(stderr, "media_digest: %s: stream %u cannot be decoded\n", argv[1], i);
      return 1;
    }
  }
  AVSHA* sound = av_sha_alloc();
  av_sha_init(sound, 160);
  std::int64_t samples = 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](unsigned stream) {
    AVCodecContext* decoder = decoders[stream];
    while (avcodec_receive_frame(decoder, frame) == 0) {
      if (decoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        const std::int64_t pts = frame->best_effort_timestamp;
        DigestPicture(frame, pts == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(pts) * av_q2d(input->streams[stream]->time_base));
      } else {
        const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) != 0;
        const int channels = frame->ch_layout.nb_channels;
        const int planes = planar ? channels : 1;
        const int per_plane = bytes * frame->nb_samples * (planar ? 1 : channels);
        for (int p = 0; p < planes; ++p) av_sha_update(sound, frame->extended_data[p], static_cast<unsigned>(per_plane));
        samples += frame->nb_samples;
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(input, packet) >= 0) {
    const unsigned stream = static_cast<unsigned>(packet->stream_index);
    if (stream < 16 && decoders[stream] != nullptr && avcodec_send_packet(decoders[stream], packet) == 0) {
      drain(stream);
    }
    av_packet_unref(packet);
  }
  for (unsigned i = 0; i < 16; ++i) {
    if (decoders[i] == nullptr) continue;
    avcodec_send_packet(decoders[i], nullptr);
    drain(i);
    avcodec_free_context(&decoders[i]);
  }
  if (samples > 0) std::printf("audio %lld %s\n", static_cast<long long>(samples), Hex(sound).c_str());
  av_free(sound);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&input);
  return 0;
}
