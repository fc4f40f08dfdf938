#include "desktop/thumbnails/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include "core/base/private_files.h"
#include "core/base/unicode.h"
#include "core/tools/image_library.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

constexpr double kBox = 720;
constexpr int kQuality = 75;

enum class Format { Png, Jpeg, Bmp, Tiff, Gif, Webp };

std::optional<Format> format_of_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return std::nullopt;
  ext = ascii_lower(ext.substr(1));
  if (ext == "png") return Format::Png;
  if (ext == "jpg" || ext == "jpeg") return Format::Jpeg;
  if (ext == "bmp") return Format::Bmp;
  if (ext == "tif" || ext == "tiff") return Format::Tiff;
  if (ext == "gif") return Format::Gif;
  if (ext == "webp") return Format::Webp;
  return std::nullopt;
}

// Whether the loader libvips picked for the bytes is that of the format the name claims.
bool loader_reads(Format format, std::string_view loader) {
  switch (format) {
    case Format::Png:
      return loader == "VipsForeignLoadPngBuffer" || loader == "VipsForeignLoadSpngBuffer";
    case Format::Jpeg:
      return loader == "VipsForeignLoadJpegBuffer";
    case Format::Bmp:
      return loader == "VipsForeignLoadMagickBuffer";
    case Format::Tiff:
      return loader == "VipsForeignLoadTiffBuffer";
    case Format::Gif:
      return loader == "VipsForeignLoadGifBuffer" || loader == "VipsForeignLoadNsgifBuffer";
    case Format::Webp:
      return loader == "VipsForeignLoadWebpBuffer";
  }
  return false;
}

Result<std::string> read_source(const fs::path& path) {
  // A pipe or device named like a picture would block the reader or never end.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    return fail("could not open " + path.string(), Error("not a file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not open " + path.string());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return fail("could not read " + path.string());
  // No picture within the decoder's memory limit has a larger file.
  if (static_cast<std::uint64_t>(size) > kPictureMemoryLimit)
    return fail("could not decode " + path.string(), Error("the picture is too large"));
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), size)) return fail("could not read " + path.string());
  return bytes;
}

int fitted(double side, double factor) {
  return std::max(1, static_cast<int>(std::lround(side * factor)));
}

std::string vips_message() {
  std::string message = vips_error_buffer();
  vips_error_clear();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "the picture library failed" : message;
}

// libjpeg can decode at 1/2, 1/4 or 1/8 of the size, averaging the picture's blocks on the
// way; the largest step that keeps both sides at or above the target is taken.
int jpeg_shrink(int width, int height, int target_w, int target_h) {
  for (int shrink : {8, 4, 2}) {
    const int w = (width + shrink - 1) / shrink;
    const int h = (height + shrink - 1) / shrink;
    if (w >= target_w && h >= target_h) return shrink;
  }
  return 1;
}

}  // namespace

Result<void> make_thumbnail(const fs::path& source, const fs::path& destination,
                            const fs::path& base) {
  const std::optional<Format> format = format_of_extension(source);
  if (!format)
    return fail("could not decode " + source.string(),
                Error("the file extension names no picture format"));
  if (!init_image_library())
    return fail("could not decode " + source.string(), Error("the picture library did not start"));
  auto bytes = read_source(source);
  if (!bytes) return std::unexpected(bytes.error());
  if (!loader_reads(*format, trusted_loader(*bytes)))
    return fail("could not decode " + source.string(),
                Error("the content is not in the format its extension names"));

  std::string jpeg;
  try {
    vips::VImage header = vips::VImage::new_from_buffer(bytes->data(), bytes->size(), "");
    if (decoded_size(header) > kPictureMemoryLimit)
      return fail("could not decode " + source.string(), Error("the picture is too large"));
    const int orientation = exif_orientation(header);
    const bool sideways = orientation >= 5;
    // The box is fitted to the upright picture; the stored one is resized first (it is
    // smaller by then) and turned afterwards.
    const double upright_w = sideways ? header.height() : header.width();
    const double upright_h = sideways ? header.width() : header.height();
    const double factor = std::min(kBox / upright_w, kBox / upright_h);
    const int target_w = fitted(sideways ? upright_h : upright_w, factor);
    const int target_h = fitted(sideways ? upright_w : upright_h, factor);

    // Read front to back once: the decoder keeps no more than the rows the resize is at.
    auto options = vips::VImage::option()
                       ->set("fail_on", VIPS_FAIL_ON_TRUNCATED)
                       ->set("access", VIPS_ACCESS_SEQUENTIAL);
    if (*format == Format::Jpeg)
      options->set("shrink", jpeg_shrink(header.width(), header.height(), target_w, target_h));
    vips::VImage image = vips::VImage::new_from_buffer(bytes->data(), bytes->size(), "", options);
    // A JPEG in hundreds of scans, or one whose decoder would hold its coefficients beyond
    // the limit, is refused before a pixel is decoded.
    if (!within_decoding_limits(*bytes, decoded_size(image)))
      return fail("could not decode " + source.string(),
                  Error("the picture would take too long or too much memory to decode"));
    image = image.resize(static_cast<double>(target_w) / image.width(),
                         vips::VImage::option()
                             ->set("vscale", static_cast<double>(target_h) / image.height())
                             ->set("kernel", VIPS_KERNEL_LINEAR));
    if (image.width() != target_w || image.height() != target_h)
      image = image.embed(0, 0, target_w, target_h,
                          vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
    // The turn reads the small picture in any order: it is decoded in full first.
    image = image.copy_memory();
    image = apply_orientation(image, orientation);
    image = to_rgb8(image);
    void* data = nullptr;
    size_t size = 0;
    image.write_to_buffer(
        ".jpg", &data, &size,
        vips::VImage::option()->set("Q", kQuality)->set("strip", true)->set("interlace", false));
    jpeg.assign(static_cast<const char*>(data), size);
    g_free(data);
  } catch (const vips::VError&) {
    return fail("could not make a thumbnail of " + source.string(), Error(vips_message()));
  }

  if (destination.has_parent_path()) {
    const fs::path folder = destination.parent_path();
    auto made =
        base.empty() ? create_private_dirs(folder) : create_private_dirs_below(base, folder);
    if (!made) return std::unexpected(made.error());
  }
  return write_private_file(destination, jpeg);
}

}  // namespace vellumark::app
