#pragma once
// The picture library (libvips) as the tools use it: started once per process, with its
// operation cache off, and a short list of the decoders it may run on outside bytes.
//
// Thread-safe: libvips images are immutable values and every call builds its own.

#include <cstdint>
#include <string_view>
#include <vips/vips8>

namespace vellumark {

// The most memory a decoded picture may take: 512 MiB, counted on what the decoder holds (a
// JPEG in several scans keeps all its coefficients besides the pixels it gives).
inline constexpr std::uint64_t kPictureMemoryLimit = 536'870'912;
// More scans than any encoder writes (a progressive JPEG has about ten): each scan goes over
// the whole picture again, so hundreds of them take minutes to decode.
inline constexpr int kMaxJpegScans = 100;
// The blocks a decoder may go through over all scans of a JPEG: a few seconds of decoding.
inline constexpr std::uint64_t kMaxJpegScanBlocks = 100'000'000;

// Starts libvips on first call; later calls return at once. False when it cannot start.
bool init_image_library();

// The bytes the decoded pixels of `image` take (width × height × bands × sample size).
std::uint64_t decoded_size(const vips::VImage& image);

// Whether decoding `bytes` into a picture of `output_bytes` stays within the limits above.
// Only a JPEG is looked at (its scans and its coefficients, from its structure alone,
// before anything is decoded); anything else only by its output.
bool within_decoding_limits(std::string_view bytes, std::uint64_t output_bytes);

// The name of the libvips loader that would read `bytes`, or empty when none would, or
// when that loader is not one the tools trust with outside bytes. Only the still-picture
// decoders are allowed: JPEG, PNG, TIFF, GIF, WebP, HEIF, and BMP (through the general
// loader, and only for bytes that begin with the BMP signature). Documents (PDF, SVG) and
// the general loader's many other formats never run.
std::string_view trusted_loader(std::string_view bytes);

// The picture's EXIF orientation (1 to 8) as the decoder reported it; 1 when there is none
// or it is out of range.
int exif_orientation(const vips::VImage& image);

// `image` turned upright for an EXIF orientation, by the table of transformations:
// 2 flip left to right, 3 rotate 180°, 4 flip top to bottom, 5 rotate 90° clockwise then
// flip left to right, 6 rotate 90° clockwise, 7 rotate 270° clockwise then flip left to
// right, 8 rotate 270° clockwise; 1 and anything else leave it as it is. The result carries
// no orientation tag, so nothing downstream turns it twice.
vips::VImage apply_orientation(const vips::VImage& image, int orientation);

// `image` as 8-bit RGB: 16-bit and floating-point samples scaled to 8 bits, grey spread to
// three channels, an alpha channel dropped without compositing. Throws vips::VError.
vips::VImage to_rgb8(const vips::VImage& image);
// The same samples with an alpha channel: the picture's own kept, an opaque one added where
// there is none.
vips::VImage to_rgba8(const vips::VImage& image);

}  // namespace vellumark
