#pragma once
// The page writer: turns the page visits that the bridge delivers into memory events. It
// runs on vm-pages, reads the page queue and records each page itself through
// Engine::record under the engine's mutex (no follow-up work is started for pages).
//
// Log target: vellumark_app::collectors::browser.

#include <optional>

#include "core/base/time.h"
#include "core/store/event.h"
#include "desktop/bridge/extension_message.h"
#include "desktop/bridge/page_queue.h"
#include "desktop/platform/clock.h"
#include "desktop/state/app_state.h"

namespace vellumark::app {

// The event for one page at `now`, or none when the page is not to be recorded: from a
// private window, or at an address that is_web_url refuses. The time is the page's "ts",
// however far in the past (a visit replayed after the application was closed keeps its own
// time), unless it lies more than 60 s after `now` or before the year 0000: then `now`;
// the title is trimmed (none when nothing is left); the selection (cut after 2,000 Unicode
// scalar values, not trimmed) only when `send_selection` is on and it is not blank; the
// metadata holds "browser", "tab_id" and "window_id".
std::optional<Event> page_event(const Page& page, DateTime now, bool send_selection);

// The body of vm-pages: for each page, takes the engine's mutex (waiting as long as
// needed), takes `now` from the clock and records the page. A failure to record is logged
// ("could not record page: ...") and the page is lost. Returns once every sender of the
// queue is gone and nothing is left in it.
void page_writer_loop(PageReceiver pages, SharedEngine engine, Clock& clock);

}  // namespace vellumark::app
