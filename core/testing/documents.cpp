/*
 * Writes small PDF and DOCX files whose text, fonts, compression and encryption the caller
 * chooses. For a PDF, each page's lines become text operators first, while a CodeTable gathers the
 * characters used; the font is then built from that table and shared by all pages, and qpdf writes
 * the result. For a DOCX, the XML helpers make the document part, which libzip packs with two
 * fixed parts. Failures in the zip calls and unsupported characters are thrown as exceptions.
 */
#include "core/testing/documents.h"

// Use qpdf's std::shared_ptr interface, not its deprecated pointer holder.
#define POINTERHOLDER_TRANSITION 4

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "core/base/unicode.h"

namespace vellumark::testing {
namespace {

// Returns at least one line, even for an empty text, and a final line feed yields an empty last
// line: "a\n" gives "a" and "".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

std::string literal_string(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    // Parentheses delimit a PDF literal string and the backslash escapes, so each gets a backslash
    // in front. Other bytes pass undecoded and are read through the font's WinAnsiEncoding, where
    // only ASCII means the same as in UTF-8.
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string hex_byte(unsigned value) {
  // Two digits and the terminating zero. The mask lets callers pass a wider number for its low
  // byte: 0x20AC gives AC.
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
  return buf;
}

// The standard glyph name of the characters kDifferences supports.
std::string glyph_name(char32_t c) {
  static const char* kDigits[] = {"zero", "one", "two",   "three", "four",
                                  "five", "six", "seven", "eight", "nine"};
  // A Latin letter is its own glyph name.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return std::string(1, static_cast<char>(c));
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c == ' ') return "space";
  if (c == '.') return "period";
  if (c == ',') return "comma";
  throw std::invalid_argument("no glyph name for this character in the fixture font");
}

// A one-byte code per distinct character, in order of first appearance, starting at 1.
class CodeTable {
 public:
  // For a fresh table "abca" becomes <01020301>. Codes carry over from call to call, so all pages
  // encoded with one table can share one font.
  std::string encode(std::string_view text) {
    std::string hex = "<";
    size_t pos = 0;
    while (pos < text.size()) {
      char32_t c = decode_utf8(text, pos);
      // The code is taken before order_ grows, which keeps the two in step: the character at
      // order_[i] has code i + 1. The font and its maps below count on this.
      auto [it, added] = codes_.try_emplace(c, static_cast<unsigned>(order_.size() + 1));
      if (added) order_.push_back(c);
      // One byte holds the codes 1 to 255; code 0 is not given out.
      if (order_.size() > 255) throw std::invalid_argument("fixture text uses too many characters");
      hex += hex_byte(it->second);
    }
    return hex + ">";
  }
  const std::vector<char32_t>& order() const { return order_; }

 private:
  std::map<char32_t, unsigned> codes_;
  std::vector<char32_t> order_;
};

std::string utf16_hex(char32_t c) {
  auto unit = [](unsigned u) { return hex_byte(u >> 8) + hex_byte(u); };
  if (c < 0x10000) return unit(c);
  // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper bits give
  // D83D and whose lower ten give DE00.
  c -= 0x10000;
  return unit(0xD800 + (c >> 10)) + unit(0xDC00 + (c & 0x3FF));
}

std::string to_unicode_cmap(const std::vector<char32_t>& order) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries, so 250 characters are written as blocks of 100,
  // 100 and 50.
  for (size_t i = 0; i < order.size(); i += 100) {
    size_t n = std::min<size_t>(100, order.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (size_t j = i; j < i + n; ++j)
      cmap += "<" + hex_byte(static_cast<unsigned>(j + 1)) + "> <" + utf16_hex(order[j]) + ">\n";
    cmap += "endbfchar\n";
  }
  return cmap + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

QPDFObjectHandle custom_font(QPDF& pdf, PdfFont font, const std::vector<char32_t>& order) {
  // The leading 1 is the code of the first name, and each further name takes the next code, so the
  // names must follow `order` exactly.
  std::string differences = "[1";
  std::string widths = "[";
  for (size_t i = 0; i < order.size(); ++i) {
    // Names such as /g1 say nothing about the character; with kToUnicode the text can be recovered
    // only through the map added below.
    differences +=
        font == PdfFont::kDifferences ? " /" + glyph_name(order[i]) : " /g" + std::to_string(i + 1);
    widths += order[i] == ' ' ? " 278" : " 556";
  }
  // LastChar stays at 1 when no character was used, so that it never falls below FirstChar.
  std::string dict = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar " +
                     std::to_string(std::max<size_t>(order.size(), 1)) + " /Widths " + widths +
                     " ] /Encoding << /Type /Encoding /Differences " + differences + " ] >> >>";
  QPDFObjectHandle handle = QPDFObjectHandle::parse(dict);
  // A stream cannot stand inside a dictionary, so the map becomes an object of its own and is
  // linked in after parsing.
  if (font == PdfFont::kToUnicode)
    handle.replaceKey("/ToUnicode", pdf.newStream(to_unicode_cmap(order)));
  return pdf.makeIndirectObject(handle);
}

}  // namespace

void write_pdf(const std::filesystem::path& path, const std::vector<std::string>& pages,
               const PdfOptions& options) {
  QPDF pdf;
  pdf.emptyPDF();
  CodeTable codes;
  std::vector<std::string> contents;
  for (const std::string& page : pages) {
    std::string content = "BT /F1 12 Tf 14 TL 72 740 Td\n";
    for (const std::string& line : split_lines(page)) {
      content += options.font == PdfFont::kStandard ? literal_string(line) : codes.encode(line);
      // A move of 0 0 leaves the position unchanged, so each line is printed over the one before.
      content += options.lines_on_one_spot ? " Tj 0 0 Td\n" : " Tj T*\n";
    }
    contents.push_back(content + "ET\n");
  }
  // The custom font can only be built now: codes.order() is complete once every page has been
  // encoded.
  QPDFObjectHandle font = options.font == PdfFont::kStandard
                              ? pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                                    "/WinAnsiEncoding >>"))
                              : custom_font(pdf, options.font, codes.order());

  QPDFPageDocumentHelper doc(pdf);
  for (const std::string& content : contents) {
    QPDFObjectHandle page = QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>");
    // getKey returns a handle to the same dictionary, not a copy, so this changes the page itself.
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    page.replaceKey("/Contents", pdf.newStream(content));
    doc.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }

  QPDFWriter writer(pdf, path.string().c_str());
  writer.setStaticID(true);  // the same input always gives the same bytes
  // Either password is enough to encrypt. With an owner password alone the user password is empty,
  // and the file opens without asking for one.
  if (!options.user_password.empty() || !options.owner_password.empty())
    writer.setR6EncryptionParameters(options.user_password.c_str(), options.owner_password.c_str(),
                                     true, true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
}

void write_docx(const std::filesystem::path& path, std::string_view document_xml,
                const DocxOptions& options) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  // The extra byte keeps the allocation above zero for an empty part.
  auto add = [&](const std::string& name, std::string_view data) {
    // libzip reads the buffer at zip_close, so each part is copied into memory it frees.
    void* copy = std::malloc(data.size() + 1);
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* source = zip_source_buffer(archive, copy, data.size(), 1);
    zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
      // libzip takes over the source only when zip_file_add succeeds; until then it must be freed
      // here.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed: " + name);
    }
    return static_cast<zip_uint64_t>(index);
  };
  add("[Content_Types].xml",
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
      R"(</Types>)");
  // This part and the one above name word/document.xml whatever options.part_name says, so another
  // name gives a package whose main part is not where they point.
  add("_rels/.rels",
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
      R"(</Relationships>)");
  zip_uint64_t part = add(options.part_name, document_xml);
  zip_int32_t method =
      options.compression == DocxCompression::kStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  bool ok = zip_set_file_compression(archive, part, method, 0) == 0;
  if (ok && !options.password.empty())
    ok = zip_file_set_encryption(archive, part, ZIP_EM_AES_256, options.password.c_str()) == 0;
  if (!ok) {
    zip_discard(archive);
    throw std::runtime_error("zip part options failed");
  }
  // The archive is written only here. A failed zip_close leaves it open, so it still has to be
  // discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("zip_close failed");
  }
}

std::string docx_document(std::string_view body_xml) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      "\n"
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
      "<w:body>";
  // The body goes in unescaped and must be well-formed XML. The section properties have to come
  // last in it; their size is in twentieths of a point, so 12240 by 15840 is 612 by 792 points.
  xml += body_xml;
  xml += R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";
  return xml;
}

std::string docx_paragraph(const std::vector<std::string>& runs) {
  std::string xml = R"(<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr>)";
  for (const std::string& run : runs) {
    // Each run gets its own text element, so a word can be split across runs: "Hel" and "lo" still
    // read as "Hello". Without xml:space a reader may drop blanks at the edges of a run.
    xml += R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">)";
    for (char c : run) {
      // Quotes can stay as they are, because the text is element content and not an attribute.
      switch (c) {
        case '&':
          xml += "&amp;";
          break;
        case '<':
          xml += "&lt;";
          break;
        case '>':
          xml += "&gt;";
          break;
        default:
          xml += c;
      }
    }
    xml += "</w:t></w:r>";
  }
  return xml + "</w:p>";
}

}  // namespace vellumark::testing
