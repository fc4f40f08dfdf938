#pragma once
// The shell's page interface for the page test host: the very script the real shell
// injects (window.__VELLUMARK__), with its messages carried over the host's HTTP endpoints
// instead of the web view's message handlers. Commands go to POST /__invoke, built-ins to
// POST /__builtin, and events and the ends of drags arrive on the event stream /__events.
// Tests add it to a page with Playwright's addInitScript.

#include <optional>
#include <string>
#include <string_view>

namespace vellumark::app {

// The script for pages that send `token`, calling as the window `window` (none: the window
// follows from the page, "quick.html" being "quick", "grab-card.html" "grab-card", any
// other "main").
std::string bridge_script(std::string_view token, std::optional<std::string_view> window);

}  // namespace vellumark::app
