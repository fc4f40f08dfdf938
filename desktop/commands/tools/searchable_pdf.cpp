/*
 * Lays invisible, selectable text over PDF pages that are one picture and have no text yet, and
 * saves the result as a new file. make_searchable drives it: it loads the document, asks which
 * pages already hold text, and for the others reads the page's picture, turns the recognised lines
 * into PDF operators with text_layer and attaches them with add_layer. The changes gather in one
 * document in memory, and write_document runs only after the last page, so an error or a stop
 * before that leaves no result file.
 */
#include "desktop/commands/tools/searchable_pdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <qpdf/QPDFWriter.hh>

#include "core/base/unicode.h"
#include "core/tools/pdf_page_content.h"
#include "desktop/commands/tools/pdf_input.h"
#include "desktop/commands/tools/tool_files.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// text_layer's format string spells this name out again. If the two differ, the layer's Tf
// operator names a font that the page's resources lack.
constexpr std::string_view kFontName = "/VmOcr";
constexpr std::string_view kNothingText =
    "Nothing to add: this PDF already has searchable text, or no words could be read from its "
    "pages.";

struct PageSize {
  float w = 595;
  float h = 842;
};

// The size of the page's MediaBox (its own or inherited) when exactly four of its elements
// are numbers; A4 otherwise.
PageSize page_size(LoadedPdf& pdf, QPDFObjGen page) {
  auto attrs = page_inherited_attrs(pdf, page);
  if (!attrs) return {};
  QPDFObjectHandle box = attrs->getKey("/MediaBox");
  if (!box.isArray()) return {};
  std::vector<double> numbers;
  for (QPDFObjectHandle item : box.aitems())
    if (is_pdf_number(item)) numbers.push_back(item.getNumericValue());
  if (numbers.size() != 4) return {};
  // Corners may come in either order, so [612 792 0 0] gives 612 × 792 too. The floor of 1 point
  // keeps an empty box from giving a zero side.
  const auto side = [](double a, double b) {
    return std::max(1.0f, static_cast<float>(std::abs(b - a)));
  };
  return {side(numbers[0], numbers[2]), side(numbers[1], numbers[3])};
}

// A copy of a dictionary entry that is a dictionary (through one reference), or an empty
// dictionary.
QPDFObjectHandle dictionary_copy(QPDFObjectHandle value) {
  // The copy's own keys can be replaced without changing the original, which other pages may
  // share.
  return value.isDictionary() ? value.shallowCopy() : QPDFObjectHandle::newDictionary();
}

// Puts the layer on the page: its inherited attributes made its own, the layer's font in a
// direct copy of its resources, and the layer's stream after its own contents.
void add_layer(QPDF& pdf, QPDFObjGen id, LoadedPdf& doc, QPDFObjectHandle font,
               const std::string& content) {
  QPDFObjectHandle page = pdf.getObject(id);
  auto attrs = page_inherited_attrs(doc, id);
  if (!attrs) throw std::runtime_error("the page cannot be read");
  // A page's own /Resources hides its parent's instead of adding to it. Copying the inherited one
  // first keeps the names that the page's contents draw with, such as its picture's.
  for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"})
    if (!page.hasKey(key) && attrs->hasKey(key)) page.replaceKey(key, attrs->getKey(key));
  QPDFObjectHandle resources = dictionary_copy(page.getKey("/Resources"));
  QPDFObjectHandle fonts = dictionary_copy(resources.getKey("/Font"));
  fonts.replaceKey(std::string(kFontName), font);
  resources.replaceKey("/Font", fonts);
  page.replaceKey("/Resources", resources);

  QPDFObjectHandle contents = QPDFObjectHandle::newArray();
  QPDFObjectHandle old = page.getKey("/Contents");
  // isArray looks through a reference, so a shared array is copied item by item rather than
  // nested. A page without /Contents matches neither branch and gets the layer alone.
  if (old.isArray()) {
    for (QPDFObjectHandle item : old.aitems()) contents.appendItem(item);
  } else if (old.isIndirect()) {
    contents.appendItem(old);
  }
  contents.appendItem(pdf.newStream(content));
  page.replaceKey("/Contents", contents);
}

Result<std::string> write_document(QPDF& pdf) {
  try {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // What was read is written as it was: no stream decoded or compressed anew, so the new
    // layers stay plain and every other stream keeps its bytes.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.write();
    // The buffer exists only once write() has finished.
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return fail(std::string("Couldn't save the PDF (") + e.what() + ").");
  }
}

}  // namespace

std::string layer_text(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = decode_utf8(text, pos);
    // Drops the C0 codes, DEL and the C1 range 128 to 159.
    if (c < 32 || (c >= 127 && c <= 159)) continue;
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c < 128 ? static_cast<char>(c) : '?';
  }
  return out;
}

std::string text_layer(const std::vector<OcrLine>& lines, float w, float h) {
  // Render mode 3 neither fills nor strokes, which makes the text invisible.
  std::string content = "q BT 3 Tr\n";
  for (const OcrLine& line : lines) {
    const std::string text = layer_text(line.text);
    if (text.empty()) continue;
    // A NaN would pass through clamp and be printed as a word where PDF expects a number.
    if (!std::isfinite(line.x) || !std::isfinite(line.y) || !std::isfinite(line.w) ||
        !std::isfinite(line.h))
      continue;
    const auto chars = static_cast<float>(char_count(line.text));
    // Boxes are fractions of the page. On a page 792 points high, 0.02 gives 15.84, while 0.001
    // gives 0.79 and is raised to 4.
    const float size = std::clamp(h * line.h, 4.0f, 72.0f);
    // Takes half the font size as a character's mean width: 7 characters at 15.84 give 55.44
    // points. A box 122.4 points wide then needs a stretch of 220.8 %.
    const float natural = size * chars * 0.5f;
    const float scale =
        natural > 0 ? std::clamp(line.w * w / natural * 100.0f, 20.0f, 400.0f) : 100.0f;
    const float x = line.x * w;
    // PDF measures y upwards from the bottom, the box downwards from the top: 792 - (0.1 + 0.02) ×
    // 792 = 696.96, the box's lower edge.
    const float y = h - (line.y + line.h) * h;
    content += fmt::format("/VmOcr {:.2f} Tf {:.1f} Tz 1 0 0 1 {:.2f} {:.2f} Tm ({}) Tj\n", size,
                           scale, x, y, text);
  }
  return content + "ET Q\n";
}

Result<ToolOutcome> make_searchable(const fs::path& file, const ToolContext& context) {
  auto bytes = read_input_file(file);
  if (!bytes) return fail(bytes.error());
  auto pdf = load_pdf(*bytes);
  if (!pdf) return fail(pdf.error().into_message());
  auto ids = page_ids(*pdf);
  if (!ids) return fail(ids.error().into_message());
  auto with_text = pages_with_text(*bytes, ids->size(), context.control);
  if (!with_text) return fail(with_text.error());
  // Frees the input's memory before the slow recognition. pages_with_text above is the last reader
  // of these bytes.
  std::string().swap(*bytes);

  size_t made = 0;
  try {
    QPDF& q = pdf->pdf();
    QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/Helvetica"));
    font.replaceKey("/Encoding", QPDFObjectHandle::newName("/WinAnsiEncoding"));
    font = q.makeIndirectObject(font);
    for (size_t i = 0; i < ids->size(); ++i) {
      if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
      if (!(*with_text)[i]) {
        if (std::optional<std::string> picture = page_picture(*pdf, (*ids)[i])) {
          const std::vector<OcrLine> lines =
              ocr_picture(context.recognizer, *picture, context.scratch);
          if (!lines.empty()) {
            const PageSize size = page_size(*pdf, (*ids)[i]);
            add_layer(q, (*ids)[i], *pdf, font, text_layer(lines, size.w, size.h));
            ++made;
          }
        }
      }
      // Pages passed over count as well, so the progress reaches the total.
      context.control.unit_done(i + 1, ids->size());
    }
  } catch (const std::exception& e) {
    // A page whose dictionary cannot be read back or written (a broken object).
    return fail(std::string("Couldn't save the PDF (") + e.what() + ").");
  }
  if (made == 0) return fail(std::string(kNothingText));
  auto written = write_document(pdf->pdf());
  if (!written) return fail(written.error());
  // The last point where a stop still prevents the file.
  if (auto stopped = context.control.check(); !stopped) return fail(stopped.error());
  auto path = save_result_file(file, "searchable", "pdf", *written);
  if (!path) return fail(path.error());
  return ToolOutcome{{*path},
                     fmt::format("Made {} page{} searchable. Saved {}.", made, plural_s(made),
                                 file_name_or_empty(*path))};
}

}  // namespace vellumark::app
