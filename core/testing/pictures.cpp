#include "core/testing/pictures.h"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vellumark::testing {
namespace {

void start_vips() {
  static const bool started = [] {
    if (VIPS_INIT("vellumark-test") != 0) throw std::runtime_error("libvips did not start");
    return true;
  }();
  (void)started;
}

void put16le(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16be(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void put32be(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One TIFF directory entry: its value bytes, inline when they fit in four bytes.
struct IfdEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL
  std::uint32_t count;
  std::string value;
};

IfdEntry ascii(std::uint16_t tag, const std::string& text) {
  return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0'};
}
IfdEntry short_value(std::uint16_t tag, unsigned v) {
  std::string value;
  put16le(value, v);
  return {tag, 3, 1, value};
}
IfdEntry rationals(std::uint16_t tag, const std::vector<std::pair<unsigned, unsigned>>& values) {
  std::string value;
  for (auto [num, den] : values) {
    put32le(value, num);
    put32le(value, den);
  }
  return {tag, 5, static_cast<std::uint32_t>(values.size()), value};
}

// Writes a directory at `offset` (from the TIFF header) with its out-of-line values after
// it; returns its bytes.
std::string write_ifd(std::vector<IfdEntry> entries, std::uint32_t offset) {
  std::string head;
  std::string data;
  const std::uint32_t data_start = offset + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  put16le(head, static_cast<unsigned>(entries.size()));
  for (const IfdEntry& e : entries) {
    put16le(head, e.tag);
    put16le(head, e.type);
    put32le(head, e.count);
    if (e.value.size() <= 4) {
      std::string inline_value = e.value;
      inline_value.resize(4, '\0');
      head += inline_value;
    } else {
      put32le(head, data_start + static_cast<std::uint32_t>(data.size()));
      data += e.value;
      if (data.size() % 2) data += '\0';
    }
  }
  put32le(head, 0);
  return head + data;
}

std::uint32_t crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// A zlib stream holding `data` in one stored (uncompressed) deflate block.
std::string zlib_stored(const std::string& data) {
  std::string out = "\x78\x01";
  out += '\x01';
  put16le(out, static_cast<unsigned>(data.size()));
  put16le(out, static_cast<unsigned>(~data.size() & 0xFFFF));
  out += data;
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(out, (b << 16) | a);
  return out;
}

std::string jpeg_segment(unsigned char marker, const std::string& payload) {
  std::string out = "\xFF";
  out += static_cast<char>(marker);
  put16be(out, static_cast<unsigned>(payload.size() + 2));
  return out + payload;
}

// Writes bits least significant first, as deflate packs them.
class BitWriter {
 public:
  // A Huffman code, whose bits go most significant first.
  void code(unsigned value, int length) {
    for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  void bits(unsigned value, int length) {
    for (int i = 0; i < length; ++i) bit((value >> i) & 1);
  }
  std::string finish() {
    if (used_ > 0) out_ += static_cast<char>(current_);
    return std::move(out_);
  }

 private:
  void bit(unsigned b) {
    current_ |= b << used_;
    if (++used_ == 8) {
      out_ += static_cast<char>(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  unsigned current_ = 0;
  int used_ = 0;
};

// A zlib stream of `n` zero bytes: one fixed-Huffman block of a literal zero followed by
// copies of 258 bytes from one byte back.
std::string zlib_zeros(std::uint64_t n) {
  BitWriter w;
  w.bits(1, 1);  // final block
  w.bits(1, 2);  // fixed Huffman codes
  std::uint64_t left = n;
  if (left > 0) {
    w.code(0x30, 8);  // literal 0
    --left;
  }
  while (left >= 258) {
    w.code(0xC5, 8);  // length 258 (symbol 285)
    w.code(0, 5);     // distance 1
    left -= 258;
  }
  for (; left > 0; --left) w.code(0x30, 8);
  w.code(0, 7);  // end of block
  std::string out = "\x78\x01" + w.finish();
  // Adler-32 of zeros: the sum stays 1, the sum of sums grows by one a byte.
  const std::uint32_t a = 1;
  const std::uint32_t b = static_cast<std::uint32_t>(n % 65521);
  put32be(out, (b << 16) | a);
  return out;
}

}  // namespace

std::string png_of_zeros(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  // Each row is a filter byte (0, none) and four zero bytes a pixel.
  const std::uint64_t raw = static_cast<std::uint64_t>(height) * (1 + 4ull * width);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", zlib_zeros(raw)) + png_chunk("IEND", "");
}

vips::VImage quadrant_picture(int width, int height) {
  start_vips();
  if (width < 2 || height < 2)  // too thin for quadrants: all red
    return (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) +
            std::vector<double>{255, 0, 0})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  const int hw = width / 2, hh = height / 2;
  auto block = [](int w, int h, std::vector<double> rgb) {
    return (vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)) + rgb)
        .cast(VIPS_FORMAT_UCHAR);
  };
  vips::VImage top = block(hw, hh, {255, 0, 0})
                         .join(block(width - hw, hh, {0, 255, 0}), VIPS_DIRECTION_HORIZONTAL);
  vips::VImage bottom =
      block(hw, height - hh, {0, 0, 255})
          .join(block(width - hw, height - hh, {255, 255, 255}), VIPS_DIRECTION_HORIZONTAL);
  return top.join(bottom, VIPS_DIRECTION_VERTICAL)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string corner_colour(const vips::VImage& image, int corner) {
  const int x = (corner % 2 == 0) ? image.width() / 4 : image.width() * 3 / 4;
  const int y = (corner < 2) ? image.height() / 4 : image.height() * 3 / 4;
  std::vector<double> p = const_cast<vips::VImage&>(image).getpoint(x, y);
  if (p.size() < 3) p = {p[0], p[0], p[0]};
  auto high = [](double v) { return v > 200; };
  auto low = [](double v) { return v < 60; };
  if (high(p[0]) && low(p[1]) && low(p[2])) return "red";
  if (low(p[0]) && high(p[1]) && low(p[2])) return "green";
  if (low(p[0]) && low(p[1]) && high(p[2])) return "blue";
  if (high(p[0]) && high(p[1]) && high(p[2])) return "white";
  return "other";
}

std::string encode(const vips::VImage& image, const std::string& format, int jpeg_quality) {
  start_vips();
  void* data = nullptr;
  size_t size = 0;
  if (format == ".bmp") {
    if (vips_magicksave_buffer(image.get_image(), &data, &size, "format", "bmp", "strip", TRUE,
                               nullptr) != 0)
      throw vips::VError();
  } else {
    auto options = vips::VImage::option()->set("strip", true);
    if (format == ".jpg") options->set("Q", jpeg_quality);
    image.write_to_buffer(format.c_str(), &data, &size, options);
  }
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

vips::VImage decode(const std::string& bytes) {
  start_vips();
  return vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

std::string exif_tiff(std::optional<int> orientation, bool gps, bool camera) {
  // Layout: header (8), IFD0 at 8, the GPS directory after IFD0.
  std::vector<IfdEntry> ifd0;
  if (camera) {
    ifd0.push_back(ascii(0x010F, "TestCam"));
    ifd0.push_back(ascii(0x0110, "Model 7"));
  }
  if (orientation) ifd0.push_back(short_value(0x0112, static_cast<unsigned>(*orientation)));
  std::string gps_ifd;
  if (gps) {
    // IFD0's own size decides where the GPS directory starts: write it once to measure.
    IfdEntry pointer{0x8825, 4, 1, std::string(4, '\0')};
    ifd0.push_back(pointer);
    const std::uint32_t gps_offset = 8 + static_cast<std::uint32_t>(write_ifd(ifd0, 8).size());
    std::string offset;
    put32le(offset, gps_offset);
    ifd0.back().value = offset;
    gps_ifd = write_ifd({ascii(0x0001, "N"), rationals(0x0002, {{51, 1}, {30, 1}, {1234, 100}}),
                         ascii(0x0003, "W"), rationals(0x0004, {{0, 1}, {7, 1}, {3900, 100}})},
                        gps_offset);
  }
  std::string tiff = "II*";
  tiff += '\0';
  put32le(tiff, 8);
  return tiff + write_ifd(ifd0, 8) + gps_ifd;
}

std::string jpeg_with_details(const vips::VImage& image, const JpegDetails& details) {
  std::string plain = encode(image, ".jpg", 90);
  std::string extra;
  if (details.orientation || details.gps || details.camera)
    extra += jpeg_segment(0xE1, std::string("Exif\0\0", 6) +
                                    exif_tiff(details.orientation, details.gps, details.camera));
  if (details.xmp) {
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
        "<dc:creator><rdf:Seq><rdf:li>Jane Example</rdf:li></rdf:Seq></dc:creator>"
        "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    extra += jpeg_segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
  }
  if (details.iptc) {
    const std::string byline = "Some Photographer";
    std::string iptc = "\x1C\x02\x50";
    put16be(iptc, static_cast<unsigned>(byline.size()));
    iptc += byline;
    std::string block = "8BIM";
    put16be(block, 0x0404);
    block += std::string("\0\0", 2);  // empty name, padded to even
    put32be(block, static_cast<std::uint32_t>(iptc.size()));
    block += iptc;
    if (block.size() % 2) block += '\0';
    extra += jpeg_segment(0xED, std::string("Photoshop 3.0\0", 14) + block);
  }
  if (details.comment) extra += jpeg_segment(0xFE, "taken at home");

  // After the start of image and the JFIF header, where writers put these segments.
  size_t at = 2;
  if (plain.size() > 4 && static_cast<unsigned char>(plain[2]) == 0xFF &&
      static_cast<unsigned char>(plain[3]) == 0xE0)
    at = 4 + ((static_cast<unsigned char>(plain[4]) << 8) | static_cast<unsigned char>(plain[5]));
  return plain.substr(0, at) + extra + plain.substr(at);
}

std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  put32be(out, static_cast<std::uint32_t>(data.size()));
  out += type + data;
  put32be(out, crc32(type + data));
  return out;
}

std::string png_with_text_chunks(const vips::VImage& image) {
  std::string plain = encode(image, ".png");
  // The first chunk is IHDR (8 + 12 + 13 bytes); the details follow it.
  const size_t after_ihdr = 8 + 12 + 13;
  std::string extra;
  extra += png_chunk("tEXt", std::string("Comment\0taken at home", 21));
  extra += png_chunk("iTXt", std::string("Description\0\0\0\0\0a private description", 37));
  extra += png_chunk("zTXt", std::string("Author\0\0", 8) + zlib_stored("Jane Example"));
  extra += png_chunk("tIME", std::string("\x07\xE8\x05\x11\x0C\x22\x38", 7));
  extra += png_chunk("eXIf", exif_tiff(std::nullopt, true, true));
  return plain.substr(0, after_ihdr) + extra + plain.substr(after_ihdr);
}

vips::VImage text_picture(const std::string& text, int width, int height, int font_px, int margin) {
  start_vips();
  // At 72 dots per inch a point is a pixel.
  vips::VImage ink = vips::VImage::text(
      text.c_str(), vips::VImage::option()
                        ->set("font", ("DejaVu Sans " + std::to_string(font_px)).c_str())
                        ->set("dpi", 72)
                        ->set("width", std::max(1, width - 2 * margin)));
  vips::VImage canvas = vips::VImage::black(width, height) + 255;
  const int w = std::min(ink.width(), width - margin);
  const int h = std::min(ink.height(), height - margin);
  if (w > 0 && h > 0) canvas = canvas.insert(255 - ink.extract_area(0, 0, w, h), margin, margin);
  return canvas.cast(VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
}

}  // namespace vellumark::testing
