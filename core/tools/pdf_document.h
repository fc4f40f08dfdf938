#pragma once
// Opening a PDF for the offline tools, and the page-level reads they share.
//
// A LoadedPdf is owned by one caller and used by one thread at a time; different documents
// may be worked on by several threads at once.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // qpdf's std::shared_ptr interface
#endif

#include <memory>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <string_view>

#include "core/tools/tool_error.h"

namespace vellumark {

// A parsed PDF in memory: its objects by number and generation, its trailer and version.
// A document that opened with the empty password is read decrypted.
class LoadedPdf {
 public:
  LoadedPdf(std::unique_ptr<QPDF> pdf, std::shared_ptr<const std::string> bytes);
  LoadedPdf(LoadedPdf&&) noexcept;
  LoadedPdf& operator=(LoadedPdf&&) noexcept;
  ~LoadedPdf();

  QPDF& pdf() { return *pdf_; }
  // The bytes the document was parsed from (the library reads objects from them lazily).
  std::string_view bytes() const { return *bytes_; }

  // Text of one page (1 for the first) through the PDF text extractor, which opens the
  // bytes on first use; none when the page's text cannot be extracted.
  std::optional<std::string> page_text(int number);

 private:
  struct TextReader;
  std::unique_ptr<QPDF> pdf_;
  std::shared_ptr<const std::string> bytes_;
  std::unique_ptr<TextReader> text_;
};

// Parses a PDF from a file's bytes. Bytes that do not parse are NotPdf. An encrypted PDF
// opens when its user password is empty (and it has pages); one that needs a password is
// Locked.
ToolResult<LoadedPdf> load_pdf(std::string_view bytes);

// The object ids of the document's pages in page-tree order (page number 1 first). A page
// tree that cannot be read is NotPdf.
ToolResult<std::vector<QPDFObjGen>> page_ids(LoadedPdf& doc);

// A copy of the page's dictionary in which each of Resources, MediaBox, CropBox and Rotate
// that the page lacks is filled from the nearest of at most 32 ancestors that has it. A
// page dictionary that cannot be read is NotPdf.
ToolResult<QPDFObjectHandle> page_inherited_attrs(LoadedPdf& doc, QPDFObjGen page);

// True for Integer and Real objects.
bool is_pdf_number(QPDFObjectHandle object);

}  // namespace vellumark
