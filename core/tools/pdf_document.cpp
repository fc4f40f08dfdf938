/*
 * Opens PDF bytes with qpdf and answers questions about single pages. load_pdf copies the bytes,
 * parses the copy and ties both together in a LoadedPdf; page_ids then yields the object ids that
 * page_inherited_attrs takes. Page text comes from a second parse of the same bytes by Poppler,
 * made on the first request, so it shows the file as loaded and not later edits to the qpdf
 * objects. Exceptions from either library are turned into error results or empty values here.
 */
#include "core/tools/pdf_document.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <array>
#include <cctype>
#include <mutex>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/base/log.h"

namespace vellumark {
namespace {

// The message is taken by value because it is lowered in place. The cast to unsigned char matters,
// as tolower is undefined for negative values.
bool mentions_encryption(std::string message) {
  for (char& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return message.find("encrypt") != std::string::npos;
}

// Poppler reports every oddity of a damaged file on standard error; a page without readable
// text is simply a page without text, so the lines go to the debug log instead.
void quiet_poppler_errors() {
  // The error function is global to the process, while different documents may be read on several
  // threads, so it is set exactly once.
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
          logger("vellumark_core::tools")->debug("pdf text reader: {}", message);
        },
        nullptr);
  });
}

}  // namespace

// A reader that exists but holds no document records a failed open, so later calls return at once
// and do not parse again.
struct LoadedPdf::TextReader {
  std::unique_ptr<poppler::document> document;  // null when the bytes did not open
};

LoadedPdf::LoadedPdf(std::unique_ptr<QPDF> pdf, std::shared_ptr<const std::string> bytes)
    : pdf_(std::move(pdf)), bytes_(std::move(bytes)) {}
// The moves and the destructor are defined here because TextReader is incomplete in the header and
// unique_ptr needs the full type to delete it.
LoadedPdf::LoadedPdf(LoadedPdf&&) noexcept = default;
LoadedPdf& LoadedPdf::operator=(LoadedPdf&&) noexcept = default;
LoadedPdf::~LoadedPdf() = default;

std::optional<std::string> LoadedPdf::page_text(int number) {
  quiet_poppler_errors();
  try {
    if (!text_) {
      text_ = std::make_unique<TextReader>();
      text_->document.reset(
          poppler::document::load_from_raw_data(bytes_->data(), static_cast<int>(bytes_->size())));
      if (text_->document && text_->document->is_locked()) text_->document.reset();
    }
    poppler::document* document = text_->document.get();
    // Callers count pages from 1 and Poppler from 0: in a document of three pages, 1 to 3 pass and
    // become 0 to 2.
    if (document == nullptr || number < 1 || number > document->pages()) return std::nullopt;
    std::unique_ptr<poppler::page> page(document->create_page(number - 1));
    if (!page) return std::nullopt;
    poppler::byte_array utf8 = page->text().to_utf8();
    return std::string(utf8.begin(), utf8.end());
  } catch (...) {
    return std::nullopt;
  }
}

ToolResult<LoadedPdf> load_pdf(std::string_view bytes) {
  // The library reads objects from the bytes on demand, so the document keeps its own copy.
  auto owned = std::make_shared<const std::string>(bytes);
  auto pdf = std::make_unique<QPDF>();
  try {
    pdf->setSuppressWarnings(true);
    pdf->processMemoryFile("input.pdf", owned->data(), owned->size(), "");
  } catch (const QPDFExc& e) {
    // Without a password the parse itself fails on a document that needs one.
    if (e.getErrorCode() == qpdf_e_password ||
        (e.getErrorCode() == qpdf_e_unsupported && mentions_encryption(e.what())))
      return tool_fail(ToolError::locked());
    return tool_fail(ToolError::not_pdf());
  } catch (const std::exception&) {
    return tool_fail(ToolError::not_pdf());
  }
  // Moving the shared pointer leaves the string where it is, so the address given to the parser
  // stays valid.
  LoadedPdf doc(std::move(pdf), std::move(owned));
  // Encrypted documents must also show at least one page, or they count as locked. An unencrypted
  // one without pages still loads.
  if (doc.pdf().isEncrypted()) {
    auto pages = page_ids(doc);
    if (!pages || pages->empty()) return tool_fail(ToolError::locked());
  }
  return doc;
}

ToolResult<std::vector<QPDFObjGen>> page_ids(LoadedPdf& doc) {
  try {
    std::vector<QPDFObjGen> ids;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(doc.pdf()).getAllPages())
      ids.push_back(page.getObjectHandle().getObjGen());
    return ids;
  } catch (const std::exception&) {
    return tool_fail(ToolError::not_pdf());
  }
}

ToolResult<QPDFObjectHandle> page_inherited_attrs(LoadedPdf& doc, QPDFObjGen page) {
  static constexpr std::array<const char*, 4> kInherited = {"/Resources", "/MediaBox", "/CropBox",
                                                            "/Rotate"};
  try {
    QPDFObjectHandle dict = doc.pdf().getObject(page);
    // qpdf returns a null object for an unknown id instead of throwing, and this check catches it.
    if (!dict.isDictionary()) return tool_fail(ToolError::not_pdf());
    QPDFObjectHandle copy = dict.shallowCopy();
    QPDFObjectHandle node = dict;
    // Keys are tested on the copy, so the nearest ancestor wins: with 180 on the parent and 90 on
    // the grandparent, the page gets 180. The limit also ends a cycle of parents.
    for (int depth = 0; depth < 32; ++depth) {
      QPDFObjectHandle parent = node.getKey("/Parent");
      if (!parent.isDictionary()) break;
      // References are kept as references, while direct values are copied so that a change to the
      // result does not reach the ancestor.
      for (const char* key : kInherited)
        if (!copy.hasKey(key) && parent.hasKey(key))
          copy.replaceKey(key, parent.getKey(key).isIndirect() ? parent.getKey(key)
                                                               : parent.getKey(key).shallowCopy());
      node = parent;
    }
    return copy;
  } catch (const std::exception&) {
    return tool_fail(ToolError::not_pdf());
  }
}

bool is_pdf_number(QPDFObjectHandle object) {
  try {
    return object.isInteger() || object.isReal();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vellumark
