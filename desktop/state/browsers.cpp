#include "desktop/state/browsers.h"

#include "core/base/unicode.h"
#include "vellumark_build_settings.h"

namespace vellumark::app {

const std::array<BrowserInfo, 11>& browser_table() {
  static const std::array<BrowserInfo, 11> table{{
      {"chrome", "Chrome"},
      {"chromium", "Chromium"},
      {"edge", "Edge"},
      {"brave", "Brave"},
      {"firefox", "Firefox"},
      {"safari", "Safari"},
      {"arc", "Arc"},
      {"vivaldi", "Vivaldi"},
      {"opera", "Opera"},
      {"comet", "Comet"},
      {"browser", "Browser"},
  }};
  return table;
}

std::string_view normalize_browser(std::string_view name) {
  std::string lower = to_lower(name);
  if (lower == "msedge") return "edge";
  for (const BrowserInfo& b : browser_table()) {
    if (b.key == lower) return b.key;
  }
  return "browser";
}

std::string_view browser_label(std::string_view name) {
  std::string_view key = normalize_browser(name);
  for (const BrowserInfo& b : browser_table()) {
    if (b.key == key) return b.label;
  }
  return "Browser";
}

bool is_web_url(std::string_view address) {
  std::string lower = to_lower(address);
  std::string_view a = lower;
  if (!a.starts_with("http://") && !a.starts_with("https://")) return false;
  return !a.starts_with("http://localhost") && !a.starts_with("http://127.0.0.1");
}

std::string_view extension_store_url(std::string_view key) {
  // Chromium installs from the Chrome Web Store as Chrome does.
  if (key == "chrome" || key == "chromium" || key == "brave" || key == "comet")
    return kChromeStoreUrl;
  if (key == "edge") return kEdgeStoreUrl;
  if (key == "firefox") return kFirefoxStoreUrl;
  return "";
}

const std::array<SafariSettingsCommand, 2>& safari_settings_commands() {
  static const std::array<SafariSettingsCommand, 2> commands{{
      {"/usr/bin/open", {"-b", "com.apple.Safari"}},
      {"/usr/bin/osascript",
       {"-e",
        "tell application \"Safari\" to activate\n"
        "tell application \"System Events\" to keystroke \",\" using command down"}},
  }};
  return commands;
}

void open_safari_settings() {}

}  // namespace vellumark::app
