#pragma once
// The "searchable" job: invisible text laid over the scanned pages of a PDF, where the
// words of each page's picture were read, so that viewers can search, select and copy them
// while every page looks as before.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "desktop/commands/tools/tool_context.h"
#include "desktop/ocr/ocr_line.h"

namespace vellumark::app {

// A line's text as a PDF string's content for the layer's font: control codes dropped,
// "(", ")" and "\" escaped, other ASCII kept, every other character "?".
std::string layer_text(std::string_view text);

// The content of a page's text layer for a page of w × h points: invisible text, one line
// of text per recognised line (those whose text is left empty by layer_text are left out),
// each sized, stretched and placed over the line's box.
std::string text_layer(const std::vector<OcrLine>& lines, float w, float h);

// Copies the whole document with a text layer added to every page that has no text yet, is
// one picture, and whose words could be read. A page is one unit of progress. Rejections:
// the reading texts, "Nothing to add: …" when no page got a layer, "Couldn't save the PDF
// (…)."; "Made n page(s) searchable. Saved name." on success.
Result<ToolOutcome> make_searchable(const std::filesystem::path& file, const ToolContext& context);

}  // namespace vellumark::app
