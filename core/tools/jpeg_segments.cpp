/*
 * Two separate walks over JPEG markers, neither of which decodes any picture data. The head's walk
 * steps strictly from one segment length to the next, while the layout's walk searches for each
 * next marker and so gets past stray bytes and scan data. In the layout's walk the frame header
 * fixes the block count of each component, and every later scan header adds up the counts of the
 * components it names. A scan that comes before the frame therefore adds to the scan count but not
 * to the blocks.
 */
#include "core/tools/jpeg_segments.h"

#include <algorithm>
#include <cstring>

namespace vellumark {
namespace {

// The cast matters where char is signed: 0xFF would otherwise read as -1 and equal no marker byte.
// The index is not checked, so callers compare it with the size first.
std::uint8_t byte_at(std::string_view bytes, size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// 0xC4, 0xC8 and 0xCC lie inside the range but do not begin a frame: they are Huffman tables, a
// reserved code and arithmetic coding conditions.
bool is_frame_marker(std::uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool is_restart_marker(std::uint8_t m) {
  return m >= 0xD0 && m <= 0xD7;
}

// The offset of the 0xFF that begins the next marker at or after `p`, as a decoder finds it:
// bytes before it are passed over, a 0xFF followed by 0x00 is data, 0xFF fill bytes belong to
// the marker, and within entropy-coded data restart markers are data too. npos when none.
size_t next_marker(std::string_view bytes, size_t p, bool in_scan_data) {
  const size_t n = bytes.size();
  while (p < n) {
    const void* ff = std::memchr(bytes.data() + p, 0xFF, n - p);
    if (ff == nullptr) return std::string_view::npos;
    p = static_cast<size_t>(static_cast<const char*>(ff) - bytes.data());
    size_t q = p + 1;
    while (q < n && byte_at(bytes, q) == 0xFF) ++q;
    // A run of 0xFF that reaches the end has no code after it, so it counts as no marker.
    if (q >= n) return std::string_view::npos;
    const std::uint8_t code = byte_at(bytes, q);
    if (code == 0x00 || (in_scan_data && is_restart_marker(code))) {
      p = q + 1;
      continue;
    }
    return p;
  }
  return std::string_view::npos;
}

// The offset of the marker code of the marker whose first 0xFF is at `p`.
size_t code_offset(std::string_view bytes, size_t p) {
  while (byte_at(bytes, p) == 0xFF) ++p;
  // The loop needs no bounds check because next_marker only returns an offset whose run of 0xFF is
  // followed by some other byte.
  return p;
}

void read_frame(std::string_view segment, JpegLayout& layout) {
  // P, Y (2), X (2), Nf, then Nf × (id, H << 4 | V, table).
  if (segment.size() < 6) return;
  const size_t count = byte_at(segment, 5);
  // A frame too short for its component count leaves has_frame false, so a later frame header can
  // still be read.
  if (count == 0 || segment.size() < 6 + 3 * count) return;
  layout.height = (std::uint32_t{byte_at(segment, 1)} << 8) | byte_at(segment, 2);
  layout.width = (std::uint32_t{byte_at(segment, 3)} << 8) | byte_at(segment, 4);
  int h_max = 1;
  int v_max = 1;
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t sampling = byte_at(segment, 7 + 3 * i);
    JpegComponent c;
    c.id = byte_at(segment, 6 + 3 * i);
    // A factor of 0 is raised to 1, since blocks_along divides by it.
    c.h = std::max(1, sampling >> 4);
    c.v = std::max(1, sampling & 0x0F);
    h_max = std::max(h_max, c.h);
    v_max = std::max(v_max, c.v);
    layout.components.push_back(c);
  }
  // With side 100 and a largest factor of 2, factor 1 gives 50 samples and 7 blocks; factor 2
  // gives 100 samples and 13 blocks, rounded up to 14.
  auto blocks_along = [](std::uint64_t side, int factor, int max, int unit) {
    const std::uint64_t samples = (side * static_cast<std::uint64_t>(factor) + max - 1) / max;
    const std::uint64_t blocks = (samples + 7) / 8;
    return (blocks + unit - 1) / unit * unit;
  };
  for (JpegComponent& c : layout.components) {
    c.blocks =
        blocks_along(layout.width, c.h, h_max, c.h) * blocks_along(layout.height, c.v, v_max, c.v);
  }
  layout.has_frame = true;
}

void read_scan_header(std::string_view segment, JpegLayout& layout) {
  ++layout.scans;
  if (segment.empty()) return;
  const size_t count = byte_at(segment, 0);
  // The second condition stops at the payload's end when the count promises more components than
  // there are bytes.
  for (size_t i = 0; i < count && 1 + 2 * i < segment.size(); ++i) {
    const std::uint8_t id = byte_at(segment, 1 + 2 * i);
    for (const JpegComponent& c : layout.components)
      if (c.id == id) layout.scan_blocks += c.blocks;
  }
}

}  // namespace

std::vector<JpegSegment> jpeg_segments(std::string_view bytes) {
  std::vector<JpegSegment> segments;
  const size_t n = bytes.size();
  if (n < 6) return segments;
  // Each step reads four bytes at p (the marker's last 0xFF, its code and its length).
  for (size_t p = 2; p + 4 <= n;) {
    if (byte_at(bytes, p) != 0xFF) break;
    // Any marker may be preceded by fill bytes (0xFF), which belong to no segment.
    while (p + 1 < n && byte_at(bytes, p + 1) == 0xFF) ++p;
    // Skipping fill bytes moved p, so the room for a four-byte header has to be checked again.
    if (p + 4 > n) break;
    const std::uint8_t marker = byte_at(bytes, p + 1);
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = (size_t{byte_at(bytes, p + 2)} << 8) | byte_at(bytes, p + 3);
    // The length counts its own two bytes but not the marker: p = 2 with length 4 ends at 8.
    const size_t end = p + 2 + length;
    if (end > n) break;
    segments.push_back({p, marker, end});
    p = end;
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

JpegLayout jpeg_layout(std::string_view bytes) {
  JpegLayout layout;
  const size_t n = bytes.size();
  if (n < 2 || byte_at(bytes, 0) != 0xFF || byte_at(bytes, 1) != 0xD8) return layout;
  for (size_t p = next_marker(bytes, 2, false); p != std::string_view::npos;) {
    const size_t at = code_offset(bytes, p);
    const std::uint8_t marker = byte_at(bytes, at);
    // Captures p by reference, so it must run before p moves on. Nothing is recorded until
    // first_scan is set.
    auto piece = [&](size_t end) {
      if (layout.first_scan != std::string_view::npos)
        layout.from_first_scan.push_back({p, end, marker});
    };
    if (marker == 0xD9) {
      piece(at + 1);
      layout.ended = true;
      break;
    }
    // These markers stand alone with no length field; reading one would take the following bytes
    // for a size.
    if (is_restart_marker(marker) || marker == 0x01 || marker == 0xD8) {
      piece(at + 1);
      p = next_marker(bytes, at + 1, false);
      continue;
    }
    if (at + 3 > n) break;
    const size_t length = (size_t{byte_at(bytes, at + 1)} << 8) | byte_at(bytes, at + 2);
    // A length below 2 would wrap around in the length - 2 below.
    if (length < 2 || at + 1 + length > n) break;
    const size_t end = at + 1 + length;
    const std::string_view payload = bytes.substr(at + 3, length - 2);
    if (is_frame_marker(marker) && !layout.has_frame) {
      layout.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      read_frame(payload, layout);
    }
    if (marker != 0xDA) {
      piece(end);
      p = next_marker(bytes, end, false);
      continue;
    }
    // Set before piece() is called, so that the first scan is itself recorded.
    if (layout.first_scan == std::string_view::npos) layout.first_scan = p;
    read_scan_header(payload, layout);
    // Restart markers count as data here, which keeps a scan in one piece. Without a next marker
    // the piece runs to the end of the bytes and the loop finishes with ended still false.
    const size_t data_end = next_marker(bytes, end, true);
    piece(data_end == std::string_view::npos ? n : data_end);
    p = data_end;
  }
  return layout;
}

std::uint64_t jpeg_coefficient_bytes(const JpegLayout& layout) {
  // A progressive picture counts even with one scan. Components of 196, 49 and 49 blocks come to
  // 294 × 128 = 37,632 bytes.
  if (!layout.progressive && layout.scans <= 1) return 0;
  std::uint64_t blocks = 0;
  for (const JpegComponent& c : layout.components) blocks += c.blocks;
  return blocks * 64 * 2;
}

}  // namespace vellumark
