#pragma once
// The jobs between pictures and PDF pages: pictures into a new PDF, one page of its exact
// size per picture; and the pictures of a scanned PDF's pages saved as picture files.

#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "desktop/commands/tools/tool_context.h"

namespace vellumark::app {

// "images_to_pdf": a new PDF (version 1.5) with one page per picture, in order, each page
// the picture's size at 0.75 points a pixel. A JPEG without EXIF in three colour components
// goes in byte for byte; another JPEG without EXIF is encoded again (quality 92); every
// other picture goes in as its upright RGB samples, deflated. A picture is one unit of
// progress. "Put n picture(s) into name."
Result<ToolOutcome> images_to_pdf(const std::vector<std::filesystem::path>& files,
                                  const ToolContext& context);

// "pdf_to_images": each page that is one picture (JPEG, or 8-bit RGB or grey Flate samples
// written as PNG) and has no text, saved as "Stem (page n).jpg" or ".png". A page is one
// unit of progress. "Saved n picture(s)." with a note of the pages left out.
Result<ToolOutcome> pdf_to_images(const std::filesystem::path& file, const ToolContext& context);

}  // namespace vellumark::app
