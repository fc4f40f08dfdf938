#include "core/testing/progressive_jpeg.h"

// clang-format off
#include <cstddef>  // jpeglib.h needs size_t and FILE declared before it
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace vellumark::testing {
namespace {

void put16be(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void segment(std::string& out, unsigned char marker, const std::string& payload) {
  out += '\xFF';
  out += static_cast<char>(marker);
  put16be(out, static_cast<unsigned>(payload.size() + 2));
  out += payload;
}

// Writes entropy-coded bits most significant first, stuffing a zero after every 0xFF.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<unsigned char>((byte_ << 1) | ((bits >> i) & 1));
      if (++filled_ == 8) flush_byte();
    }
  }
  // Pads the last byte with one bits, as the format asks.
  void finish() {
    while (filled_ != 0) put(1, 1);
  }

 private:
  void flush_byte() {
    out_ += static_cast<char>(byte_);
    if (byte_ == 0xFF) out_ += '\0';
    byte_ = 0;
    filled_ = 0;
  }
  std::string& out_;
  unsigned char byte_ = 0;
  int filled_ = 0;
};

// libjpeg's errors come back through a long jump: no exception may cross its C frames.
struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_back(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JumpingErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->back, 1);
}

}  // namespace

std::string progressive_jpeg(int width, int height, int refinements) {
  // Everything the long jump passes over is plain data owned out here.
  jpeg_compress_struct cinfo{};
  JumpingErrors errors{};
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_back;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<jpeg_scan_info> script;
  // Each coefficient band is sent at precision Al = refinements, then refined one bit at a
  // time down to 0.
  auto band = [&](int ss, int se) {
    for (int al = refinements; al >= 0; --al) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = 0;
      scan.Ss = ss;
      scan.Se = se;
      scan.Ah = al == refinements ? 0 : al + 1;
      scan.Al = al;
      script.push_back(scan);
    }
  };
  if (refinements >= 0) {
    band(0, 0);
    for (int k = 1; k < 64; ++k) band(k, k);
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    throw std::runtime_error(std::string("libjpeg: ") + errors.message);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (script.empty()) {
    jpeg_simple_progression(&cinfo);
  } else {
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < width; ++x)
      row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>((x + cinfo.next_scanline) & 0xFF);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string zero_progressive_jpeg(std::uint16_t width, std::uint16_t height) {
  std::string out("\xFF\xD8", 2);
  segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // table 0: all ones
  std::string frame;
  frame += '\x08';  // 8-bit samples
  put16be(frame, height);
  put16be(frame, width);
  frame += std::string("\x01\x01\x11\x00", 4);  // one component: id 1, 1 × 1, table 0
  segment(out, 0xC2, frame);                    // progressive
  // DC table: category 0 alone, code "0".
  std::string dc("\x00", 1);
  dc += std::string("\x01", 1) + std::string(15, '\0');
  dc += '\0';
  segment(out, 0xC4, dc);
  // AC table: the fifteen end-of-band runs (symbols 0x00 ... 0xE0), four-bit codes 0 to 14.
  std::string ac("\x10", 1);
  ac += std::string(3, '\0') + '\x0F' + std::string(12, '\0');
  for (int r = 0; r < 15; ++r) ac += static_cast<char>(r << 4);
  segment(out, 0xC4, ac);

  const std::uint64_t blocks = std::uint64_t{(width + 7u) / 8u} * std::uint64_t{(height + 7u) / 8u};
  // The DC scan: every block's difference is of category 0, one zero bit each.
  segment(out, 0xDA, std::string("\x01\x01\x00\x00\x00\x00", 6));
  {
    BitWriter bits(out);
    for (std::uint64_t i = 0; i < blocks; ++i) bits.put(0, 1);
    bits.finish();
  }
  // The AC scan: every block ends its band at once, in runs of up to 32,767 blocks.
  segment(out, 0xDA, std::string("\x01\x01\x00\x01\x3F\x00", 6));
  {
    BitWriter bits(out);
    for (std::uint64_t left = blocks; left > 0;) {
      const std::uint32_t run = static_cast<std::uint32_t>(left < 32'767 ? left : 32'767);
      int r = 0;
      while ((2u << r) <= run) ++r;  // 2^r <= run < 2^(r+1)
      bits.put(static_cast<std::uint32_t>(r), 4);
      bits.put(run - (1u << r), r);
      left -= run;
    }
    bits.finish();
  }
  out += "\xFF\xD9";
  return out;
}

}  // namespace vellumark::testing
