#pragma once
// The pages' clipboard through GTK's CLIPBOARD selection (on an X11 session, or XWayland's
// where the compositor keeps it in step). Other ways for other sessions implement the same
// Clipboard interface, and the shell is given the one its session needs.

#include <atomic>
#include <memory>

#include "desktop/platform/clipboard.h"

namespace vellumark::app {

// Reads and writes on the main thread; `loop_ended` (the shell's, which outlives the
// clipboard) tells when the main loop is gone and nothing answers any more: a read then
// answers none and a write fails.
std::unique_ptr<Clipboard> gtk_clipboard(const std::atomic<bool>& loop_ended);

}  // namespace vellumark::app
