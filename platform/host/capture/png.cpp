/*
 * Encodes and decodes 8-bit RGB pictures as PNG through libpng. Writing goes through WriteRows,
 * whose own write and flush callbacks keep the errno of a failed fwrite or fflush in a PngSink, so
 * WritePng can give the system's reason rather than libpng's text. The path overload opens the
 * file itself and puts the path before any reason. Reading takes only 8-bit RGB or RGBA, drops
 * alpha, and sizes the Image from the header before reading rows. A libpng error longjmps back to
 * the setjmp in each helper, which frees libpng's structures and returns false.
 */
#include "platform/host/capture/png.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host/capture/file.h"

namespace vpc::host {
namespace {

// Keeps libpng's message in the string passed as the error pointer (WritePng's `error` when
// writing, none when reading), then jumps back to the setjmp of WriteRows or ReadRows; it never
// returns.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error != nullptr) *error = message;
  png_longjmp(png, 1);
}

// Warnings neither fail the call nor reach the reason.
void OnPngWarning(png_structp, png_const_charp) {}

// Where the PNG's bytes go, and why they could not go there (an errno value; 0 while all is well).
struct PngSink {
  std::FILE* file;
  int error;
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // Cleared so that a short write that sets no errno is told as EIO rather than with an older
  // code.
  errno = 0;
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->error = errno != 0 ? errno : EIO;
    // png_error ends in OnPngError's longjmp; sink->error is kept and WritePng prefers it over
    // libpng's message.
    png_error(png, std::strerror(sink->error));
  }
}

void FlushData(png_structp png) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) {
    sink->error = errno != 0 ? errno : EIO;
    png_error(png, std::strerror(sink->error));
  }
}

// libpng reports errors by longjmp: nothing with a destructor lives in the frames it crosses.
bool WriteRows(PngSink* sink, const Image& image, std::string* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 on the way in and nonzero when OnPngError jumps back; either failure frees what
  // was created.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Through our own calls, so that a failed write is reported with the system's reason.
  png_set_write_fn(png, sink, WriteData, FlushData);
  // Depth 8 and RGB make each row width*3 bytes: for a width of 720, row y starts at byte y*2160
  // of image.rgb.
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // The offset is computed in size_t so that y*width*3 cannot overflow an int on large pictures.
    png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadRows(std::FILE* file, Image* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_byte colour_type = png_get_color_type(png, info);
  // Grey, palette or 16-bit pictures are refused rather than converted.
  if (png_get_bit_depth(png, info) != 8 ||
      (colour_type != PNG_COLOR_TYPE_RGB && colour_type != PNG_COLOR_TYPE_RGB_ALPHA)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // With alpha stripped and the info updated, rows come out 3 bytes a pixel, the layout of
  // image->rgb.
  if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA) png_set_strip_alpha(png);
  png_read_update_info(png, info);
  // Resized first so that image->rgb holds height rows of width*3 bytes before any row is read
  // into it.
  image->Resize(static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info)));
  for (int y = 0; y < image->height; ++y) {
    png_read_row(png, image->rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->width) * 3,
                 nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool WritePng(std::FILE* file, const Image& image, std::string& error) {
  error.clear();
  // A picture with no pixels is refused before libpng is set up.
  if (image.width <= 0 || image.height <= 0) {
    error = "empty picture";
    return false;
  }
  PngSink sink{file, 0};
  if (!WriteRows(&sink, image, &error)) {
    // The system's errno wins over libpng's message, which wins over the fallback.
    if (sink.error != 0) {
      error = std::strerror(sink.error);
    } else if (error.empty()) {
      error = "cannot encode the picture";
    }
    return false;
  }
  // Buffered bytes are flushed here so that their failure is reported while the file stays open
  // for the caller.
  if (std::fflush(file) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Image& image, std::string& error) {
  File file = OpenFile(path, "wb");
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WritePng(file.get(), image, error);
  // A failed close replaces the reason only when the write had succeeded; otherwise the first
  // reason stays.
  if (!CloseFile(file) && ok) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

std::optional<Image> ReadPng(const std::string& path) {
  const File file = OpenFile(path, "rb");
  if (file == nullptr) return std::nullopt;
  Image image;
  // On any failure the partly filled image is dropped and nothing is returned.
  if (!ReadRows(file.get(), &image)) return std::nullopt;
  return image;
}

}  // namespace vpc::host
