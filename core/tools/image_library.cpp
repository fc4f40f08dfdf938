#include "core/tools/image_library.h"

#include "core/base/log.h"
#include "core/tools/jpeg_segments.h"

namespace vellumark {
namespace {

bool starts_with(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool init_image_library() {
  static const bool started = [] {
    if (VIPS_INIT("vellumark") != 0) {
      logger("vellumark_core::tools")
          ->error("the picture library did not start: {}", vips_error_buffer());
      vips_error_clear();
      return false;
    }
    // The library's warnings (a damaged tile, an odd tag) would go to standard error; the
    // caller gets the failure itself, so they only go to the debug log.
    g_log_set_handler(
        "VIPS",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
          logger("vellumark_core::tools")->debug("picture library: {}", message ? message : "");
        },
        nullptr);
    // The cache keys loads by the address of the caller's buffer: a later buffer at the same
    // address could be answered with an earlier picture. Every call here is a one-off anyway.
    vips_cache_set_max(0);
    return true;
  }();
  return started;
}

std::uint64_t decoded_size(const vips::VImage& image) {
  const std::uint64_t sample = vips_format_sizeof(image.format());
  return static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) *
         static_cast<std::uint64_t>(image.bands()) * sample;
}

bool within_decoding_limits(std::string_view bytes, std::uint64_t output_bytes) {
  if (output_bytes > kPictureMemoryLimit) return false;
  if (!starts_with(bytes, "\xFF\xD8")) return true;
  const JpegLayout layout = jpeg_layout(bytes);
  return layout.scans <= kMaxJpegScans && layout.scan_blocks <= kMaxJpegScanBlocks &&
         jpeg_coefficient_bytes(layout) <= kPictureMemoryLimit - output_bytes;
}

std::string_view trusted_loader(std::string_view bytes) {
  if (!init_image_library() || bytes.empty()) return {};
  const char* found = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (found == nullptr) {
    vips_error_clear();
    return {};
  }
  static constexpr std::string_view kTrusted[] = {
      "VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer",  "VipsForeignLoadSpngBuffer",
      "VipsForeignLoadTiffBuffer", "VipsForeignLoadGifBuffer",  "VipsForeignLoadNsgifBuffer",
      "VipsForeignLoadWebpBuffer", "VipsForeignLoadHeifBuffer",
  };
  std::string_view name = found;
  for (std::string_view trusted : kTrusted)
    if (name == trusted) return trusted;
  // The general loader reads hundreds of formats, scripts and documents among them; it is
  // only let near bytes that already look like a BMP file.
  if (name == "VipsForeignLoadMagickBuffer" && starts_with(bytes, "BM"))
    return "VipsForeignLoadMagickBuffer";
  return {};
}

int exif_orientation(const vips::VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  int value = 1;
  if (vips_image_get_int(image.get_image(), VIPS_META_ORIENTATION, &value) != 0) {
    vips_error_clear();
    return 1;
  }
  return value >= 1 && value <= 8 ? value : 1;
}

vips::VImage apply_orientation(const vips::VImage& image, int orientation) {
  vips::VImage out = image;
  switch (orientation) {
    case 2:
      out = out.flip(VIPS_DIRECTION_HORIZONTAL);
      break;
    case 3:
      out = out.rot180();
      break;
    case 4:
      out = out.flip(VIPS_DIRECTION_VERTICAL);
      break;
    case 5:
      out = out.rot90().flip(VIPS_DIRECTION_HORIZONTAL);
      break;
    case 6:
      out = out.rot90();
      break;
    case 7:
      out = out.rot270().flip(VIPS_DIRECTION_HORIZONTAL);
      break;
    case 8:
      out = out.rot270();
      break;
    default:
      break;
  }
  // A copy, so removing the tag leaves the caller's image alone.
  out = out.copy();
  out.remove(VIPS_META_ORIENTATION);
  return out;
}

namespace {

// 8-bit sRGB samples with at most `max_bands` bands (3 drops an alpha channel, 4 keeps it).
vips::VImage to_srgb8(const vips::VImage& image, int max_bands) {
  vips::VImage out = image;
  // The decoders' own tags are sometimes loose (a 16-bit grey TIFF marked as plain
  // multiband); the guess is what the colour conversion understands.
  const VipsInterpretation guessed = vips_image_guess_interpretation(out.get_image());
  if (guessed != out.interpretation())
    out = out.copy(vips::VImage::option()->set("interpretation", guessed));
  if (out.interpretation() != VIPS_INTERPRETATION_sRGB || out.format() != VIPS_FORMAT_UCHAR)
    out = out.colourspace(VIPS_INTERPRETATION_sRGB);
  if (out.bands() > max_bands)
    out = out.extract_band(0, vips::VImage::option()->set("n", max_bands));
  if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
  return out;
}

}  // namespace

vips::VImage to_rgb8(const vips::VImage& image) {
  return to_srgb8(image, 3);
}

vips::VImage to_rgba8(const vips::VImage& image) {
  vips::VImage out = to_srgb8(image, 4);
  if (out.bands() == 3) out = out.bandjoin_const({255});
  return out;
}

}  // namespace vellumark
