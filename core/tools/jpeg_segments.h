#pragma once
// The marker segments at the head of a JPEG file, and the layout of its main picture, read
// from its bytes alone.
//
// The walks never fail: they stop at the first segment that does not fit, the head's walk
// also at the start of the image data and at any byte that is no marker where one belongs.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellumark {

struct JpegSegment {
  size_t start = 0;         // offset of the 0xFF just before the marker code (after fill bytes)
  std::uint8_t marker = 0;  // the marker code that follows 0xFF
  size_t end = 0;           // start + 2 + the segment's 16-bit big-endian length

  bool operator==(const JpegSegment&) const = default;
};

// The segments before the image data (start of scan) or the end of the image, in order; the
// fill bytes before a marker are passed over, so one segment's end is the next one's start
// only when there are none. The first two bytes (the start-of-image marker) are not looked
// at; fewer than 6 bytes give none.
std::vector<JpegSegment> jpeg_segments(std::string_view bytes);

// True when an APP1 segment's payload begins with "Exif".
bool jpeg_has_exif(std::string_view bytes);

// One piece of a JPEG from its first scan on: a marker segment (a start of scan together
// with the entropy-coded data that follows it) or the end-of-image marker.
struct JpegPiece {
  size_t start = 0;  // offset of the piece's first 0xFF byte
  size_t end = 0;    // offset just after it
  std::uint8_t marker = 0;

  bool operator==(const JpegPiece&) const = default;
};

// One component of a JPEG frame: its sampling factors and its size in 8 × 8 blocks, as the
// decoder lays it out (rounded up to whole units of the sampling).
struct JpegComponent {
  std::uint8_t id = 0;
  int h = 1;
  int v = 1;
  std::uint64_t blocks = 0;
};

// The main picture of a JPEG as a decoder walks it: the frame, every scan up to the
// end-of-image marker, and where that marker lies. Like the decoder, the walk passes over
// bytes that are no marker, fill bytes, and what lies after the first end-of-image marker
// (another picture, in multi-picture and motion-photo files).
struct JpegLayout {
  bool has_frame = false;
  bool progressive = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<JpegComponent> components;
  // Offset of the first start-of-scan marker; npos when there is none.
  size_t first_scan = std::string_view::npos;
  // The pieces from the first scan to the end-of-image marker (or where the walk stopped).
  std::vector<JpegPiece> from_first_scan;
  bool ended = false;  // the end-of-image marker was reached
  int scans = 0;
  // The blocks the decoder goes through over all scans (each scan's components' blocks).
  std::uint64_t scan_blocks = 0;
};

// Walks the bytes of a JPEG (beginning with the start-of-image marker) in one pass.
JpegLayout jpeg_layout(std::string_view bytes);

// The bytes a decoder holds for the coefficients of the whole picture, which it keeps when
// the picture comes in several scans (progressive and multi-scan files): 64 coefficients
// of 2 bytes per block. 0 for a picture in a single scan.
std::uint64_t jpeg_coefficient_bytes(const JpegLayout& layout);

}  // namespace vellumark
