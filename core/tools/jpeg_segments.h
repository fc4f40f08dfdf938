#pragma once
// The marker segments at the head of a JPEG file, read from its bytes alone.
//
// The walk never fails: it stops at the first segment that does not fit, and at the start
// of the image data.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellumark {

struct JpegSegment {
  size_t start = 0;         // offset of the segment's 0xFF marker byte
  std::uint8_t marker = 0;  // the marker code that follows 0xFF
  size_t end = 0;           // start + 2 + the segment's 16-bit big-endian length

  bool operator==(const JpegSegment&) const = default;
};

// The segments before the image data (start of scan) or the end of the image. The first two
// bytes (the start-of-image marker) are not looked at; fewer than 6 bytes give none.
std::vector<JpegSegment> jpeg_segments(std::string_view bytes);

// True when an APP1 segment's payload begins with "Exif".
bool jpeg_has_exif(std::string_view bytes);

}  // namespace vellumark
