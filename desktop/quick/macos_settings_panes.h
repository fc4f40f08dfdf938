#pragma once
// The System Settings panes that the quick-search bar offers on macOS, with the words they
// are also found by and the "x-apple.systempreferences:" addresses that open them. Kept for
// the macOS build; on Linux the desktop's own settings panels take their place.

#include <vector>

#include "core/quick/learned.h"

namespace vellumark::app {

// The 40 panes in their fixed order, each as a "setting" item: its id is "settings:"
// followed by its target.
std::vector<QuickItem> macos_settings_panes();

}  // namespace vellumark::app
