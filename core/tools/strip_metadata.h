#pragma once
// Removing a picture's hidden details (location, camera, comments, times) for the privacy
// tool, without touching the pixels wherever that is possible.

#include <string>
#include <string_view>

#include "core/tools/picture.h"
#include "core/tools/tool_error.h"

namespace vellumark {

struct StrippedPicture {
  std::string bytes;
  PictureKind kind;  // Png or Jpeg
};

// By the kind the bytes show:
// - PNG: the signature and every whole chunk except eXIf, tEXt, iTXt, zTXt and tIME, byte
//   for byte; anything after the last whole chunk is dropped.
// - JPEG: the APP1 (EXIF, XMP), APP13 (IPTC) and COM segments cut out, everything else byte
//   for byte; but a JPEG whose EXIF turns it (orientation 2 to 8) is decoded upright and
//   written again at quality 95, since cutting the EXIF would leave it on its side.
// - BMP and TIFF: decoded and written as PNG.
// Bytes of no kind, and decoding or encoding failures, are BadPicture.
ToolResult<StrippedPicture> strip_picture_metadata(std::string_view bytes);

}  // namespace vellumark
