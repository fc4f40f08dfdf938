#include "core/tools/jpeg_segments.h"

namespace vellumark {
namespace {

std::uint8_t byte_at(std::string_view bytes, size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

}  // namespace

std::vector<JpegSegment> jpeg_segments(std::string_view bytes) {
  std::vector<JpegSegment> segments;
  const size_t n = bytes.size();
  if (n < 6) return segments;
  // Each step reads four bytes at p, and the loop only goes on while four remain.
  size_t p = 2;
  while (true) {
    if (byte_at(bytes, p) != 0xFF) break;
    const std::uint8_t marker = byte_at(bytes, p + 1);
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = (size_t{byte_at(bytes, p + 2)} << 8) | byte_at(bytes, p + 3);
    const size_t end = p + 2 + length;
    if (end > n) break;
    segments.push_back({p, marker, end});
    p = end;
    if (end + 4 > n) break;
  }
  return segments;
}

bool jpeg_has_exif(std::string_view bytes) {
  for (const JpegSegment& segment : jpeg_segments(bytes)) {
    if (segment.marker != 0xE1) continue;
    if (segment.start + 8 <= bytes.size() && bytes.substr(segment.start + 4, 4) == "Exif")
      return true;
  }
  return false;
}

}  // namespace vellumark
