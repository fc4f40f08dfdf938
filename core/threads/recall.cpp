#include "core/threads/recall.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/store/store.h"
#include "core/store/thread_reads.h"
#include "core/text/text.h"
#include "core/threads/thread_store.h"
#include "core/threads/threads.h"

namespace vellumark {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kMaxKeyItems = 8;
constexpr std::size_t kMaxSites = 3;

OrderedJson window_json(const TimeWindow& window) {
  OrderedJson j = OrderedJson::object();
  j["start"] = format_rfc3339(window.start);
  j["end"] = format_rfc3339(window.end);
  return j;
}

bool is_away_type(EventType type) {
  return type == EventType::idle || type == EventType::locked || type == EventType::sleep;
}

DateTime end_or_start(const Event& e) {
  return e.timestamp_end.value_or(e.timestamp_start);
}

// The time the computer was away in the window, from its system events (in time order): an
// idle, lock or sleep opens a period that the next other system event closes; later away
// events while one is open do not restart it. A period still open at the end runs to the
// earlier of `now` and the window's end.
milliseconds away_total(const std::vector<Event>& events, const TimeWindow& window, DateTime now) {
  milliseconds total{0};
  std::optional<DateTime> away_start;
  for (const Event& e : events) {
    if (e.source_type != SourceType::system) continue;
    if (is_away_type(e.event_type)) {
      if (!away_start) away_start = e.timestamp_start;
    } else if (away_start) {
      total += e.timestamp_start - *away_start;
      away_start.reset();
    }
  }
  if (away_start) {
    milliseconds rest = std::min(now, window.end) - *away_start;
    if (rest > milliseconds{0}) total += rest;
  }
  return total;
}

std::uint32_t whole_minutes(milliseconds total) {
  auto minutes = std::chrono::floor<seconds>(total).count() / 60;
  if (minutes < 1) return 0;
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(minutes, std::numeric_limits<std::uint32_t>::max()));
}

// Google web-search hosts: the name followed by a dot, at the start of the host.
bool is_google_search_domain(std::string_view domain) {
  return domain.starts_with("google.");
}

std::string curly_quoted(std::string_view words) {
  return "\u201C" + std::string(words) + "\u201D";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The plain-language sentences of one activity, each only when it has something to say,
// in a fixed order: searches, pages, screenshots, downloads, documents, edits, coding,
// sites.
std::vector<std::string> bullets_of(const std::vector<const Event*>& events,
                                    const ActivityThread& thread) {
  std::vector<std::string> searches;
  std::uint64_t pages = 0, screenshots = 0, downloads = 0, documents = 0, edits = 0;
  bool all_downloads_pdf = true;
  std::optional<std::string> coding;
  for (const Event* e : events) {
    std::optional<std::string> query = search_query(*e);
    if (query && searches.size() < 2) searches.push_back(curly_quoted(*query));
    switch (e->source_type) {
      case SourceType::browser:
        if (!query) ++pages;
        break;
      case SourceType::screenshot:
        ++screenshots;
        break;
      case SourceType::download:
        ++downloads;
        if (e->file_ext() != "pdf") all_downloads_pdf = false;
        break;
      case SourceType::document:
        if (e->event_type == EventType::opened) ++documents;
        break;
      case SourceType::file:
        if (e->event_type == EventType::opened) ++documents;
        if (e->event_type == EventType::created || e->event_type == EventType::modified) ++edits;
        break;
      default:
        break;
    }
    if (!coding) coding = coding_label(*e);
  }

  std::vector<std::string> sites;
  for (const std::string& domain : thread.domains) {
    if (sites.size() == kMaxSites) break;
    if (!is_google_search_domain(domain)) sites.push_back(domain);
  }

  std::vector<std::string> out;
  if (!searches.empty()) out.push_back("searched for " + join(searches, " and "));
  if (pages > 0) out.push_back("opened " + count_phrase(pages, "web page", "web pages"));
  if (screenshots > 0) {
    out.push_back("captured " + count_phrase(screenshots, "screenshot", "screenshots"));
  }
  if (downloads > 0) {
    out.push_back("downloaded " + (all_downloads_pdf ? count_phrase(downloads, "PDF", "PDFs")
                                                     : count_phrase(downloads, "file", "files")));
  }
  if (documents > 0) out.push_back("opened " + count_phrase(documents, "document", "documents"));
  if (edits > 0) out.push_back("edited " + count_phrase(edits, "file", "files"));
  if (coding) out.push_back("worked in " + *coding);
  if (!sites.empty()) out.push_back("visited " + join(sites, ", "));
  return out;
}

// Which events best show an activity: screenshots, then downloads and documents, then
// pages, then files, then everything else.
int key_rank(SourceType source) {
  switch (source) {
    case SourceType::screenshot:
      return 0;
    case SourceType::download:
    case SourceType::document:
      return 1;
    case SourceType::browser:
      return 2;
    case SourceType::file:
      return 3;
    default:
      return 4;
  }
}

// The first eight events by kind, shown in time order.
std::vector<Event> key_items_of(const std::vector<const Event*>& events) {
  std::vector<const Event*> picked = events;
  std::stable_sort(picked.begin(), picked.end(), [](const Event* a, const Event* b) {
    return key_rank(a->source_type) < key_rank(b->source_type);
  });
  if (picked.size() > kMaxKeyItems) picked.resize(kMaxKeyItems);
  std::stable_sort(picked.begin(), picked.end(), [](const Event* a, const Event* b) {
    return a->timestamp_start < b->timestamp_start;
  });
  std::vector<Event> out;
  out.reserve(picked.size());
  for (const Event* e : picked) out.push_back(*e);
  return out;
}

// The first stored thread (newest start first) holding at least half of the clustered
// thread's events.
std::optional<std::int64_t> matching_thread_id(const std::vector<ActivityThread>& stored,
                                               const ActivityThread& thread) {
  std::size_t needed = std::max<std::size_t>(thread.event_ids.size(), 1);
  for (const ActivityThread& candidate : stored) {
    std::size_t shared = 0;
    for (std::int64_t id : candidate.event_ids) {
      if (thread_has_event(thread, id)) ++shared;
    }
    if (2 * shared >= needed) return candidate.id;
  }
  return std::nullopt;
}

// The stored threads that overlap the window, newest start first, with their event ids.
Result<std::vector<ActivityThread>> stored_threads(Store& store, const TimeWindow& window) {
  auto stmt = store.conn().prepare("SELECT " + std::string(kThreadColumns) +
                                   " FROM threads WHERE end_ms >= ?1 AND start_ms < ?2 "
                                   "ORDER BY start_ms DESC");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(to_ms(window.start), to_ms(window.end)); !b) {
    return fail(b.error());
  }
  return read_threads(store, *stmt);
}

RecallActivity activity_of(const ActivityThread& thread, const std::vector<Event>& events,
                           const std::vector<ActivityThread>& stored) {
  std::vector<const Event*> own;
  for (const Event& e : events) {
    if (thread_has_event(thread, e.id)) own.push_back(&e);
  }
  RecallActivity a;
  a.title = thread.title;
  a.confidence = thread.confidence;
  a.hedge = hedge_for(thread.confidence);
  a.start = thread.start_time;
  a.end = thread.end_time;
  a.bullets = bullets_of(own, thread);
  a.key_items = key_items_of(own);
  a.thread_id = matching_thread_id(stored, thread);
  return a;
}

// From the first non-system event's start to the latest end among the non-system events.
std::optional<TimeWindow> active_span_of(const std::vector<Event>& events) {
  std::optional<TimeWindow> span;
  for (const Event& e : events) {
    if (e.source_type == SourceType::system) continue;
    if (!span) {
      span = TimeWindow{e.timestamp_start, end_or_start(e)};
    } else {
      span->end = std::max(span->end, end_or_start(e));
    }
  }
  return span;
}

}  // namespace

OrderedJson to_json(const RecallActivity& a) {
  OrderedJson j = OrderedJson::object();
  j["title"] = a.title;
  j["confidence"] = shortest_double(a.confidence);
  j["hedge"] = a.hedge;
  j["start"] = format_rfc3339(a.start);
  j["end"] = format_rfc3339(a.end);
  j["bullets"] = a.bullets;
  OrderedJson items = OrderedJson::array();
  for (const Event& e : a.key_items) items.push_back(to_json(e));
  j["key_items"] = std::move(items);
  j["thread_id"] = a.thread_id ? OrderedJson(*a.thread_id) : OrderedJson(nullptr);
  return j;
}

OrderedJson to_json(const RecallResult& r) {
  OrderedJson j = OrderedJson::object();
  j["window"] = window_json(r.window);
  j["active_span"] = r.active_span ? window_json(*r.active_span) : OrderedJson(nullptr);
  OrderedJson activities = OrderedJson::array();
  for (const RecallActivity& a : r.activities) activities.push_back(to_json(a));
  j["activities"] = std::move(activities);
  j["active_minutes"] = r.active_minutes;
  j["away_minutes"] = r.away_minutes;
  j["message"] = optional_text(r.message);
  return j;
}

Result<RecallResult> recall_activity(Store& store, const TimeWindow& window, DateTime now) {
  auto events = events_between(store, window, /*include_system=*/true);
  if (!events) return fail(events.error());

  RecallResult result;
  result.window = window;
  bool any_activity = std::any_of(events->begin(), events->end(), [](const Event& e) {
    return e.source_type != SourceType::system;
  });
  if (!any_activity) {
    result.message = std::string(kNoActivityMessage);
    return result;
  }

  milliseconds away = away_total(*events, window, now);

  std::vector<ActivityThread> threads = cluster_threads(*events);
  for (const ActivityThread& t : threads) result.active_minutes += t.summary.active_minutes;

  auto stored = stored_threads(store, window);
  if (!stored) return fail(stored.error());

  result.activities.reserve(threads.size());
  for (const ActivityThread& t : threads) {
    result.activities.push_back(activity_of(t, *events, *stored));
  }
  std::stable_sort(result.activities.begin(), result.activities.end(),
                   [](const RecallActivity& a, const RecallActivity& b) {
                     return a.end - a.start > b.end - b.start;
                   });

  result.active_span = active_span_of(*events);
  result.away_minutes = whole_minutes(away);
  return result;
}

TimeWindow hour_window_around(DateTime moment) {
  return {moment - std::chrono::hours(1), moment + std::chrono::hours(1)};
}

bool thread_has_event(const ActivityThread& thread, std::int64_t event_id) {
  return std::find(thread.event_ids.begin(), thread.event_ids.end(), event_id) !=
         thread.event_ids.end();
}

std::string count_phrase(std::uint64_t count, std::string_view singular, std::string_view plural) {
  if (count == 1) return "1 " + std::string(singular);
  return std::to_string(count) + " " + std::string(plural);
}

std::string_view hedge_for(float confidence) {
  if (confidence >= 0.75f) return "Looks like";
  if (confidence >= 0.5f) return "Likely";
  return "Possibly";
}

}  // namespace vellumark
