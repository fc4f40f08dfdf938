#pragma once
// Building PDFs page by page: a new PDF from chosen pages of loaded documents (joining,
// picking, reordering and turning pages), and a page that shows one picture.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/tools/pdf_document.h"
#include "core/tools/tool_error.h"

namespace vellumark {

// One page of a new PDF.
struct PagePick {
  size_t doc = 0;          // index into the list of loaded documents
  std::uint32_t page = 0;  // page number in page-tree order, 1 for the first
  int rotate = 0;          // degrees to add to the page's rotation
};

// Writes a PDF (version 1.5) of the picked pages in pick order. Each page keeps its content,
// resources and annotations, its inherited attributes made its own, and its rotation plus
// the pick's (Rotate left out when that comes to 0); a page picked twice is there twice.
// Nothing else of the old documents (outlines, names, forms, metadata) is carried over, and
// no object that the new pages do not reach. Stream data is copied as it is.
// Fails before writing with NoPages on an empty list, NoSuchPage(n) on a page number a
// document lacks, NotPdf on an unreadable page, and Other("Couldn't save the PDF (…).") when
// the library cannot copy or write.
ToolResult<std::string> write_pages_pdf(std::vector<LoadedPdf> docs,
                                        std::span<const PagePick> picks);

// Adds to `pdf` a page that shows the image XObject over the whole page: the page is the
// picture's pixel size at 96 pixels per inch (0.75 points a pixel), its Parent is
// `pages_node`, and it draws the image under the name Im0 from an uncompressed content
// stream. Returns an indirect reference to the page; the caller lists it in the Kids of
// `pages_node`. Throws what the library throws.
QPDFObjectHandle add_picture_page(QPDF& pdf, QPDFObjGen pages_node, QPDFObjGen image,
                                  std::uint32_t width_px, std::uint32_t height_px);

}  // namespace vellumark
