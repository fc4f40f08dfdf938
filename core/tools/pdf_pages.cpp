#include "core/tools/pdf_pages.h"

#include <cstdio>
#include <map>
#include <qpdf/QPDFWriter.hh>
#include <utility>

namespace vellumark {
namespace {

ToolError save_failed(const std::exception& e) {
  return ToolError::other(std::string("Couldn't save the PDF (") + e.what() + ").");
}

// The page's rotation after adding `turn`, in 0 to 359; a Rotate that is no Integer
// counts as 0.
long long turned(QPDFObjectHandle page, int turn) {
  QPDFObjectHandle rotate = page.getKey("/Rotate");
  long long current = rotate.isInteger() ? rotate.getIntValue() : 0;
  long long sum = (current % 360) + (turn % 360);
  return ((sum % 360) + 360) % 360;
}

}  // namespace

ToolResult<std::string> write_pages_pdf(std::vector<LoadedPdf> docs,
                                        std::span<const PagePick> picks) {
  if (picks.empty()) return tool_fail(ToolError::no_pages());
  // A pick of a document that is not in the list names a page that does not exist.
  for (const PagePick& pick : picks)
    if (pick.doc >= docs.size()) return tool_fail(ToolError::no_such_page(pick.page));

  // Every distinct (document, page) pair is looked up once, before anything is built, so a
  // bad number fails the whole call.
  std::map<std::pair<size_t, std::uint32_t>, QPDFObjectHandle> kept;
  std::vector<std::optional<std::vector<QPDFObjGen>>> pages_of(docs.size());
  for (size_t d = 0; d < docs.size(); ++d) {
    for (const PagePick& pick : picks) {
      if (pick.doc != d || kept.contains({d, pick.page})) continue;
      if (!pages_of[d]) {
        auto ids = page_ids(docs[d]);
        if (!ids) return std::unexpected(ids.error());
        pages_of[d] = std::move(*ids);
      }
      if (pick.page < 1 || pick.page > pages_of[d]->size())
        return tool_fail(ToolError::no_such_page(pick.page));
      auto attrs = page_inherited_attrs(docs[d], (*pages_of[d])[pick.page - 1]);
      if (!attrs) return std::unexpected(attrs.error());
      kept.emplace(std::pair{d, pick.page}, std::move(*attrs));
    }
  }
  try {
    QPDF out;
    out.setSuppressWarnings(true);
    out.emptyPDF();
    QPDFObjectHandle root = out.getRoot();
    QPDFObjectHandle pages_node = root.getKey("/Pages");

    // Documents are copied in list order, so the objects of each later document are
    // numbered above those of the one before. The old page trees and catalogues are never
    // copied: a reference to another page or to a page tree node becomes null.
    std::map<std::pair<size_t, std::uint32_t>, QPDFObjectHandle> copied;
    for (size_t d = 0; d < docs.size(); ++d) {
      for (auto& [pair, dict] : kept) {
        if (pair.first != d) continue;
        QPDFObjectHandle page = dict.shallowCopy();
        page.removeKey("/Parent");
        copied.emplace(pair, out.copyForeignObject(docs[d].pdf().makeIndirectObject(page)));
      }
    }

    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (const PagePick& pick : picks) {
      QPDFObjectHandle page = copied.at({pick.doc, pick.page}).shallowCopy();
      page.replaceKey("/Parent", pages_node);
      const long long rotation = turned(page, pick.rotate);
      if (rotation == 0)
        page.removeKey("/Rotate");
      else
        page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
      kids.appendItem(out.makeIndirectObject(page));
    }
    pages_node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    pages_node.replaceKey("/Kids", kids);
    pages_node.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));

    // The writer keeps only what the trailer reaches, and copies stream data unchanged.
    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.setMinimumPDFVersion("1.5");
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setDeterministicID(true);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return tool_fail(save_failed(e));
  }
}

QPDFObjectHandle add_picture_page(QPDF& pdf, QPDFObjGen pages_node, QPDFObjGen image,
                                  std::uint32_t width_px, std::uint32_t height_px) {
  const double w = width_px * 0.75;
  const double h = height_px * 0.75;
  char content[128];
  std::snprintf(content, sizeof content, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", w, h);

  QPDFObjectHandle media_box = QPDFObjectHandle::newArray();
  media_box.appendItem(QPDFObjectHandle::newInteger(0));
  media_box.appendItem(QPDFObjectHandle::newInteger(0));
  media_box.appendItem(QPDFObjectHandle::newReal(w, 2, false));
  media_box.appendItem(QPDFObjectHandle::newReal(h, 2, false));
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", pdf.getObject(image));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);

  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/Parent", pdf.getObject(pages_node));
  page.replaceKey("/Contents", pdf.newStream(std::string(content)));
  page.replaceKey("/MediaBox", media_box);
  page.replaceKey("/Resources", resources);
  return pdf.makeIndirectObject(page);
}

}  // namespace vellumark
