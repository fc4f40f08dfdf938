#pragma once
// What a page of a loaded PDF is made of: the one picture of a scanned page, and whether
// the page already carries text. Neither fails: what cannot be read counts as no picture
// and no text.

#include <cstdint>
#include <optional>
#include <string>

#include "core/tools/pdf_document.h"

namespace vellumark {

// The bytes of the one picture the page is made of: a JPEG image's data as it is, or an
// 8-bit RGB or grey Flate image written as PNG. None unless the page's own resources hold
// exactly one image with exactly one filter of those kinds (and nothing but streams).
std::optional<std::string> page_picture(LoadedPdf& doc, QPDFObjGen page);

// True when the page's extracted text, trimmed, has at least 20 characters.
bool page_has_text(LoadedPdf& doc, int page_number);

}  // namespace vellumark
