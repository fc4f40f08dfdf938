/*
 * Shrinks, converts, blurs and strips pictures, saving each result beside its input. Three of the
 * jobs run through each_picture, which reads a file, passes it to the job's own function and saves
 * the Made it returns; the job then adds the message. Blurring takes one file and does these steps
 * itself, with pixelate working on raw RGBA samples in between. The first failure or stop ends a
 * job, and results saved before it stay on disk.
 */
#include "desktop/commands/tools/picture_jobs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/unicode.h"
#include "core/library/human_size.h"
#include "core/tools/image_library.h"
#include "core/tools/strip_metadata.h"
#include "desktop/commands/tools/tool_files.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// A 32-bit float to a pixel index the way a saturating cast does: NaN and negative values
// are 0, values past the range its largest value.
std::uint32_t saturating_index(float value) {
  // Written as a negation so that NaN, for which every comparison is false, also gives 0; `value
  // <= 0` would let it through to the cast.
  if (!(value > 0)) return 0;
  // This is 2^32, the first float past the range, as the largest 32-bit integer has no exact
  // float. Casting such a value would be undefined.
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::string kind_name(PictureKind kind) {
  return to_upper(picture_extension(kind));
}

template <class Make>
Result<ToolOutcome> each_picture(const std::vector<fs::path>& files, const ToolContext& context,
                                 Make make) {
  ToolOutcome outcome;
  for (size_t i = 0; i < files.size(); ++i) {
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    auto picture = read_picture(files[i]);
    if (!picture) return fail(picture.error());
    // `made` may hold views into the bytes of `picture`, so `picture` has to stay alive and
    // unchanged until the save below.
    auto made = make(*picture);
    if (!made) return fail(made.error());
    // `make` can take long, so a stop asked meanwhile is seen before this file's result is
    // written.
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    auto path =
        made->kept.empty()
            ? save_result_file(files[i], made->label, picture_extension(made->kind), made->bytes)
            : save_result_file(files[i], made->label, picture_extension(made->kind), made->kept);
    if (!path) return fail(path.error());
    outcome.outputs.push_back(*path);
    context.control.unit_done(i + 1, files.size());
  }
  return outcome;
}

struct Made {
  // Only a view, so it must refer to text that outlives the save, such as the literals used by the
  // jobs.
  std::string_view label;
  std::string bytes;
  PictureKind kind;
  // When not empty, the result is these pieces of the input's bytes instead of `bytes`.
  std::vector<std::string_view> kept = {};
};

}  // namespace

// Scales the picture so that its longer side equals `box`: 4000 x 3000 in a box of 1000 has the
// factor 0.25 and becomes 1000 x 750. A smaller picture is enlarged, so a caller that doesn't want
// that must check first.
vips::VImage fit_within(const vips::VImage& image, std::uint32_t box, VipsKernel kernel) {
  const double longer = std::max(image.width(), image.height());
  const double factor = box / longer;
  // A very thin picture keeps at least one pixel: 5000 x 1 in a box of 100 would otherwise round
  // to a height of 0.
  const int w = std::max(1, static_cast<int>(std::lround(image.width() * factor)));
  const int h = std::max(1, static_cast<int>(std::lround(image.height() * factor)));
  vips::VImage out = image;
  const bool alpha = out.has_alpha();
  // Colours next to transparent pixels would bleed their hidden colour without this.
  if (alpha) out = out.premultiply();
  // Each direction has its own scale because rounding shifts them apart: 1000 x 333 in a box of
  // 100 becomes 100 x 33, which is 0.1 across but about 0.0991 down.
  out = out.resize(static_cast<double>(w) / image.width(),
                   vips::VImage::option()
                       ->set("vscale", static_cast<double>(h) / image.height())
                       ->set("kernel", kernel));
  // Premultiplying turns the samples into floats, so they are cast back to the format the picture
  // came in.
  if (alpha) out = out.unpremultiply().cast(image.format());
  // resize rounds by itself and can miss the wanted size; embed sets it exactly, repeating the
  // edge pixels where some are lacking.
  if (out.width() != w || out.height() != h)
    out = out.embed(0, 0, w, h, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
  // libvips works lazily. Copying to memory runs the whole chain here, so its errors are thrown
  // inside this call.
  return out.copy_memory();
}

// `area` is in fractions of the picture's size, and `rgba` holds four bytes a pixel with no
// padding between rows. Each cell of the area is filled with its mean colour.
void pixelate(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const BlurArea& area) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // The near edges round down and the far edges up, so a pixel touched only in part is covered
  // too: on a width of 100, x 0.105 and w 0.2 cover the columns from 10 up to, but not including,
  // 31.
  const std::uint32_t left = saturating_index(std::floor(area.x * w));
  const std::uint32_t right = std::min(saturating_index(std::ceil((area.x + area.w) * w)), width);
  const std::uint32_t top = saturating_index(std::floor(area.y * h));
  const std::uint32_t bottom = std::min(saturating_index(std::ceil((area.y + area.h) * h)), height);
  // Also ends areas of no size and those wholly outside: the far edges are capped at the picture
  // and the near ones are not, so the two cross.
  if (right <= left || bottom <= top) return;
  // About three cells fit the height, but none is planned under 8 pixels: a height of 90 gives
  // cells of 30, and a height of 12 gives rows of 8 and 4.
  const std::uint32_t cell = std::max<std::uint32_t>((bottom - top) / 3, 8);
  // The last step is cut to what is left, so y0 lands exactly on `bottom` and cannot wrap; x0 does
  // the same with `right`.
  for (std::uint32_t y0 = top; y0 < bottom; y0 += std::min(cell, bottom - y0)) {
    const std::uint32_t y1 = std::min(bottom, y0 + cell);
    for (std::uint32_t x0 = left; x0 < right; x0 += std::min(cell, right - x0)) {
      const std::uint32_t x1 = std::min(right, x0 + cell);
      // 64 bits, because a 32-bit sum would overflow in a cell of more than 16,843,009 white
      // pixels.
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * width + x0) * 4;
        for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      // Never 0, since both loops run only while a row and a column are left.
      const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      const std::uint8_t mean[3] = {static_cast<std::uint8_t>(sum[0] / count),
                                    static_cast<std::uint8_t>(sum[1] / count),
                                    static_cast<std::uint8_t>(sum[2] / count)};
      for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * width + x0) * 4;
        for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
          p[0] = mean[0];
          p[1] = mean[1];
          p[2] = mean[2];
          // Made opaque, so the old transparency cannot show the outline of what was hidden.
          p[3] = 255;
        }
      }
    }
  }
}

Result<ToolOutcome> shrink_pictures(const std::vector<fs::path>& files, std::uint32_t max_side,
                                    std::uint8_t quality, const ToolContext& context) {
  // 0 becomes 30 and 100 becomes 95.
  const int used = std::clamp<int>(quality, 30, 95);
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  auto outcome = each_picture(files, context, [&](const InputPicture& input) -> Result<Made> {
    auto picture = decode_picture(input.bytes);
    if (!picture) return fail(picture.error().into_message());
    const auto longer = static_cast<std::uint32_t>(std::max(picture->width(), picture->height()));
    // A `max_side` of 0 asks for no resizing, and a picture already within the limit is not
    // enlarged.
    if (max_side != 0 && max_side < longer) {
      try {
        *picture = Picture(fit_within(picture->image(), max_side, VIPS_KERNEL_LANCZOS3));
      } catch (const vips::VError&) {
        // libvips collects its messages in a buffer of its own; left there, this one would turn up
        // in the text of a later error.
        vips_error_clear();
        return fail(ToolError::bad_picture().into_message());
      }
    }
    // PNG stays PNG; the other kinds, BMP and TIFF among them, become JPEG.
    const PictureKind kind = input.kind == PictureKind::Png ? PictureKind::Png : PictureKind::Jpeg;
    auto encoded = encode_picture(*picture, kind, used);
    if (!encoded) return fail(encoded.error().into_message());
    // The totals grow with each encoded picture and are used only once all have been saved.
    before += input.bytes.size();
    after += encoded->size();
    return Made{"smaller", std::move(*encoded), kind};
  });
  if (!outcome) return outcome;
  outcome->message = human_size(before) + " \u2192 " + human_size(after) + ".";
  return outcome;
}

Result<ToolOutcome> convert_pictures(const std::vector<fs::path>& files, PictureKind to,
                                     const ToolContext& context) {
  auto outcome = each_picture(files, context, [&](const InputPicture& input) -> Result<Made> {
    // Pictures already of the kind `to` are decoded and encoded again like the others.
    auto picture = decode_picture(input.bytes);
    if (!picture) return fail(picture.error().into_message());
    auto encoded = encode_picture(*picture, to, 92);
    if (!encoded) return fail(encoded.error().into_message());
    return Made{"converted", std::move(*encoded), to};
  });
  if (!outcome) return outcome;
  outcome->message =
      fmt::format("Saved {} picture{} as {}.", files.size(), plural_s(files.size()), kind_name(to));
  return outcome;
}

Result<ToolOutcome> blur_picture(const fs::path& file, const std::vector<BlurArea>& spots,
                                 const ToolContext& context) {
  auto input = read_picture(file);
  if (!input) return fail(input.error());
  if (spots.empty()) return fail("Pick at least one area to hide.");
  if (spots.size() > kMaxBlurSpots) return fail("That's too many areas to hide at once.");
  auto picture = decode_picture(input->bytes);
  if (!picture) return fail(picture.error().into_message());
  std::optional<Picture> hidden;
  try {
    const vips::VImage rgba = to_rgba8(picture->image());
    size_t size = 0;
    // write_to_memory hands over a buffer from GLib's allocator, so g_free has to release it, also
    // when something below throws.
    std::unique_ptr<std::uint8_t, decltype(&g_free)> samples(
        static_cast<std::uint8_t*>(rgba.write_to_memory(&size)), &g_free);
    const auto width = static_cast<std::uint32_t>(rgba.width());
    const auto height = static_cast<std::uint32_t>(rgba.height());
    // The spots work on the same samples in turn, so where two overlap, the later one averages
    // what the earlier one left.
    for (const BlurArea& spot : spots) pixelate(samples.get(), width, height, spot);
    // new_from_memory borrows the samples; the copy into the picture's own memory is made
    // before they go.
    hidden =
        Picture(vips::VImage::new_from_memory(samples.get(), size, rgba.width(), rgba.height(), 4,
                                              VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                    .copy_memory());
  } catch (const vips::VError&) {
    vips_error_clear();
    return fail(ToolError::bad_picture().into_message());
  }
  // A JPEG stays JPEG and everything else becomes PNG, which keeps the samples exactly.
  const PictureKind kind = input->kind == PictureKind::Jpeg ? PictureKind::Jpeg : PictureKind::Png;
  auto encoded = encode_picture(*hidden, kind, 92);
  if (!encoded) return fail(encoded.error().into_message());
  Made made{"private info hidden", std::move(*encoded), kind};
  if (auto stripped = strip_picture_metadata(made.bytes)) {
    // Bytes and kind are replaced together, so the extension chosen below matches the content.
    made.bytes = std::move(stripped->bytes);
    made.kind = stripped->kind;
  }
  if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
  auto path = save_result_file(file, made.label, picture_extension(made.kind), made.bytes);
  if (!path) return fail(path.error());
  return ToolOutcome{{*path},
                     "Saved " + file_name_or_empty(*path) + ". The original is untouched."};
}

Result<ToolOutcome> strip_location(const std::vector<fs::path>& files, const ToolContext& context) {
  auto outcome = each_picture(files, context, [&](const InputPicture& input) -> Result<Made> {
    // Works on the encoded bytes without decoding them here. Both `written` and `kept` are passed
    // on, and each_picture saves `kept` unless it is empty.
    auto stripped = strip_picture_metadata_view(input.bytes);
    if (!stripped) return fail(stripped.error().into_message());
    return Made{"no location", std::move(stripped->written), stripped->kind,
                std::move(stripped->kept)};
  });
  if (!outcome) return outcome;
  const std::string copies =
      files.size() == 1 ? "a clean copy" : std::to_string(files.size()) + " clean copies";
  outcome->message = "Saved " + copies + ". Location, camera and other hidden details are gone.";
  return outcome;
}

}  // namespace vellumark::app
