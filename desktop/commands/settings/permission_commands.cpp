/*
 * Carries out the permission, extension and autostart requests by handing them to the platform
 * facilities, which are pointers that may be null. Installing the extension is a chain of
 * fallbacks: the store listing in the chosen browser, or the local build when there is no listing,
 * and then the product site's page. Launching at login has a single path, set_launch_at_login,
 * used both by the command and by the thread that enables it in the background.
 */
#include "desktop/commands/settings/permission_commands.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/base/log.h"
#include "desktop/bridge/native_hosts.h"
#include "desktop/platform/autostart.h"
#include "desktop/platform/browser_hosts.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/privacy_panes.h"
#include "desktop/platform/script_runner.h"
#include "desktop/state/browsers.h"
#include "desktop/state/supported_browsers.h"
#include "vellumark_build_settings.h"

namespace vellumark::app {
namespace {

// The keys are compared exactly, so "Chrome" and "chrome " are unknown.
constexpr std::string_view kExtensionBrowsers[] = {"chrome",  "chromium", "safari", "edge",
                                                   "firefox", "brave",    "comet"};

auto permissions_log() {
  return logger("vellumark_app::commands::permissions");
}

// Without the facility nothing opens, and the calling commands still answer success.
void open_pane(const AppHandle& app, std::string_view which) {
  if (app.platform->privacy_panes) app.platform->privacy_panes->open_privacy_settings(which);
}

}  // namespace

std::optional<std::string> extension_page_url(std::string_view site, std::string_view browser) {
  while (site.ends_with('/')) site.remove_suffix(1);
  if (site.empty()) return std::nullopt;
  return std::string(site) + "/extension?browser=" + std::string(browser);
}

Result<void> open_extension_page(Opener* opener, std::string_view browser, std::string_view listing,
                                 std::string_view site) {
  if (opener && !listing.empty()) {
    const auto ids = browser_desktop_ids(browser);
    // The listing opens in that very browser, or not at all (not installed, would not start).
    if (!ids.empty() &&
        opener->open_url_with(listing, std::vector<std::string>(ids.begin(), ids.end())))
      return {};
  }
  // Reached when there is no listing, no desktop id for the browser, or the browser could not open
  // the listing. The page is checked before the opener, so a missing site is the error reported
  // when both are lacking.
  const auto page = extension_page_url(site, browser);
  if (!page) return fail(std::string(kNoExtensionPage));
  if (!opener) return fail("Opening pages is not available here.");
  return opener->open_url(*page);
}

Result<void> show_extension_build(Opener* opener, BrowserHosts* hosts, std::string_view browser) {
  // Safari and Comet are turned away here, so for Comet without a listing install_extension goes
  // on to the site's page.
  if (!opener || !hosts || browser == "safari" || browser == "comet")
    return fail("The extension cannot be shown here.");
  const bool firefox = browser == "firefox";
  // Every browser but Firefox shares the Chromium build: "edge" and "brave" reveal the same
  // folder.
  auto build = hosts->extension_build(firefox ? "firefox" : "chromium");
  if (!build) return fail("This installation holds no build of the extension.");
  return opener->reveal_path(firefox ? *build / "manifest.json" : *build);
}

Result<void> set_launch_at_login(const AppHandle& app, bool on) {
  LaunchAtLogin* login = app.platform->launch_at_login;
  if (!login) return fail("Launching at login is not available here.");
  return on ? login->enable() : login->disable();
}

void enable_launch_at_login(const AppHandle& app) {
  // The handle is captured by value because the thread can outlive this call. The warning inside
  // covers a failure of the facility, the one below a thread that never started.
  auto started = app.state->threads->spawn("vm-autostart", StopStage::makers, [app] {
    if (auto enabled = set_launch_at_login(app, true); !enabled)
      permissions_log()->warn("launch at login could not be set up: {}",
                              to_string(enabled.error()));
  });
  if (!started)
    permissions_log()->warn("launch at login was not set up: {}", to_string(started.error()));
}

Result<void> request_accessibility(AppState&, const AppHandle& app) {
  open_pane(app, "accessibility");
  return {};
}

Result<void> request_notes_access(AppState&, const Call& call) {
  // Asking the notes application for its number of notes makes the system ask the user,
  // the first time, whether it may be controlled; the answer itself is not used.
  // Where no script can run the runner answers none at once.
  ScriptRunner* scripts = call.app.platform->scripts;
  // The 120 seconds bound the whole script run, which may include waiting for the user's answer.
  // The pointer is captured by value, and the outcome is dropped, so a timeout or a refusal also
  // answers success.
  if (scripts)
    (void)call.blocking([scripts] {
      return scripts->run_jxa("Application('Notes').notes.length", {}, std::chrono::seconds(120));
    });
  return {};
}

Result<void> open_privacy_pane(AppState&, const AppHandle& app, std::string which) {
  open_pane(app, which);
  return {};
}

Result<void> install_extension(AppState&, const AppHandle& app, std::string browser) {
  // Safari is handled before the list and the listing are looked at, so it never reaches the
  // opener.
  if (browser == "safari") {
    open_safari_settings();
    return {};
  }
  if (std::find(std::begin(kExtensionBrowsers), std::end(kExtensionBrowsers), browser) ==
      std::end(kExtensionBrowsers))
    return fail("unknown browser");
  const std::string_view listing = extension_store_url(browser);
  // The error from showing the build is dropped and the site's page is tried next, so the caller
  // sees the error of that last attempt. With neither a build nor a site, that is
  // kNoExtensionPage.
  if (listing.empty() &&
      show_extension_build(app.platform->opener, app.platform->browser_hosts, browser))
    return {};
  return open_extension_page(app.platform->opener, browser, listing, kSiteUrl);
}

Result<void> fix_browsers(AppState&) {
  return register_native_hosts();
}

Result<void> set_autostart(AppState&, const AppHandle& app, bool on) {
  return set_launch_at_login(app, on);
}

void add_permission_commands(CommandTable& table) {
  table.add(command("request_accessibility", Mode::immediate, &request_accessibility));
  // The probe can block for as long as its script runs, so it is marked for the blocking pool; the
  // flag must be set before the command is moved into the table.
  Command notes = command("request_notes_access", Mode::background, &request_notes_access);
  notes.on_blocking_pool = true;
  table.add(std::move(notes));
  table.add(command("open_privacy_pane", Mode::immediate, &open_privacy_pane, {"which"}));
  table.add(command("install_extension", Mode::immediate, &install_extension, {"browser"}));
  table.add(command("fix_browsers", Mode::immediate, &fix_browsers));
  table.add(command("set_autostart", Mode::background, &set_autostart, {"on"}));
}

}  // namespace vellumark::app
