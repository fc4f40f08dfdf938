#pragma once
// What the tools view shows of the PDFs the user picked before a job runs: how many pages
// each has and whether it is locked with a password.

#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace vellumark::app {

struct PdfInfo {
  std::string path;                  // as the page sent it
  std::string name;                  // file_name_or_empty of the path
  std::optional<std::size_t> pages;  // none when the file cannot be read or opened
  bool locked = false;               // encrypted, and the empty password does not open it

  bool operator==(const PdfInfo&) const = default;
};

// {"path", "name", "pages" (number or null), "locked"} in this order.
OrderedJson to_json(const PdfInfo& info);

// One answer per path, in order; never fails. Only regular files are read (a pipe or a
// device answers null pages without being opened for long).
std::vector<PdfInfo> pdf_infos(const std::vector<std::string>& paths);

}  // namespace vellumark::app
