/*
 * Maps activity threads between table rows, stored summary text and the JSON sent out.
 * ActivityThread::from_row reads the columns by position and returns the first column error it
 * meets, while damaged JSON inside a column only empties that one field. ThreadSummary::serialize
 * writes what to_json builds and parse looks up the same keys, so a key renamed in one must be
 * renamed in the other.
 */
#include "core/store/activity_thread.h"

#include <limits>
#include <utility>

namespace vellumark {

std::string ThreadSummary::serialize() const {
  return dump_compact(to_json(*this));
}

ThreadSummary ThreadSummary::parse(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_object()) return {};
  ThreadSummary s;
  std::pair<const char*, std::uint32_t*> counts[] = {
      {"web_pages", &s.web_pages},           {"screenshots", &s.screenshots},
      {"documents", &s.documents},           {"downloads", &s.downloads},
      {"files_modified", &s.files_modified}, {"searches", &s.searches},
      {"app_switches", &s.app_switches},     {"active_minutes", &s.active_minutes}};
  // One bad count rejects the whole summary, and the partly filled s is dropped. A missing key,
  // -1, 2.0 and 4294967296 all fail here; the range check must come before the cast, which would
  // turn 4294967296 into 0.
  for (auto [key, field] : counts) {
    auto it = json->find(key);
    if (it == json->end() || !it->is_number_unsigned() ||
        it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return {};
    *field = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  // Any string is accepted, including an empty one.
  auto kind = json->find("kind");
  if (kind == json->end() || !kind->is_string()) return {};
  s.kind = kind->get<std::string>();
  return s;
}

OrderedJson to_json(const ThreadSummary& s) {
  OrderedJson j = OrderedJson::object();
  j["web_pages"] = s.web_pages;
  j["screenshots"] = s.screenshots;
  j["documents"] = s.documents;
  j["downloads"] = s.downloads;
  j["files_modified"] = s.files_modified;
  j["searches"] = s.searches;
  j["app_switches"] = s.app_switches;
  j["active_minutes"] = s.active_minutes;
  j["kind"] = s.kind;
  return j;
}

namespace {

std::vector<std::string> parse_text_list(std::string_view text) {
  auto json = parse_json(text);
  if (!json || !json->is_array()) return {};
  std::vector<std::string> items;
  for (const auto& item : *json) {
    // A single item of another type discards the items already read: ["a", 1] gives an empty list.
    if (!item.is_string()) return {};
    items.push_back(item.get<std::string>());
  }
  return items;
}

// The outer check catches a failed read, the inner one a NULL; the column number in the message
// counts from 0.
Result<std::string> required_text(const Statement& row, int column) {
  auto value = row.checked_optional_text(column);
  if (!value) return fail(value.error());
  if (!*value) return fail("thread column " + std::to_string(column) + " is null");
  return std::move(**value);
}

}  // namespace

Result<ActivityThread> ActivityThread::from_row(const Statement& row) {
  ActivityThread t;
  auto id = row.checked_int64(0);
  if (!id) return fail(id.error());
  t.id = *id;
  auto title = required_text(row, 1);
  if (!title) return fail(title.error());
  t.title = std::move(*title);
  auto start = row.checked_int64(2);
  if (!start) return fail(start.error());
  t.start_time = datetime_from_ms(*start);
  auto end = row.checked_int64(3);
  if (!end) return fail(end.error());
  t.end_time = datetime_from_ms(*end);
  auto summary = required_text(row, 4);
  if (!summary) return fail(summary.error());
  t.summary = ThreadSummary::parse(*summary);
  // The order must follow columns 5, 6 and 7.
  std::vector<std::string>* lists[] = {&t.keywords, &t.domains, &t.apps};
  for (int i = 0; i < 3; ++i) {
    auto text = required_text(row, 5 + i);
    if (!text) return fail(text.error());
    *lists[i] = parse_text_list(*text);
  }
  // Checked before reading, since SQLite converts text or NULL to a number without an error.
  // Integers pass, so a stored 1 reads as 1.0.
  int type = row.column_type(8);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return fail("thread column 8 is not a number");
  t.confidence = static_cast<float>(row.real(8));
  return t;
}

OrderedJson to_json(const ActivityThread& t) {
  OrderedJson j = OrderedJson::object();
  j["id"] = t.id;
  j["title"] = t.title;
  j["start_time"] = format_rfc3339(t.start_time);
  j["end_time"] = format_rfc3339(t.end_time);
  j["summary"] = to_json(t.summary);
  // Empty for a thread straight from from_row, unless the caller has filled it.
  j["event_ids"] = t.event_ids;
  j["keywords"] = t.keywords;
  j["domains"] = t.domains;
  j["apps"] = t.apps;
  // Assigned directly, the float would widen to double and 0.9f would print as 0.8999999761581421.
  j["confidence"] = shortest_double(t.confidence);
  return j;
}

}  // namespace vellumark
