#pragma once
// Small builders of Event records for tests, so a case reads as what happened and when.

#include <string>
#include <string_view>

#include "core/base/time.h"
#include "core/store/event.h"

namespace vellumark::testing {

// An RFC 3339 instant; aborts the test program on a malformed text.
DateTime at(std::string_view rfc3339);
DateTime minutes_after(DateTime t, double minutes);

Event make_event(SourceType source, EventType type, DateTime start);
// A page visit without an end.
Event page_visit(DateTime start, std::string url, std::string title = {});
// An application switch with its key, name and window title.
Event app_switch(DateTime start, std::string key, std::string name, std::string title);
Event file_event(DateTime start, EventType type, std::string path);
Event system_event(DateTime start, EventType type);

}  // namespace vellumark::testing
