#pragma once
// Document files made on the spot for tests and benchmarks, so that no binary fixture is
// committed: PDFs written with qpdf, DOCX containers zipped with libzip.
//
// The writers throw on failure (a test that cannot make its fixture cannot run).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark::testing {

// How the page text is encoded in the PDF.
enum class PdfFont {
  kStandard,     // Helvetica with WinAnsiEncoding, literal strings; ASCII text only
  kDifferences,  // codes 1, 2, ... renamed by an /Encoding /Differences array to the
                 // standard glyph names of the characters; letters, digits and . , only
  kToUnicode,    // meaningless glyph names (/g1, /g2, ...) with a /ToUnicode CMap, the shape
                 // of a subset font; any BMP text
};

struct PdfOptions {
  PdfFont font = PdfFont::kStandard;
  // When either is set the file is encrypted (AES-256). With a user password the file
  // cannot be read without it; with only an owner password it opens freely.
  std::string user_password;
  std::string owner_password;
  // Every line of a page drawn at the same spot, on top of the one before: text that a
  // reader's layout must untangle (and that can take it a very long time).
  bool lines_on_one_spot = false;
};

// Writes a PDF with one page per entry of `pages`; each line ('\n') of a page's text is one
// line of type on it.
void write_pdf(const std::filesystem::path& path, const std::vector<std::string>& pages,
               const PdfOptions& options = {});

enum class DocxCompression { kDeflate, kStore };

struct DocxOptions {
  std::string part_name = "word/document.xml";
  DocxCompression compression = DocxCompression::kDeflate;
  std::string password;  // when set, the part is encrypted (WinZip AES-256)
};

// Writes a DOCX container holding `document_xml` as its main document part, with the
// content-types and relationship parts a word processor writes beside it.
void write_docx(const std::filesystem::path& path, std::string_view document_xml,
                const DocxOptions& options = {});

// A complete word/document.xml around the given body XML.
std::string docx_document(std::string_view body_xml);
// A body paragraph with one text run per entry of `runs` (text is XML-escaped).
std::string docx_paragraph(const std::vector<std::string>& runs);

}  // namespace vellumark::testing
