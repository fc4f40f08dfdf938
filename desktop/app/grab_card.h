#pragma once
// The screenshot card: a small window at the bottom right of the screen showing the words
// found in a new screenshot. At most one exists at a time.

#include <cstdint>

#include "desktop/platform/shell.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app {

// The card's window for one event (hidden, undecorated, on top, not focused, 340 x 150).
WindowSpec grab_card_spec(std::int64_t event_id);

// The card's physical position on a monitor: 24 logical pixels from its right edge and 72
// from its bottom edge.
std::pair<int, int> grab_card_position(const Monitor& monitor);

// Closes an open card and shows a new one for the event, on the main window's monitor or the
// primary one. A card that cannot be built is logged.
void show_grab_card(const AppHandle& app, std::int64_t event_id);

}  // namespace vellumark::app
