/*
 * Drives the permission commands through the dispatcher with recording fakes in place of the
 * panes, scripts, opener and login facility, then compares what the fakes were asked to do. The
 * listing and site combinations cannot be reached through install_extension, since they are fixed
 * by the build, so that test calls open_extension_page directly with its own values.
 */
#include "desktop/commands/settings/permission_commands.h"

#include <gtest/gtest.h>

#include "desktop/commands/command_harness_test.h"
#include "desktop/state/browsers.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using testing::Lines;

// The order of the opened panes matters, and "accessibility" is first because
// request_accessibility takes the same path with a fixed name.
TEST(PermissionCommandsTest, PanesAndTheNotesProbeAnswerNull) {
  CommandHarness h;
  EXPECT_EQ(h.call("request_accessibility").json, "null");
  EXPECT_EQ(h.call("open_privacy_pane", R"({"which": "screen"})").json, "null");
  EXPECT_EQ(h.call("open_privacy_pane", R"({"which": "files"})").json, "null");
  EXPECT_EQ(h.panes.opened, (std::vector<std::string>{"accessibility", "screen", "files"}));
  // A missing argument is an error of the call, unlike the commands above, which answer null.
  EXPECT_FALSE(h.call("open_privacy_pane", "{}").ok);

  // The probe's answer (here none: nothing to script) is not used.
  EXPECT_EQ(h.call("request_notes_access").json, "null");
  // Exactly one run is expected, with the script text and time limit pinned, since a change to
  // either alters what the system is asked.
  const auto runs = h.scripts.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].script, "Application('Notes').notes.length");
  EXPECT_TRUE(runs[0].args.empty());
  EXPECT_EQ(runs[0].timeout, std::chrono::seconds(120));
}

TEST(PermissionCommandsTest, InstallExtensionKnowsItsBrowsersByteForByte) {
  CommandHarness h;
  EXPECT_EQ(h.call("install_extension", R"({"browser": "safari"})").json, "null");
  // A capital letter, an unlisted name, an empty key and a trailing space each fail, which shows
  // that the key is neither trimmed nor folded to one case.
  for (const char* browser : {"Chrome", "netscape", "", "chrome "}) {
    auto r = h.call("install_extension", OrderedJson{{"browser", browser}}.dump());
    EXPECT_EQ(r.text(), "unknown browser") << browser;
  }
  EXPECT_TRUE(h.opener.calls().empty()) << "Safari and unknown keys open nothing";
}

// Without a store listing (this build sets none) the extension is loaded by hand: the
// button shows the folder "Load unpacked" asks for, or the file Firefox's "Load Temporary
// Add-on…" asks for.
TEST(PermissionCommandsTest, WithoutAListingTheExtensionsOwnBuildIsShown) {
  // These two checks guard the premise: with a listing set, install_extension would skip the local
  // build and the expected calls below would differ.
  ASSERT_TRUE(extension_store_url("chromium").empty());
  ASSERT_TRUE(extension_store_url("firefox").empty());
  CommandHarness h;
  h.browser_hosts.chromium = "/opt/vm/extension/chromium";
  h.browser_hosts.firefox = "/opt/vm/extension/firefox";
  for (const char* browser : {"chromium", "chrome", "edge", "brave", "firefox"})
    EXPECT_EQ(h.call("install_extension", OrderedJson{{"browser", browser}}.dump()).json, "null")
        << browser;
  // Five requests give five calls in the loop's order: the four Chromium-family keys reveal the
  // same folder, and Firefox alone reveals a file inside its own.
  EXPECT_EQ(h.opener.calls(), (Lines{"reveal_path /opt/vm/extension/chromium",
                                     "reveal_path /opt/vm/extension/chromium",
                                     "reveal_path /opt/vm/extension/chromium",
                                     "reveal_path /opt/vm/extension/chromium",
                                     "reveal_path /opt/vm/extension/firefox/manifest.json"}));

  // No build here, and no site either: the page is told so.
  CommandHarness bare;
  // With no build folders set, showing the build fails quietly and the site's page is tried; the
  // site is empty, so that error comes back before the opener is used.
  EXPECT_EQ(bare.call("install_extension", R"({"browser": "chromium"})").text(),
            std::string(kNoExtensionPage));
  EXPECT_TRUE(bare.opener.calls().empty());
}

// The store listings and the site are this build's settings; each combination of them.
TEST(PermissionCommandsTest, AListingOpensInItsBrowserElseTheSitesPageInTheDefaultOne) {
  const std::string listing = "https://store.test/detail/vm";
  // One row of inputs and outcomes: `installed` holds the desktop ids the fake opener can start,
  // `opener_fails` the text it fails with, `error` the expected failure or none, and `calls` the
  // opener's full record in order.
  struct Case {
    const char* what;
    const char* browser;
    std::string listing;
    std::string site;
    std::vector<std::string> installed;
    std::optional<std::string> opener_fails;
    std::optional<std::string> error;
    Lines calls;
  };
  // In "not installed" the listing is tried with all three Firefox ids and refused, then the
  // site's page opens with its trailing slash removed. In "neither" the call list is empty because
  // the missing page is found before the opener is called.
  const Case cases[] = {
      {"installed",
       "chrome",
       listing,
       "https://vm.test",
       {"google-chrome"},
       {},
       {},
       {R"(open_url_with https://store.test/detail/vm ["google-chrome","com.google.Chrome"])"}},
      {"not installed",
       "firefox",
       listing,
       "https://vm.test/",
       {},
       {},
       {},
       {R"(open_url_with https://store.test/detail/vm ["firefox","firefox-esr","org.mozilla.firefox"])",
        "open_url https://vm.test/extension?browser=firefox"}},
      {"no listing",
       "comet",
       "",
       "https://vm.test",
       {},
       {},
       {},
       {"open_url https://vm.test/extension?browser=comet"}},
      {"neither", "edge", "", "", {}, {}, "No extension page is set in this build.", {}},
      {"the opener fails",
       "brave",
       "",
       "https://vm.test",
       {},
       "no browser at all",
       "no browser at all",
       {"open_url https://vm.test/extension?browser=brave"}},
  };
  for (const Case& c : cases) {
    // A new opener for each case keeps the calls of one from showing up in the next.
    RecordingOpener opener;
    opener.installed = c.installed;
    opener.fail_with = c.opener_fails;
    auto r = open_extension_page(&opener, c.browser, c.listing, c.site);
    // Success is turned into an empty optional and a failure into its text, so one comparison
    // checks both whether the call failed and with which message.
    EXPECT_EQ(r ? std::nullopt : std::optional(to_string(r.error())), c.error) << c.what;
    EXPECT_EQ(opener.calls(), c.calls) << c.what;
  }
}

TEST(PermissionCommandsTest, AutostartGoesThroughTheFacility) {
  CommandHarness h;
  EXPECT_EQ(h.call("set_autostart", R"({"on": true})").json, "null");
  EXPECT_TRUE(h.login.enabled);
  // The bootstrap answer must show the switch just made, which ties what the page reads to the
  // facility the command writes.
  EXPECT_EQ(h.call("bootstrap").value["autostart"], true);
  EXPECT_EQ(h.call("set_autostart", R"({"on": false})").json, "null");
  EXPECT_FALSE(h.login.enabled);
  // The text "yes" is not taken as a boolean, so the call fails.
  EXPECT_FALSE(h.call("set_autostart", R"({"on": "yes"})").ok);
  // Taking the facility away must make the command fail rather than answer null as the pane
  // commands do.
  h.platform.launch_at_login = nullptr;
  EXPECT_FALSE(h.call("set_autostart", R"({"on": true})").ok);
}

}  // namespace
}  // namespace vellumark::app
