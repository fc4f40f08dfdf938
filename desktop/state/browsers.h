#pragma once
// The browsers the application knows: their keys and display names, the rule that tells a
// web address from other addresses, the store page of the extension for each, and the
// opening of Safari's settings.
//
// Keys: "chrome", "chromium" (the distributions' own build, which is not Chrome), "edge",
// "brave", "firefox", "safari", "arc", "vivaldi", "opera", "comet", and "browser" for every
// other name.

#include <array>
#include <string>
#include <string_view>

namespace vellumark::app {

struct BrowserInfo {
  std::string_view key;
  std::string_view label;
};

// Every key with its display name, "browser" last.
const std::array<BrowserInfo, 11>& browser_table();

// The key of a browser name: the name lower-cased (full Unicode case mapping) and looked
// up whole ("msedge" is "edge"); any other name, the empty one included, is "browser".
std::string_view normalize_browser(std::string_view name);

// The display name of a browser name or key ("Edge" for "msedge", "Browser" otherwise).
std::string_view browser_label(std::string_view name);

// True for an address that begins, once lower-cased, with "http://" or "https://" but not
// with "http://localhost" or "http://127.0.0.1" (only these beginnings are looked at).
bool is_web_url(std::string_view address);

// The extension's page in the browser's store, as this build sets it: the Chrome Web Store
// listing for "chrome", "chromium", "brave" and "comet", the Edge Add-ons listing for "edge", the
// Mozilla add-ons listing for "firefox"; the empty text for every other key, and for a
// listing the build does not set.
std::string_view extension_store_url(std::string_view key);

// The two programs the macOS port starts, one right after the other and without waiting,
// to bring Safari forward and open its settings window.
struct SafariSettingsCommand {
  std::string_view program;
  std::array<std::string_view, 2> arguments;
};
const std::array<SafariSettingsCommand, 2>& safari_settings_commands();

// Opens Safari's settings window, where the user switches the Safari extension on. Reports
// nothing. There is no Safari on Linux, so here it does nothing.
void open_safari_settings();

}  // namespace vellumark::app
