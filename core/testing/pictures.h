#pragma once
// Pictures made on the spot for tests and benchmarks, so that no binary fixture is
// committed: drawn and encoded with libvips, and with hidden details (EXIF with GPS and an
// orientation, XMP, IPTC, comments, PNG text and time chunks) put in byte by byte, so the
// details do not depend on the code under test.
//
// The makers throw on failure (a test that cannot make its fixture cannot run).

#include <cstdint>
#include <optional>
#include <string>
#include <vips/vips8>

namespace vellumark::testing {

// A width × height RGB picture in four solid quadrants: red top left, green top right, blue
// bottom left, white bottom right. Any turn or flip moves the colours to other corners.
// A picture less than two pixels wide or high is all red.
vips::VImage quadrant_picture(int width, int height);

// The colour name ("red", "green", "blue", "white" or "other") near a corner of `image`:
// corner 0 top left, 1 top right, 2 bottom left, 3 bottom right.
std::string corner_colour(const vips::VImage& image, int corner);

// Encodes with libvips, writing no metadata of its own. `format` is a suffix: ".png",
// ".jpg", ".tif", ".bmp", ".gif", ".webp".
std::string encode(const vips::VImage& image, const std::string& format, int jpeg_quality = 90);

// Decodes any picture libvips reads, without turning it.
vips::VImage decode(const std::string& bytes);

// Hidden details for jpeg_with_details.
struct JpegDetails {
  std::optional<int> orientation;  // in the EXIF segment
  bool gps = false;                // GPS latitude and longitude in the EXIF segment
  bool camera = false;             // Make and Model in the EXIF segment
  bool xmp = false;                // an XMP packet (APP1) naming a creator
  bool iptc = false;               // a Photoshop IPTC block (APP13) with a by-line
  bool comment = false;            // a COM segment
};

// A JPEG of `image` with the details put in after its JFIF header. An EXIF segment is
// written when any of orientation, gps or camera is asked for.
std::string jpeg_with_details(const vips::VImage& image, const JpegDetails& details);

// The EXIF payload (a TIFF structure, without the "Exif\0\0" prefix) with the asked tags.
std::string exif_tiff(std::optional<int> orientation, bool gps, bool camera);

// A PNG of `image` with tEXt, iTXt, zTXt, tIME and eXIf (GPS) chunks before its image data.
std::string png_with_text_chunks(const vips::VImage& image);

// A valid 8-bit RGBA PNG of width × height transparent black pixels, made without running
// a compressor (its image data is one deflate block of back-references), so that a huge
// picture costs little to make: 12000 × 12000 takes a few megabytes and milliseconds.
std::string png_of_zeros(std::uint32_t width, std::uint32_t height);

// One PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data);

// A white width × height grey picture with `text` (lines split by '\n') drawn in black
// DejaVu Sans of the given pixel size, from (margin, margin).
vips::VImage text_picture(const std::string& text, int width, int height, int font_px,
                          int margin = 20);

}  // namespace vellumark::testing
