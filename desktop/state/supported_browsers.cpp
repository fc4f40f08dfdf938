/*
 * Holds the fixed table of browsers and looks up a browser's desktop entries in it by id.
 */
#include "desktop/state/supported_browsers.h"

namespace vellumark::app {
namespace {

// The order within each list is the order of preference, as the first installed entry is the one
// that opens pages.
constexpr std::string_view kChrome[] = {"google-chrome", "com.google.Chrome"};
constexpr std::string_view kChromium[] = {"chromium", "chromium-browser", "org.chromium.Chromium"};
constexpr std::string_view kEdge[] = {"microsoft-edge", "com.microsoft.Edge"};
constexpr std::string_view kFirefox[] = {"firefox", "firefox-esr", "org.mozilla.firefox"};
constexpr std::string_view kBrave[] = {"brave-browser", "com.brave.Browser"};

}  // namespace

const std::array<SupportedBrowser, 7>& supported_browsers() {
  // The spans own nothing: they point into the constant arrays above, which last as long as the
  // program.
  static const std::array<SupportedBrowser, 7> browsers = {{
      {"chrome", "Chrome", kChrome},
      {"chromium", "Chromium", kChromium},
      {"safari", "Safari", {}},
      {"edge", "Edge", kEdge},
      {"firefox", "Firefox", kFirefox},
      {"brave", "Brave", kBrave},
      {"comet", "Comet", {}},
  }};
  return browsers;
}

std::span<const std::string_view> browser_desktop_ids(std::string_view id) {
  for (const auto& b : supported_browsers())
    if (b.id == id) return b.desktop_ids;
  // An unknown id gives the same empty span as a listed browser without entries.
  return {};
}

}  // namespace vellumark::app
