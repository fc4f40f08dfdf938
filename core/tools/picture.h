#pragma once
// Pictures for the offline tools: the kind a file's bytes show, decoding upright, and
// encoding as PNG, JPEG, BMP or TIFF.
//
// All functions are pure (bytes in, bytes or pictures out), write no files and may run on
// several threads at once.

#include <optional>
#include <string>
#include <string_view>
#include <vips/vips8>

#include "core/tools/tool_error.h"

namespace vellumark {

// The picture formats the tools write, in this order.
enum class PictureKind { Png, Jpeg, Bmp, Tiff };

// The file extension of a kind's output: "png", "jpg", "bmp", "tiff".
std::string_view picture_extension(PictureKind kind);

// The kind the content signature of a file's bytes shows; none for any other format (GIF,
// WebP, ...) and for bytes that are no picture. Only the bytes count, never a name.
std::optional<PictureKind> picture_kind(std::string_view bytes);

// A decoded raster picture with its pixels in memory, in the pixel format the file had
// (grey or colour, with or without alpha, 8 or 16 bits, or floating point).
class Picture {
 public:
  explicit Picture(vips::VImage image) : image_(std::move(image)) {}
  int width() const { return image_.width(); }
  int height() const { return image_.height(); }
  const vips::VImage& image() const { return image_; }

 private:
  vips::VImage image_;
};

// Decodes a picture file's bytes and turns it upright by its EXIF orientation. The format
// comes from the bytes; a picture whose decoding would take more than the limits allow
// (within_decoding_limits: 512 MiB held by the decoder, a JPEG's scans), or that cannot be
// recognised or decoded in full, is BadPicture.
ToolResult<Picture> decode_picture(std::string_view bytes);

// Encodes a picture as a whole file in memory. `jpeg_quality` (1 to 100, held there) is
// used for Jpeg only. PNG keeps the picture's own pixel format; JPEG, BMP and TIFF are
// written as 8-bit RGB. No metadata is written. An encoder failure is BadPicture.
ToolResult<std::string> encode_picture(const Picture& picture, PictureKind kind, int jpeg_quality);
ToolResult<std::string> encode_png(const Picture& picture);
// A baseline JPEG of 8-bit RGB (alpha dropped) at the given quality.
ToolResult<std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace vellumark
