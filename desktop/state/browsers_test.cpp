#include "desktop/state/browsers.h"

#include <gtest/gtest.h>

#include "vellumark_build_settings.h"

namespace vellumark::app {
namespace {

TEST(Browsers, NamesMapToKeysOnlyWholeAndInAnyCase) {
  struct Case {
    std::string name;
    std::string key;
    std::string label;
  };
  const Case cases[] = {
      {"chrome", "chrome", "Chrome"},
      {"CHROME", "chrome", "Chrome"},
      {"Chrome", "chrome", "Chrome"},
      {"MSEdge", "edge", "Edge"},
      {"msedge", "edge", "Edge"},
      {"EDGE", "edge", "Edge"},
      {"Brave", "brave", "Brave"},
      {"firefox", "firefox", "Firefox"},
      {"Safari", "safari", "Safari"},
      {"arc", "arc", "Arc"},
      {"Vivaldi", "vivaldi", "Vivaldi"},
      {"OPERA", "opera", "Opera"},
      {"comet", "comet", "Comet"},
      {"browser", "browser", "Browser"},
      {" chrome", "browser", "Browser"},
      {"chrome ", "browser", "Browser"},
      {"chromium", "chromium", "Chromium"},
      {"Chromium", "chromium", "Chromium"},
      {"chromium-browser", "browser", "Browser"},
      {"", "browser", "Browser"},
      {"Netscape", "browser", "Browser"},
      {"chr", "browser", "Browser"},
      // Full case mapping: the Kelvin sign lower-cases to "k", a dotted capital I does not
      // become a plain "i".
      {"FIREFOX", "firefox", "Firefox"},
      {"\xE2\x84\xAA", "browser", "Browser"},
      {"V\xC4\xB0VALDI", "browser", "Browser"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_browser(c.name), c.key) << c.name;
    EXPECT_EQ(browser_label(c.name), c.label) << c.name;
  }
  for (const BrowserInfo& b : browser_table()) EXPECT_EQ(browser_label(b.key), b.label);
}

TEST(Browsers, OnlyWebAddressesBeyondTheLoopbackBeginningsCount) {
  struct Case {
    std::string address;
    bool web;
  };
  const Case cases[] = {
      {"https://example.com/", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"http://example.com", true},
      {"http://127.0.0.2/", true},
      {"https://localhost:3000/", true},  // only plain http is refused for these names
      {"https://127.0.0.1/", true},
      {"http://localhost/", false},
      {"HTTP://LOCALHOST:8080/x", false},
      {"http://localhostname.example/", false},  // the beginning alone decides
      {"http://127.0.0.1:5000/path", false},
      {"http://127.0.0.10/", false},
      {"file:///home/ann/a.html", false},
      {"about:blank", false},
      {"chrome://settings", false},
      {"ftp://example.com/", false},
      {"", false},
      {"https:/example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_url(c.address), c.web) << c.address;
}

// The listings are this build's settings (empty unless it sets them).
TEST(Browsers, StorePagesForTheBrowsersThatHaveOne) {
  for (const char* key : {"chrome", "chromium", "brave", "comet"})
    EXPECT_EQ(extension_store_url(key), kChromeStoreUrl) << key;
  EXPECT_EQ(extension_store_url("edge"), kEdgeStoreUrl);
  EXPECT_EQ(extension_store_url("firefox"), kFirefoxStoreUrl);
  for (const char* key : {"safari", "arc", "opera", "vivaldi", "browser", "Chrome"}) {
    EXPECT_EQ(extension_store_url(key), "") << key;
  }
}

TEST(Browsers, SafariSettingsAreOpenedByTwoProgramsInOrder) {
  const auto& commands = safari_settings_commands();
  EXPECT_EQ(commands[0].program, "/usr/bin/open");
  EXPECT_EQ(commands[0].arguments[0], "-b");
  EXPECT_EQ(commands[0].arguments[1], "com.apple.Safari");
  EXPECT_EQ(commands[1].program, "/usr/bin/osascript");
  EXPECT_EQ(commands[1].arguments[0], "-e");
  EXPECT_EQ(commands[1].arguments[1],
            "tell application \"Safari\" to activate\ntell application \"System Events\" to "
            "keystroke \",\" using command down");
  open_safari_settings();  // nothing to open here, and nothing to report
}

}  // namespace
}  // namespace vellumark::app
