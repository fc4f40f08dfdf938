#pragma once
// Removing a picture's hidden details (location, camera, comments, times) for the privacy
// tool, without touching the pixels wherever that is possible.

#include <string>
#include <string_view>
#include <vector>

#include "core/tools/picture.h"
#include "core/tools/tool_error.h"

namespace vellumark {

struct StrippedPicture {
  std::string bytes;
  PictureKind kind;  // Png or Jpeg
};

// By the kind the bytes show:
// - PNG: the signature and every whole chunk up to IEND except eXIf, tEXt, iTXt, zTXt and
//   tIME, byte for byte; anything after IEND or the last whole chunk is dropped.
// - JPEG: of the segments before the first scan, the APP1 (EXIF, XMP), APP13 (IPTC), COM and
//   APP2 "MPF" (the multi-picture index) segments cut out and every other segment kept byte
//   for byte (fill bytes before the markers dropped); from the first scan on, only the scans with
//   their data, the DHT, DQT and DRI segments and the end-of-image marker, and nothing after
//   it (the further pictures of a multi-picture or motion-photo file carry EXIF of their
//   own). A JPEG whose EXIF turns it (orientation 2 to 8) is decoded upright and written
//   again at quality 95 instead, since cutting the EXIF would leave it on its side; so is
//   one whose head the walk cannot follow up to its first scan (stray bytes between the
//   segments, a marker without a length), since details could hide past the point where
//   the walk stopped, and a decoder passes over such bytes.
// - BMP and TIFF: decoded and written as PNG.
// Bytes of no kind, and decoding or encoding failures, are BadPicture.
ToolResult<StrippedPicture> strip_picture_metadata(std::string_view bytes);

// The same result without copying what it keeps of `bytes`: where the details are cut out
// (PNG, and JPEG that is not written anew), the new file is `kept`, views into `bytes` in
// order, valid as long as they are; where the picture is written anew, `kept` is empty and
// the new file is `written`.
struct StrippedView {
  std::vector<std::string_view> kept;
  std::string written;
  PictureKind kind = PictureKind::Png;
};
ToolResult<StrippedView> strip_picture_metadata_view(std::string_view bytes);

}  // namespace vellumark
