/*
 * Builds a PDF out of pictures, and takes pictures back out of a PDF's pages. On the way in, the
 * inputs are all read first, then each becomes stream data with a matching filter name, and the
 * document is put together and written in memory. On the way out, pages that yield a picture are
 * collected, those with text are dropped, and the rest are saved under their page numbers. Both
 * directions save only after this work is done and check for a stop between units, so a stop or
 * failure before then returns without saving a result.
 */
#include "desktop/commands/tools/pictures_pdf.h"

#include <fmt/format.h>
#include <zlib.h>

#include <qpdf/QPDFWriter.hh>

#include "core/tools/image_library.h"
#include "core/tools/jpeg_segments.h"
#include "core/tools/pdf_page_content.h"
#include "core/tools/pdf_pages.h"
#include "desktop/commands/tools/pdf_input.h"
#include "desktop/commands/tools/tool_files.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// Whether a start-of-frame segment (baseline, extended or progressive) declares three
// components: the JPEGs a PDF viewer shows as colour without a colour space of their own.
bool has_three_components(std::string_view jpeg) {
  for (const JpegSegment& segment : jpeg_segments(jpeg)) {
    if (segment.marker != 0xC0 && segment.marker != 0xC1 && segment.marker != 0xC2) continue;
    // A frame segment holds the marker (2 bytes), length (2), precision (1), height (2) and width
    // (2), so the component count is at offset 9. The bounds test comes first so that a cut-off
    // segment is not read past its end.
    if (segment.start + 9 < segment.end && static_cast<unsigned char>(jpeg[segment.start + 9]) == 3)
      return true;
  }
  // A grey JPEG, whose count is 1, ends here, as does one with another type of frame; page_image
  // then encodes it again.
  return false;
}

// compressBound gives the worst-case size, so the output always has room. compress2 replaces
// `size` with the length really used, and the string is cut to that.
Result<std::string> deflate_best(std::string_view samples) {
  uLongf size = compressBound(static_cast<uLong>(samples.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(samples.data()), static_cast<uLong>(samples.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return fail(std::string(ToolError::bad_picture().into_message()));
  out.resize(size);
  return out;
}

// The image stream of one picture: its content and filter, and its upright pixel size.
struct PageImage {
  std::string data;
  // Must name the encoding of `data`, since it is written into the PDF as the stream's /Filter.
  const char* filter = "/FlateDecode";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes even a JPEG that will be embedded unchanged: this supplies the pixel size for the page
// and turns away a picture that can't be decoded.
Result<PageImage> page_image(const InputPicture& input) {
  auto picture = decode_picture(input.bytes);
  if (!picture) return fail(picture.error().into_message());
  PageImage image;
  image.width = static_cast<std::uint32_t>(picture->width());
  image.height = static_cast<std::uint32_t>(picture->height());
  // PDF viewers ignore the orientation in EXIF, so a JPEG that has EXIF goes the way of the
  // upright samples below instead.
  if (input.kind == PictureKind::Jpeg && !jpeg_has_exif(input.bytes)) {
    image.filter = "/DCTDecode";
    if (has_three_components(input.bytes)) {
      image.data = input.bytes;
      return image;
    }
    // The image dictionary says /DeviceRGB for every picture, so the stored JPEG has to have three
    // components.
    auto colour = encode_jpeg(*picture, 92);
    if (!colour) return fail(colour.error().into_message());
    image.data = std::move(*colour);
    return image;
  }
  std::string samples;
  try {
    const vips::VImage rgb = to_rgb8(picture->image());
    size_t size = 0;
    // libvips allocates this block and the caller owns it, hence the copy and g_free. At three
    // bytes a pixel, 60 × 80 pixels give 14,400 bytes.
    void* memory = rgb.write_to_memory(&size);
    samples.assign(static_cast<const char*>(memory), size);
    g_free(memory);
  } catch (const vips::VError&) {
    // libvips collects error text in a shared buffer; clearing it keeps this failure out of a
    // later message.
    vips_error_clear();
    return fail(ToolError::bad_picture().into_message());
  }
  auto deflated = deflate_best(samples);
  if (!deflated) return fail(deflated.error());
  image.data = std::move(*deflated);
  return image;
}

std::string save_failed(const std::exception& e) {
  return std::string("Couldn't save the PDF (") + e.what() + ").";
}

}  // namespace

Result<ToolOutcome> images_to_pdf(const std::vector<fs::path>& files, const ToolContext& context) {
  std::vector<InputPicture> pictures;
  for (const fs::path& file : files) {
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    auto picture = read_picture(file);
    if (!picture) return fail(picture.error());
    pictures.push_back(std::move(*picture));
  }
  // Also guarantees that files.front(), which names the result, exists.
  if (pictures.empty()) return fail("Add at least one picture.");
  std::string written;
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
      auto image = page_image(pictures[i]);
      if (!image) return fail(image.error());
      // Swapping with an empty string releases the input's memory at once, where clear() may keep
      // the capacity. These bytes are not needed again.
      std::string().swap(pictures[i].bytes);
      QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image->width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image->height));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
      QPDFObjectHandle stream = pdf.newStream();
      stream.replaceStreamData(image->data, QPDFObjectHandle::newName(image->filter),
                               QPDFObjectHandle::newNull());
      // Copied key by key because the stream's own dictionary already holds the /Filter and
      // /Length set by replaceStreamData; putting `dict` in its place would lose them.
      for (const std::string& key : dict.getKeys())
        stream.getDict().replaceKey(key, dict.getKey(key));
      kids.appendItem(add_picture_page(pdf, pages.getObjGen(), stream.getObjGen(), image->width,
                                       image->height));
      context.control.unit_done(i + 1, pictures.size());
    }
    // The pages were made with this node as their parent; they join the tree here, with /Count
    // taken from the same array so that the two agree.
    pages.replaceKey("/Kids", kids);
    pages.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setMinimumPDFVersion("1.5");
    // With decoding and compression both off, the writer passes stream data through as given,
    // which keeps an embedded JPEG byte for byte.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    written.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return fail(save_failed(e));
  }
  if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
  auto path = save_result_file(files.front(), "pdf", "pdf", written);
  if (!path) return fail(path.error());
  return ToolOutcome{{*path},
                     fmt::format("Put {} picture{} into {}.", files.size(), plural_s(files.size()),
                                 file_name_or_empty(*path))};
}

Result<ToolOutcome> pdf_to_images(const fs::path& file, const ToolContext& context) {
  auto bytes = read_input_file(file);
  if (!bytes) return fail(bytes.error());
  auto pdf = load_pdf(*bytes);
  if (!pdf) return fail(pdf.error().into_message());
  auto ids = page_ids(*pdf);
  if (!ids) return fail(ids.error().into_message());

  std::vector<std::optional<std::string>> pictures(ids->size());
  bool any = false;
  for (size_t i = 0; i < ids->size(); ++i) {
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    // Empty when the page gives no picture that can be saved, such as a fax-encoded one.
    pictures[i] = page_picture(*pdf, (*ids)[i]);
    any = any || pictures[i].has_value();
    context.control.unit_done(i + 1, ids->size());
  }
  // Only pages that are pictures are asked whether they have text too.
  std::vector<bool> with_text(ids->size(), false);
  if (any) {
    auto read = pages_with_text(*bytes, ids->size(), context.control);
    if (!read) return fail(read.error());
    with_text = std::move(*read);
  }
  std::vector<std::pair<std::uint32_t, std::string>> kept;
  // Keeps the page's own number, counted from 1: if only the first and third pages qualify, the
  // files are named for pages 1 and 3, not 1 and 2.
  for (size_t i = 0; i < ids->size(); ++i)
    if (pictures[i] && !with_text[i]) kept.emplace_back(i + 1, std::move(*pictures[i]));
  if (kept.empty())
    return fail(
        "This PDF is made of text and drawings, not pictures, so its pages can't be saved as "
        "pictures here.");

  ToolOutcome outcome;
  for (const auto& [page, picture] : kept) {
    if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
    // The kind is read from the bytes, as page_picture's result carries no format of its own.
    const std::string_view extension = picture_kind(picture) == PictureKind::Jpeg ? "jpg" : "png";
    auto path = save_result_file(file, "page " + std::to_string(page), extension, picture);
    if (!path) return fail(path.error());
    outcome.outputs.push_back(*path);
  }
  // Counts each page not kept, whether it gave no picture or has text as well: 5 pages with 2 kept
  // leave 3.
  const size_t left_out = ids->size() - kept.size();
  const std::string note = left_out == 0 ? ""
                                         : fmt::format(" {} page{} made of text were left out.",
                                                       left_out, plural_s(left_out));
  outcome.message = fmt::format("Saved {} picture{}.{}", kept.size(), plural_s(kept.size()), note);
  return outcome;
}

}  // namespace vellumark::app
