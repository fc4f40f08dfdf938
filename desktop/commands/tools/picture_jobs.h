#pragma once
// The jobs that make new copies of pictures: smaller, in another format, with areas
// pixelated, or without location and other hidden details. Each result goes next to its
// input; jobs with several inputs finish each input (read, make, save) before the next, and
// each input is one unit of progress.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/tools/picture.h"
#include "desktop/commands/tools/tool_context.h"

namespace vellumark::app {

// The most areas one "blur" job pixelates: each goes over its part of the picture again.
inline constexpr std::size_t kMaxBlurSpots = 1'000;

// An area of a picture: left, top, width and height as fractions of its width and height,
// from the top left.
struct BlurArea {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  bool operator==(const BlurArea&) const = default;
};

// The picture scaled so that it fits within box × box pixels, keeping its proportions:
// each side the nearest whole number of pixels, at least 1. Smaller pictures are enlarged.
// Throws vips::VError.
vips::VImage fit_within(const vips::VImage& image, std::uint32_t box, VipsKernel kernel);

// Pixelates one area of 8-bit RGBA samples (`width` × `height`, row by row) in place: the
// area's edges are rounded outwards to whole pixels and cut at the picture's, its cells
// are a third of its height (8 pixels at least), each cell takes its pixels' mean colour,
// opaque.
void pixelate(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const BlurArea& area);

// "shrink": fits each picture within max_side × max_side (0: keeps its size) with a
// three-lobe Lanczos filter and encodes it again (PNG stays PNG, everything else becomes
// JPEG at the quality held to 30–95). "before → after." in human sizes.
Result<ToolOutcome> shrink_pictures(const std::vector<std::filesystem::path>& files,
                                    std::uint32_t max_side, std::uint8_t quality,
                                    const ToolContext& context);

// "convert": each picture encoded in `to` (JPEG at quality 92). "Saved n picture(s) as X."
Result<ToolOutcome> convert_pictures(const std::vector<std::filesystem::path>& files,
                                     PictureKind to, const ToolContext& context);

// "blur": the areas pixelated one after another, saved as JPEG for a JPEG input and PNG
// otherwise, without hidden details. "Saved name. The original is untouched."
Result<ToolOutcome> blur_picture(const std::filesystem::path& file,
                                 const std::vector<BlurArea>& spots, const ToolContext& context);

// "strip_location": each picture without its location, camera and other hidden details.
// "Saved a clean copy. …" or "Saved n clean copies. …".
Result<ToolOutcome> strip_location(const std::vector<std::filesystem::path>& files,
                                   const ToolContext& context);

}  // namespace vellumark::app
