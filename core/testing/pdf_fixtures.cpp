#include "core/testing/pdf_fixtures.h"

#define POINTERHOLDER_TRANSITION 4

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <stdexcept>

#include "core/testing/command.h"
#include "core/testing/temp_dir.h"

namespace vellumark::testing {
namespace {

std::string literal(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string text_content(const std::string& text) {
  // Near the bottom left, so the text lies inside small media boxes too.
  std::string content = "BT /F1 12 Tf 14 TL 36 120 Td\n";
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) content += literal(line) + " Tj T*\n";
  return content + "ET\n";
}

QPDFObjectHandle box(const std::array<int, 4>& b) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (int v : b) array.appendItem(QPDFObjectHandle::newInteger(v));
  return array;
}

QPDFObjectHandle image_stream(QPDF& pdf, const FixtureImage& image) {
  QPDFObjectHandle dict = QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /BitsPerComponent 8 /ColorSpace /DeviceRGB >>");
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
  QPDFObjectHandle stream = pdf.newStream();
  using Kind = FixtureImage::Kind;
  if (image.kind == Kind::jpeg) {
    stream.replaceStreamData(image.jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
  } else {
    std::string pixels;
    const int rows = image.short_data ? image.height - 1 : image.height;
    if (image.kind == Kind::one_bit) {
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
      pixels.assign(static_cast<size_t>((image.width + 7) / 8) * rows, '\x55');
    } else if (image.kind == Kind::flate_grey) {
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
      pixels.assign(static_cast<size_t>(image.width) * rows, static_cast<char>(image.rgb[0]));
    } else {
      for (int i = 0; i < image.width * rows; ++i)
        for (unsigned char c : image.rgb) pixels += static_cast<char>(c);
    }
    // Written without a filter; the writer compresses it with Flate.
    stream.replaceStreamData(pixels, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  }
  for (const std::string& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
  return stream;
}

}  // namespace

std::string build_pdf(const FixturePdf& shape) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle top = root.getKey("/Pages");
  QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFObjectHandle font_resources = QPDFObjectHandle::parse("<< /Font << >> >>");
  font_resources.getKey("/Font").replaceKey("/F1", font);

  const bool nested = shape.tree_media_box || shape.tree_rotate || shape.tree_resources;
  QPDFObjectHandle parent = top;
  if (nested) {
    QPDFObjectHandle node =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Pages /Kids [] /Count 0 >>"));
    node.replaceKey("/Parent", top);
    if (shape.tree_media_box) node.replaceKey("/MediaBox", box(*shape.tree_media_box));
    if (shape.tree_rotate)
      node.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*shape.tree_rotate));
    if (shape.tree_resources) node.replaceKey("/Resources", font_resources);
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    kids.appendItem(node);
    top.replaceKey("/Kids", kids);
    top.replaceKey("/Count",
                   QPDFObjectHandle::newInteger(static_cast<long long>(shape.pages.size())));
    parent = node;
  }
  if (!shape.tree_media_box) top.replaceKey("/MediaBox", box({0, 0, 612, 792}));

  QPDFObjectHandle kids = QPDFObjectHandle::newArray();
  std::vector<QPDFObjectHandle> pages;
  for (const FixturePage& p : shape.pages) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page >>");
    page.replaceKey("/Parent", parent);
    if (p.media_box) page.replaceKey("/MediaBox", box(*p.media_box));
    if (p.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*p.rotate));
    if (p.rotate_real)
      page.replaceKey("/Rotate", QPDFObjectHandle::newReal(*p.rotate_real, 1, false));
    std::string content = p.text.empty() ? "" : text_content(p.text);
    if (!p.no_resources) {
      QPDFObjectHandle resources =
          shape.tree_resources ? QPDFObjectHandle::newDictionary() : font_resources.shallowCopy();
      QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
      for (size_t i = 0; i < p.images.size(); ++i) {
        xobjects.replaceKey("/Im" + std::to_string(i), image_stream(pdf, p.images[i]));
        content += "q 100 0 0 100 0 " + std::to_string(100 * i) + " cm /Im" + std::to_string(i) +
                   " Do Q\n";
      }
      if (p.form_xobject) {
        QPDFObjectHandle form = pdf.newStream("0 0 m 10 10 l S");
        form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/BBox", box({0, 0, 10, 10}));
        xobjects.replaceKey("/Fx", form);
      }
      if (!p.images.empty() || p.form_xobject) resources.replaceKey("/XObject", xobjects);
      if (!shape.tree_resources || !p.images.empty() || p.form_xobject)
        page.replaceKey("/Resources", resources);
    }
    page.replaceKey("/Contents", pdf.newStream(content));
    page = pdf.makeIndirectObject(page);
    kids.appendItem(page);
    pages.push_back(page);
  }
  parent.replaceKey("/Kids", kids);
  parent.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));

  if (shape.outline && !pages.empty()) {
    QPDFObjectHandle outlines =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Start) >>"));
    item.replaceKey("/Parent", outlines);
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages.front());
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    item.replaceKey("/Dest", dest);
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    root.replaceKey("/Outlines", outlines);
  }
  if (shape.form && !pages.empty()) {
    QPDFObjectHandle field = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (customer) /V (Jane) "
                                "/Rect [72 600 272 620] >>"));
    field.replaceKey("/P", pages.front());
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    annots.appendItem(field);
    pages.front().replaceKey("/Annots", annots);
    QPDFObjectHandle form = QPDFObjectHandle::parse("<< /Fields [] >>");
    form.getKey("/Fields").appendItem(field);
    root.replaceKey("/AcroForm", form);
  }
  // An indirect string that nothing refers to (a string, so the writer does not compress it).
  if (!shape.orphan.empty()) pdf.makeIndirectObject(QPDFObjectHandle::newString(shape.orphan));

  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStaticID(true);
  writer.setPreserveUnreferencedObjects(!shape.orphan.empty());
  if (!shape.user_password.empty() || !shape.owner_password.empty()) {
    if (shape.revision == 4)
      writer.setR4EncryptionParametersInsecure(shape.user_password.c_str(),
                                               shape.owner_password.c_str(), true, true, true, true,
                                               true, true, qpdf_r3p_full, true, true);
    else
      writer.setR6EncryptionParameters(shape.user_password.c_str(), shape.owner_password.c_str(),
                                       true, true, true, true, true, true, qpdf_r3p_full, true);
  }
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string pdf_of_objects(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string text_stream(const std::string& text) {
  const std::string content = "BT /F1 12 Tf 72 720 Td " + literal(text) + " Tj ET";
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

std::string pdf_without_id(const std::string& text) {
  return pdf_of_objects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      text_stream(text),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

int qpdf_check(const std::string& pdf, const std::string& password) {
  TempDir dir;
  write_file(dir / "check.pdf", pdf);
  std::vector<std::string> argv = {"qpdf", "--check"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back((dir / "check.pdf").string());
  return run_command(argv).exit_code;
}

std::string qpdf_show_encryption(const std::string& pdf, const std::string& password) {
  TempDir dir;
  write_file(dir / "locked.pdf", pdf);
  return run_command(
             {"qpdf", "--show-encryption", "--password=" + password, (dir / "locked.pdf").string()})
      .output;
}

std::string pdftotext(const std::string& pdf, const std::string& password) {
  TempDir dir;
  write_file(dir / "in.pdf", pdf);
  std::vector<std::string> argv = {"pdftotext", "-layout", "-q"};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.insert(argv.end(), {(dir / "in.pdf").string(), (dir / "out.txt").string()});
  if (run_command(argv).exit_code != 0) return "";
  return read_file(dir / "out.txt");
}

}  // namespace vellumark::testing
