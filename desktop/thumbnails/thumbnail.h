#pragma once
// The small JPEG previews the pages show of screenshots and pictures.

#include <filesystem>

#include "core/base/error.h"

namespace vellumark::app {

// Writes a JPEG (quality 75, 8-bit RGB) of the picture at `source`, scaled to touch a
// 720 × 720 box on one side (smaller pictures are enlarged), each side at least 1 pixel,
// and turned upright by its EXIF orientation. The format is chosen by the source's file
// extension (png, jpg, jpeg, bmp, tif, tiff, gif, webp; any case), not by its content.
// An alpha channel is dropped without compositing.
//
// The thumbnail reaches `destination` whole or not at all: it is written to a temporary
// file of mode 0600 in the same folder and renamed into place. Missing folders above it are
// created with mode 0700; with a `base`, only those below it, and a `base` that is gone
// fails the write (a thumbnail never brings back a data folder removed meanwhile). Errors
// name what failed: decoding, encoding or writing.
Result<void> make_thumbnail(const std::filesystem::path& source,
                            const std::filesystem::path& destination,
                            const std::filesystem::path& base = {});

}  // namespace vellumark::app
