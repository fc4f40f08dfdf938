/*
 * Opens each picked PDF in turn to count its pages, and puts a failure into that file's own
 * answer, so one bad file does not cost the others theirs.
 */
#include "desktop/commands/tools/pdf_info.h"

#include "core/base/path_text.h"
#include "core/tools/pdf_document.h"
#include "desktop/commands/dispatcher/args.h"
#include "desktop/commands/tools/tool_files.h"

namespace vellumark::app {

OrderedJson to_json(const PdfInfo& info) {
  OrderedJson out = OrderedJson::object();
  out["path"] = info.path;
  out["name"] = info.name;
  out["pages"] = info.pages ? OrderedJson(*info.pages) : OrderedJson(nullptr);
  out["locked"] = info.locked;
  return out;
}

std::vector<PdfInfo> pdf_infos(const std::vector<std::string>& paths) {
  std::vector<PdfInfo> infos;
  infos.reserve(paths.size());
  for (const std::string& text : paths) {
    const auto path = page_path(text);
    if (!path) {  // a NUL byte would name another file: it is not read
      // Still adds an answer, with an empty name, so answers stay in step with the paths.
      infos.push_back(PdfInfo{text, {}});
      continue;
    }
    PdfInfo info{text, file_name_or_empty(*path)};
    if (auto bytes = read_input_file(*path)) {
      if (auto pdf = load_pdf(*bytes)) {
        if (auto ids = page_ids(*pdf)) info.pages = ids->size();
      } else {
        // Set only when loading fails, so a locked file has no page count. An unreadable or
        // damaged one also has none, but locked stays false.
        info.locked = pdf.error().kind == ToolError::Kind::Locked;
      }
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace vellumark::app
