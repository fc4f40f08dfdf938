#include "core/tools/picture.h"

#include <algorithm>
#include <cstddef>

#include "core/tools/image_library.h"

namespace vellumark {
namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

std::string take_buffer(void* data, size_t size) {
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

// Interpretations that are no plain grey or RGB (printing inks, the CIE spaces) are turned
// into sRGB at decoding, so every picture downstream is grey or colour.
bool is_plain_interpretation(VipsInterpretation interpretation) {
  switch (interpretation) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB:
    case VIPS_INTERPRETATION_MULTIBAND:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string_view picture_extension(PictureKind kind) {
  switch (kind) {
    case PictureKind::Png:
      return "png";
    case PictureKind::Jpeg:
      return "jpg";
    case PictureKind::Bmp:
      return "bmp";
    case PictureKind::Tiff:
      return "tiff";
  }
  return "png";
}

std::optional<PictureKind> picture_kind(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return PictureKind::Png;
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return PictureKind::Jpeg;
  if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv)) return PictureKind::Tiff;
  if (starts_with(bytes, "BM"sv)) return PictureKind::Bmp;
  return std::nullopt;
}

ToolResult<Picture> decode_picture(std::string_view bytes) {
  if (trusted_loader(bytes).empty()) return tool_fail(ToolError::bad_picture());
  try {
    // Read front to back into memory once; truncated data is a failure, not a picture with
    // a grey bottom. (A picture opened for random access could be spilled to a temporary
    // file, and these are private pictures.)
    vips::VImage image =
        vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                      vips::VImage::option()
                                          ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                          ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    if (!within_decoding_limits(bytes, decoded_size(image)))
      return tool_fail(ToolError::bad_picture());
    const int orientation = exif_orientation(image);
    // Decoding in full here means a damaged picture fails now, not later in an encoder, and
    // the picture no longer depends on the caller's bytes.
    image = image.copy_memory();
    image = apply_orientation(image, orientation);
    if (orientation != 1) image = image.copy_memory();
    if (!is_plain_interpretation(image.interpretation()))
      image = image.colourspace(VIPS_INTERPRETATION_sRGB).copy_memory();
    return Picture(image);
  } catch (const vips::VError&) {
    vips_error_clear();
    return tool_fail(ToolError::bad_picture());
  }
}

ToolResult<std::string> encode_png(const Picture& picture) {
  if (!init_image_library()) return tool_fail(ToolError::bad_picture());
  try {
    void* data = nullptr;
    size_t size = 0;
    picture.image().write_to_buffer(".png", &data, &size,
                                    vips::VImage::option()->set("strip", true));
    return take_buffer(data, size);
  } catch (const vips::VError&) {
    vips_error_clear();
    return tool_fail(ToolError::bad_picture());
  }
}

ToolResult<std::string> encode_jpeg(const Picture& picture, int quality) {
  if (!init_image_library()) return tool_fail(ToolError::bad_picture());
  try {
    void* data = nullptr;
    size_t size = 0;
    to_rgb8(picture.image())
        .write_to_buffer(".jpg", &data, &size,
                         vips::VImage::option()
                             ->set("Q", std::clamp(quality, 1, 100))
                             ->set("strip", true)
                             ->set("interlace", false));
    return take_buffer(data, size);
  } catch (const vips::VError&) {
    vips_error_clear();
    return tool_fail(ToolError::bad_picture());
  }
}

ToolResult<std::string> encode_picture(const Picture& picture, PictureKind kind, int jpeg_quality) {
  switch (kind) {
    case PictureKind::Png:
      return encode_png(picture);
    case PictureKind::Jpeg:
      return encode_jpeg(picture, jpeg_quality);
    case PictureKind::Bmp:
    case PictureKind::Tiff:
      break;
  }
  if (!init_image_library()) return tool_fail(ToolError::bad_picture());
  try {
    vips::VImage rgb = to_rgb8(picture.image());
    void* data = nullptr;
    size_t size = 0;
    if (kind == PictureKind::Bmp) {
      // BMP has no encoder of libvips's own; the general one writes it by format name.
      if (vips_magicksave_buffer(rgb.get_image(), &data, &size, "format", "bmp", "strip", TRUE,
                                 nullptr) != 0)
        throw vips::VError();
    } else {
      rgb.write_to_buffer(".tif", &data, &size, vips::VImage::option()->set("strip", true));
    }
    return take_buffer(data, size);
  } catch (const vips::VError&) {
    vips_error_clear();
    return tool_fail(ToolError::bad_picture());
  }
}

}  // namespace vellumark
