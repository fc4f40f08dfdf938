#pragma once
// The browsers the pages offer the extension for, in the order the pages list them, with
// the desktop entries by which each is found installed on Linux. Safari never counts as
// installed here, and Comet has no Linux entry.

#include <array>
#include <span>
#include <string_view>

namespace vellumark::app {

struct SupportedBrowser {
  std::string_view id;
  std::string_view name;
  std::span<const std::string_view> desktop_ids;  // the first installed one opens pages
};

// chrome, chromium, safari, edge, firefox, brave, comet.
const std::array<SupportedBrowser, 7>& supported_browsers();

// The desktop entry ids of a browser id; none for an unknown id, "safari" and "comet".
std::span<const std::string_view> browser_desktop_ids(std::string_view id);

}  // namespace vellumark::app
