/*
 * Finds out what a page is made of by reading its dictionary entries. `page_picture` collects the
 * page's images as `PageImage` records and goes on when there is one image with one filter. JPEG
 * data leaves as stored, while Flate data goes through `flate_picture`, which inflates it into a
 * `FirstBytes` sink of the size the dictionary promises and encodes the pixels as PNG. Exceptions
 * from the PDF library end as "no picture" in `page_picture`. `page_has_text` shares nothing with
 * that path and works from the extracted text.
 */
#include "core/tools/pdf_page_content.h"

#include <qpdf/Pipeline.hh>
#include <stdexcept>

#include "core/base/unicode.h"
#include "core/tools/image_library.h"
#include "core/tools/picture.h"

namespace vellumark {
namespace {

// One image as its dictionary describes it, not checked against the stream data. Sizes may still
// be zero or negative here, and `bits` stays empty when the entry is no integer.
struct PageImage {
  QPDFObjectHandle stream;
  long long width = 0;
  long long height = 0;
  std::string color_space;
  std::optional<long long> bits;
  std::vector<std::string> filters;
};

// A name, or the first name of an array; empty otherwise.
std::string first_name(QPDFObjectHandle object) {
  if (object.isName()) return object.getName();
  if (object.isArray() && object.getArrayNItems() > 0 && object.getArrayItem(0).isName())
    return object.getArrayItem(0).getName();
  return {};
}

// Reads the image entries of the page's XObject dictionary; none when an entry is not a
// reference to a stream or an image lacks its required size.
std::optional<std::vector<PageImage>> page_images(QPDFObjectHandle page) {
  if (!page.isDictionary()) return std::nullopt;
  QPDFObjectHandle resources = page.getKey("/Resources");
  if (!resources.isDictionary()) return std::nullopt;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return std::nullopt;
  std::vector<PageImage> images;
  for (const std::string& key : xobjects.getKeys()) {
    QPDFObjectHandle entry = xobjects.getKey(key);
    // One odd entry gives up on the whole page instead of being skipped, so what is left is not
    // mistaken for a page of one image.
    if (!entry.isIndirect() || !entry.isStream()) return std::nullopt;
    QPDFObjectHandle dict = entry.getDict();
    // Form XObjects are streams too. They are passed over, so a form beside an image leaves the
    // image count at one.
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) continue;
    PageImage image{entry};
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    if (!width.isInteger() || !height.isInteger()) return std::nullopt;
    image.width = width.getIntValue();
    image.height = height.getIntValue();
    // An array gives its first name: `[/Indexed /DeviceRGB ...]` yields "/Indexed", which
    // `flate_picture` refuses because its samples are palette indexes, not colours.
    image.color_space = first_name(dict.getKey("/ColorSpace"));
    if (QPDFObjectHandle bits = dict.getKey("/BitsPerComponent"); bits.isInteger())
      image.bits = bits.getIntValue();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isName()) {
      image.filters.push_back(filter.getName());
    } else if (filter.isArray()) {
      // `[/DCTDecode]` counts the same as a bare `/DCTDecode`, while `[/ASCII85Decode /DCTDecode]`
      // gives two filters and is refused by `page_picture`.
      for (QPDFObjectHandle item : filter.aitems())
        if (item.isName()) image.filters.push_back(item.getName());
    }
    images.push_back(std::move(image));
  }
  return images;
}

// Keeps the first `limit` bytes of what flows through it and then stops the decoder, so a
// small image cannot make the library inflate a huge stream.
class FirstBytes : public Pipeline {
 public:
  struct Enough : std::exception {};
  explicit FirstBytes(size_t limit) : Pipeline("first bytes", nullptr), limit_(limit) {
    data_.reserve(limit);
  }
  void write(unsigned char const* data, size_t len) override {
    // With a limit of 1200 and 1000 bytes held, a block of 500 adds 200 and then throws. The size
    // therefore never passes `limit_`, and the subtraction cannot wrap.
    const size_t take = std::min(len, limit_ - data_.size());
    data_.append(reinterpret_cast<const char*>(data), take);
    if (data_.size() == limit_) throw Enough();
  }
  void finish() override {}
  bool full() const { return data_.size() == limit_; }
  std::string& data() { return data_; }

 private:
  size_t limit_;
  std::string data_;
};

// Turns raw 8-bit samples into a PNG. A missing bit depth compares unequal to 8 and is refused as
// well.
std::optional<std::string> flate_picture(const PageImage& image) {
  const bool rgb = image.color_space == "/DeviceRGB";
  if (image.bits != 8 || (!rgb && image.color_space != "/DeviceGray")) return std::nullopt;
  if (image.width < 1 || image.height < 1) return std::nullopt;
  const std::uint64_t bands = rgb ? 3 : 1;
  // 30 × 20 RGB needs 1800 bytes. The product can wrap for enormous sides, but a side that long
  // fails the `VIPS_MAX_COORD` test below, which also keeps the later casts to int in range.
  const std::uint64_t need =
      static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) * bands;
  if (need > kPictureMemoryLimit || image.width > VIPS_MAX_COORD || image.height > VIPS_MAX_COORD)
    return std::nullopt;
  FirstBytes sink(static_cast<size_t>(need));
  try {
    // A copy of the handle, since the image is const here; both refer to the same stream.
    QPDFObjectHandle stream = image.stream;
    stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_generalized, true, false);
  } catch (const FirstBytes::Enough&) {
  }
  // Fullness decides, not the exception, so the result is the same whether `Enough` arrives here
  // or is caught inside the library. Data shorter than promised ends here.
  if (!sink.full()) return std::nullopt;
  if (!init_image_library()) return std::nullopt;
  try {
    // The pixels stay in `sink` until the encoder has read them.
    vips::VImage pixels = vips::VImage::new_from_memory(
        sink.data().data(), sink.data().size(), static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(bands), VIPS_FORMAT_UCHAR);
    // Raw memory says nothing about colour, so the copy labels the samples as sRGB or grey for the
    // encoder.
    pixels = pixels.copy(vips::VImage::option()->set(
        "interpretation", rgb ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
    auto png = encode_png(Picture(pixels));
    if (!png) return std::nullopt;
    return std::move(*png);
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> page_picture(LoadedPdf& doc, QPDFObjGen page_id) {
  try {
    auto images = page_images(doc.pdf().getObject(page_id));
    if (!images || images->size() != 1 || images->front().filters.size() != 1) return std::nullopt;
    const PageImage& image = images->front();
    if (image.filters.front() == "/DCTDecode") {
      QPDFObjectHandle stream = image.stream;
      // Raw means before the filter is undone, so these bytes are the JPEG file itself.
      std::shared_ptr<Buffer> raw = stream.getRawStreamData();
      return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    if (image.filters.front() == "/FlateDecode") return flate_picture(image);
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool page_has_text(LoadedPdf& doc, int page_number) {
  std::optional<std::string> text = doc.page_text(page_number);
  return text && char_count(trim(*text)) >= 20;
}

}  // namespace vellumark
