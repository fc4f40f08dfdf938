#include "core/tools/strip_metadata.h"

#include <array>
#include <cstdint>

#include "core/tools/image_library.h"
#include "core/tools/jpeg_segments.h"

namespace vellumark {
namespace {

std::uint64_t be32(std::string_view bytes, size_t at) {
  std::uint64_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

bool is_hidden_png_chunk(std::string_view type) {
  static constexpr std::array<std::string_view, 5> kHidden = {"eXIf", "tEXt", "iTXt", "zTXt",
                                                              "tIME"};
  for (std::string_view hidden : kHidden)
    if (type == hidden) return true;
  return false;
}

ToolResult<StrippedView> strip_png(std::string_view bytes) {
  if (bytes.size() < 8) return tool_fail(ToolError::bad_picture());
  StrippedView out{.kind = PictureKind::Png};
  out.kept.push_back(bytes.substr(0, 8));
  const size_t n = bytes.size();
  size_t p = 8;
  while (p + 12 <= n) {
    const std::uint64_t end = p + 12 + be32(bytes, p);
    if (end > n) break;
    const std::string_view type = bytes.substr(p + 4, 4);
    if (!is_hidden_png_chunk(type)) out.kept.push_back(bytes.substr(p, end - p));
    // The picture ends here; whatever follows (another file, say) is no part of it.
    if (type == "IEND") break;
    p = static_cast<size_t>(end);
  }
  return out;
}

// The orientation the decoder reads from the JPEG's EXIF; 1 when it cannot be read.
int jpeg_orientation(std::string_view bytes) {
  if (!init_image_library()) return 1;
  try {
    return exif_orientation(vips::VImage::new_from_buffer(bytes.data(), bytes.size(), ""));
  } catch (const vips::VError&) {
    vips_error_clear();
    return 1;
  }
}

// EXIF and XMP (APP1), Photoshop and IPTC data (APP13), comments, and the index of the
// further pictures of a multi-picture file (APP2 "MPF", which itself holds EXIF data).
bool is_hidden_jpeg_segment(std::string_view bytes, const JpegSegment& segment) {
  switch (segment.marker) {
    case 0xE1:
    case 0xED:
    case 0xFE:
      return true;
    case 0xE2:
      return segment.start + 8 <= segment.end &&
             bytes.substr(segment.start + 4, 4) == std::string_view("MPF\0", 4);
    default:
      return false;
  }
}

// What decoding needs after the first scan: the scans with their data, the tables they use
// and the end-of-image marker.
bool is_decoding_piece(std::uint8_t marker) {
  return marker == 0xDA || marker == 0xC4 || marker == 0xDB || marker == 0xDD || marker == 0xD9;
}

// The picture decoded upright and written anew: nothing of the file but its pixels is kept.
ToolResult<StrippedView> reencode_as_jpeg(std::string_view bytes) {
  auto picture = decode_picture(bytes);
  if (!picture) return std::unexpected(picture.error());
  auto encoded = encode_jpeg(*picture, 95);
  if (!encoded) return std::unexpected(encoded.error());
  return StrippedView{.written = std::move(*encoded), .kind = PictureKind::Jpeg};
}

// Views into `bytes`, not a copy of them: a photo is nearly all image data, and copying
// tens of megabytes into new memory took longer than everything else of the job.
ToolResult<StrippedView> strip_jpeg(std::string_view bytes) {
  if (jpeg_has_exif(bytes) && jpeg_orientation(bytes) != 1) return reencode_as_jpeg(bytes);
  const std::vector<JpegSegment> head = jpeg_segments(bytes);
  const size_t head_end = head.empty() ? 2 : head.back().end;
  // The head's walk stops at anything it cannot read as a segment, while a decoder passes
  // over stray bytes and reads on: an EXIF segment could follow unseen. Unless the walk
  // reached the first scan, only the pixels are kept.
  const JpegLayout layout = jpeg_layout(bytes);
  if (layout.first_scan != head_end) return reencode_as_jpeg(bytes);
  StrippedView out{.kind = PictureKind::Jpeg};
  out.kept.push_back(bytes.substr(0, 2));  // the start-of-image marker
  for (const JpegSegment& segment : head) {
    if (!is_hidden_jpeg_segment(bytes, segment))
      out.kept.push_back(bytes.substr(segment.start, segment.end - segment.start));
  }
  // From the first scan on, only what decoding needs is kept, up to the main picture's end:
  // comments or EXIF between the scans of a progressive file, and the further pictures (with
  // their own EXIF) after the end marker, all go.
  for (const JpegPiece& piece : layout.from_first_scan) {
    if (!is_decoding_piece(piece.marker)) continue;
    size_t start = piece.start;
    while (start + 1 < piece.end && bytes[start + 1] == '\xFF') ++start;  // fill bytes
    out.kept.push_back(bytes.substr(start, piece.end - start));
  }
  return out;
}

ToolResult<StrippedView> reencode_as_png(std::string_view bytes) {
  auto picture = decode_picture(bytes);
  if (!picture) return std::unexpected(picture.error());
  auto encoded = encode_png(*picture);
  if (!encoded) return std::unexpected(encoded.error());
  return StrippedView{.written = std::move(*encoded), .kind = PictureKind::Png};
}

}  // namespace

ToolResult<StrippedView> strip_picture_metadata_view(std::string_view bytes) {
  const std::optional<PictureKind> kind = picture_kind(bytes);
  if (!kind) return tool_fail(ToolError::bad_picture());
  switch (*kind) {
    case PictureKind::Png:
      return strip_png(bytes);
    case PictureKind::Jpeg:
      return strip_jpeg(bytes);
    case PictureKind::Bmp:
    case PictureKind::Tiff:
      return reencode_as_png(bytes);
  }
  return tool_fail(ToolError::bad_picture());
}

ToolResult<StrippedPicture> strip_picture_metadata(std::string_view bytes) {
  auto view = strip_picture_metadata_view(bytes);
  if (!view) return std::unexpected(view.error());
  if (view->kept.empty()) return StrippedPicture{std::move(view->written), view->kind};
  std::string joined;
  size_t size = 0;
  for (std::string_view piece : view->kept) size += piece.size();
  joined.reserve(size);
  for (std::string_view piece : view->kept) joined.append(piece);
  return StrippedPicture{std::move(joined), view->kind};
}

}  // namespace vellumark
