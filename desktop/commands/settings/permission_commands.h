#pragma once
// What the onboarding and settings pages ask of the system for capture: the permission
// panes, access to the notes application, the browser extension's install page, the
// browsers' native-messaging manifests written again, and launching at login.
//
// On Linux: there are no privacy panes (the facility says so and opens nothing) and X11
// asks no permission to read the frontmost window; no notes application can be scripted,
// so the notes probe answers at once; a store listing opens in the browser itself through
// its desktop entry; where this build names none, the extension's own build is shown in the
// file manager, for the person to load it by hand as the pages explain (else the product
// site's extension page opens in the default browser); there is no Safari; launching at
// login is the XDG autostart entry. None touches the memory.

#include <optional>
#include <string>

#include "desktop/commands/dispatcher/command.h"
#include "desktop/platform/browser_hosts.h"

namespace vellumark::app {

inline constexpr std::string_view kNoExtensionPage = "No extension page is set in this build.";

// The extension page for a browser key on the product site `site`; none without a site.
std::optional<std::string> extension_page_url(std::string_view site, std::string_view browser);

// Opens the store `listing` (none when empty) in the browser itself, else the product site's
// extension page in the default browser; this build's listings and site are its settings.
Result<void> open_extension_page(Opener* opener, std::string_view browser, std::string_view listing,
                                 std::string_view site);

// Where no store listing is set: shows the extension's build for `browser` in the file
// manager, the folder of the Chromium build for a Chromium-family browser (the folder "Load
// unpacked" asks for) and the manifest.json of the Firefox build for Firefox (the file "Load
// Temporary Add-on…" asks for). Fails when there is no such build or it cannot be shown.
Result<void> show_extension_build(Opener* opener, BrowserHosts* hosts, std::string_view browser);

// Switches launching at login on or off through the facility; its failure text, or a
// failure when this build has none.
Result<void> set_launch_at_login(const AppHandle& app, bool on);
// Switches launching at login on from a thread of its own (joined when the application
// quits), so that the caller does not wait for the system; a failure is logged only.
void enable_launch_at_login(const AppHandle& app);

Result<void> request_accessibility(AppState& state, const AppHandle& app);
Result<void> request_notes_access(AppState& state, const Call& call);
Result<void> open_privacy_pane(AppState& state, const AppHandle& app, std::string which);
Result<void> install_extension(AppState& state, const AppHandle& app, std::string browser);
Result<void> fix_browsers(AppState& state);
Result<void> set_autostart(AppState& state, const AppHandle& app, bool on);

void add_permission_commands(CommandTable& table);

}  // namespace vellumark::app
