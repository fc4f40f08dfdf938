#pragma once
// Small reads of the memory's key-value table that the tray, the windows, the capture state
// and the commands share. Each takes the engine's mutex for its one read.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/state/app_handle.h"
#include "desktop/state/app_state.h"

namespace vellumark::app {

// The value under `key`; none when it is absent or cannot be read.
std::optional<std::string> read_kv(const SharedEngine& engine, std::string_view key);

// Whether the user gave consent (kv "consent_given_at" present); a failed read is no.
bool has_consent(const SharedEngine& engine);
// "window" when kv "shortcut_opens" is exactly "window"; "quick" otherwise.
std::string read_shortcut_opens(const AppHandle& app);

}  // namespace vellumark::app
