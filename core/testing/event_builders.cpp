/*
 * Builds Event records in layers: make_event sets the source, type, start and a fixed macOS
 * platform, and the other builders add the fields of their kind of event on top. None of them sets
 * an end time.
 */
#include "core/testing/event_builders.h"

#include <cstdio>
#include <cstdlib>

namespace vellumark::testing {

DateTime at(std::string_view rfc3339) {
  auto t = parse_rfc3339(rfc3339);
  if (!t) {
    std::fprintf(stderr, "bad test time: %.*s\n", static_cast<int>(rfc3339.size()), rfc3339.data());
    std::abort();
  }
  return *t;
}

DateTime minutes_after(DateTime t, double minutes) {
  // The product is cut toward zero to whole milliseconds: 1.5 becomes 90'000 ms, 0.00001 becomes
  // none. Negative minutes go back in time.
  return t + std::chrono::milliseconds(static_cast<std::int64_t>(minutes * 60'000));
}

Event make_event(SourceType source, EventType type, DateTime start) {
  Event e;
  e.source_type = source;
  e.event_type = type;
  e.platform = Platform::macos;
  e.timestamp_start = start;
  return e;
}

Event page_visit(DateTime start, std::string url, std::string title) {
  Event e = make_event(SourceType::browser, EventType::visited, start);
  e.application_key = "com.google.Chrome";
  e.application_name = "Google Chrome";
  e.url = std::move(url);
  // An empty title leaves window_title unset here, whereas app_switch assigns even an empty one.
  if (!title.empty()) e.window_title = std::move(title);
  return e;
}

Event app_switch(DateTime start, std::string key, std::string name, std::string title) {
  Event e = make_event(SourceType::application, EventType::switched, start);
  e.application_key = std::move(key);
  e.application_name = std::move(name);
  e.window_title = std::move(title);
  return e;
}

Event file_event(DateTime start, EventType type, std::string path) {
  Event e = make_event(SourceType::file, type, start);
  e.file_path = std::move(path);
  return e;
}

Event system_event(DateTime start, EventType type) {
  return make_event(SourceType::system, type, start);
}

}  // namespace vellumark::testing
