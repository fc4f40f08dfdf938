// The store's reads together (event_filter, event_listings, event_reads, fts_candidates,
// thread_reads): the host-table cases check listings, full-text candidates and filter checks
// against one plain condition through the same changes of one memory.
#include "core/store/event_listings.h"
#include "core/store/event_reads.h"
#include "core/store/fts_candidates.h"
#include "core/store/thread_reads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "core/store/event_hosts.h"
#include "core/store/store_connection.h"
#include "core/store/thread_id_cache.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::at;
using ::testing::ElementsAre;
using testing::file_event;
using ::testing::IsEmpty;
using testing::make_event;
using testing::minutes_after;
using testing::page_visit;
using testing::system_event;
using testing::TestStore;

const DateTime kNine = at("2026-03-02T09:00:00Z");

constexpr const char* kDomainPart =
    "(lower(coalesce(e.domain,'')) LIKE ? OR lower(coalesce(CASE WHEN json_valid(e.metadata) "
    "THEN json_extract(e.metadata,'$.source_url') END,'')) LIKE ? OR lower(coalesce(CASE WHEN "
    "json_valid(e.metadata) THEN json_extract(e.metadata,'$.referrer') END,'')) LIKE ?)";

TEST(EventFilterSql, ClausesAndParametersComeInAFixedOrder) {
  EventFilter files;
  files.sources = {SourceType::file, SourceType::document};
  files.file_exts = {"pdf"};
  EventFilter two_domains;
  two_domains.domains = {"GitHub.com", "Docs"};
  EventFilter timed;
  timed.time_range = TimeWindow{DateTime(std::chrono::milliseconds(1000)),
                                DateTime(std::chrono::milliseconds(2000))};
  timed.hide_flagged = true;
  timed.app_keys = {"com.apple.mail"};

  struct Case {
    const char* name;
    EventFilter filter;
    std::string sql;
    std::vector<SqlValue> params;
  } cases[] = {
      {"empty", {}, "1=1 AND e.source != 'system'", {}},
      {"source group",
       files,
       "1=1 AND (e.source IN (?,?) OR e.file_ext IN (?)) AND e.source != 'system'",
       {std::string("file"), std::string("document"), std::string("pdf")}},
      {"two domains",
       two_domains,
       std::string("1=1 AND (") + kDomainPart + " OR " + kDomainPart + ") AND e.source != 'system'",
       {std::string("%github.com%"), std::string("%github.com%"), std::string("%github.com%"),
        std::string("%docs%"), std::string("%docs%"), std::string("%docs%")}},
      {"time range, apps and flags",
       timed,
       "1=1 AND e.ts_start >= ? AND e.ts_start < ? AND (e.app_key IN (?)) AND (e.flags & 8) = 0 "
       "AND e.source != 'system'",
       {std::int64_t{1000}, std::int64_t{2000}, std::string("com.apple.mail")}},
  };
  for (const auto& c : cases) {
    std::vector<SqlValue> params = {std::string("kept")};
    EXPECT_EQ(c.filter.to_sql(params), c.sql) << c.name;
    params.erase(params.begin());  // the list is extended, never replaced
    EXPECT_EQ(params, c.params) << c.name;
  }
}

class QueriesTest : public ::testing::Test {
 protected:
  std::int64_t insert(const Event& e) {
    auto id = t_.store.insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }
  static std::vector<std::int64_t> ids(const std::vector<Event>& events) {
    std::vector<std::int64_t> out;
    for (const Event& e : events) out.push_back(e.id);
    return out;
  }
  Store& store() { return t_.store; }

  TestStore t_;
};

TEST_F(QueriesTest, RecentEventsAreNewestFirstWithinTheFilter) {
  std::int64_t first = insert(page_visit(kNine, "https://github.com/a", "Pull request"));
  insert(system_event(minutes_after(kNine, 1), EventType::locked));
  Event note = make_event(SourceType::note, EventType::created, minutes_after(kNine, 2));
  note.sensitivity_flags = kFlagNote;
  std::int64_t note_id = insert(note);
  Event download = make_event(SourceType::download, EventType::downloaded, minutes_after(kNine, 3));
  download.file_path = "/Users/me/Downloads/report.pdf";
  download.metadata = Json{{"source_url", "https://Files.Example.org/report.pdf"}};
  std::int64_t download_id = insert(download);
  std::int64_t last =
      insert(file_event(minutes_after(kNine, 4), EventType::modified, "/Users/me/notes.md"));

  struct Case {
    const char* name;
    EventFilter filter;
    std::uint32_t limit;
    std::optional<DateTime> before;
    std::vector<std::int64_t> expected;
  } cases[] = {
      {"no filter", {}, 10, std::nullopt, {last, download_id, note_id, first}},
      {"limit", {}, 2, std::nullopt, {last, download_id}},
      {"limit of zero", {}, 0, std::nullopt, {}},
      {"before", {}, 10, minutes_after(kNine, 3), {note_id, first}},
      {"hide notes",
       EventFilter{.hide_flagged = true},
       10,
       std::nullopt,
       {last, download_id, first}},
      {"page the download came from",
       EventFilter{.domains = {"files.example"}},
       10,
       std::nullopt,
       {download_id}},
      {"host", EventFilter{.domains = {"GITHUB"}}, 10, std::nullopt, {first}},
      {"extension or source",
       EventFilter{.sources = {SourceType::note}, .file_exts = {"md"}},
       10,
       std::nullopt,
       {last, note_id}},
  };
  for (const auto& c : cases) {
    auto events = recent_events(store(), c.filter, c.limit, c.before);
    ASSERT_TRUE(events) << c.name << ": " << to_string(events.error());
    EXPECT_EQ(ids(*events), c.expected) << c.name;
  }
}

// Listings check the newest events through the filter's index and, when few of them pass,
// read that index whole: either way the answer is the plain query's. More events than the
// first walk looks at, stored out of time order, with a few rare ones among the oldest.
TEST_F(QueriesTest, RecentEventsOfARareFilterEqualThePlainQuery) {
  auto tx = Transaction::begin(store().conn());
  ASSERT_TRUE(tx);
  std::mt19937 rng(8);
  for (int i = 0; i < 21'000; ++i) {
    // Minutes over two months, many shared, so that equal start times occur.
    const DateTime when = kNine + std::chrono::minutes(static_cast<int>(rng() % (60 * 24 * 60)));
    if (i % 3000 == 7) {
      insert(file_event(kNine + std::chrono::minutes(i % 50), EventType::opened,
                        "/docs/r" + std::to_string(i) + ".pdf"));
    } else if (i % 500 == 3) {
      // A rare service, mostly in the oldest hours, some at equal times; a few of its files
      // are named only by the page they came from.
      const DateTime at = i % 1500 == 3 ? when : kNine + std::chrono::minutes(i % 40);
      if (i % 1000 == 3) {
        Event e = file_event(at, EventType::downloaded, "/dl/s" + std::to_string(i) + ".pdf");
        e.metadata = Json{{"source_url", "https://files.slack.com/f" + std::to_string(i)}};
        insert(e);
      } else {
        insert(page_visit(at, "https://app.slack.com/c" + std::to_string(i)));
      }
    } else if (i % 2400 == 4) {
      // A few files that came from the common service.
      Event e = file_event(when, EventType::downloaded, "/dl/m" + std::to_string(i) + ".pdf");
      e.metadata = Json{{"source_url", "https://mail.google.com/att" + std::to_string(i)}};
      insert(e);
    } else if (i % 4 == 0)
      insert(page_visit(when, "https://mail.google.com/m" + std::to_string(i)));
    else
      insert(page_visit(when, "https://a.test/" + std::to_string(i)));
  }
  // The rare service once more, at the very end.
  insert(page_visit(kNine + std::chrono::hours(24 * 60), "https://app.slack.com/last"));
  ASSERT_TRUE(tx->commit());

  auto plain = [&](const EventFilter& filter, std::uint32_t limit, std::optional<DateTime> before) {
    std::vector<SqlValue> params;
    std::string where = filter.to_sql(params);
    if (before) {
      where += " AND e.ts_start < ?";
      params.emplace_back(to_ms(*before));
    }
    auto stmt = store().conn().prepare("SELECT e.id FROM events e WHERE " + where +
                                       " ORDER BY e.ts_start DESC, e.id DESC LIMIT " +
                                       std::to_string(limit));
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind_values(params));
    std::vector<std::int64_t> out;
    while (*stmt->step()) out.push_back(stmt->int64(0));
    return out;
  };
  const DateTime week = kNine + std::chrono::hours(24 * 20);
  const EventFilter pdfs{.file_exts = {"pdf"}};
  struct Case {
    const char* name;
    EventFilter filter;
    std::uint32_t limit;
    std::optional<DateTime> before;
  } cases[] = {
      {"no filter", {}, 300, std::nullopt},
      {"a quarter of the events", EventFilter{.domains = {"MAIL.google"}}, 300, std::nullopt},
      {"rare, all of them", pdfs, 300, std::nullopt},
      {"rare, the newest few", pdfs, 3, std::nullopt},
      {"rare, before a time", pdfs, 300, kNine + std::chrono::minutes(20)},
      {"none pass", EventFilter{.sources = {SourceType::note}}, 300, std::nullopt},
      {"a week", EventFilter{.time_range = TimeWindow{week, week + std::chrono::hours(24 * 7)}},
       5000, std::nullopt},
      {"a week of rare ones",
       EventFilter{.file_exts = {"pdf"},
                   .time_range = TimeWindow{kNine, kNine + std::chrono::hours(1)}},
       300, std::nullopt},
      {"a rare service", EventFilter{.domains = {"Slack.com"}}, 300, std::nullopt},
      {"a rare service, the newest few", EventFilter{.domains = {"slack.com"}}, 4, std::nullopt},
      // More than the newest events hold, fewer than all: the cut falls among equal times.
      {"a rare service, some old ones", EventFilter{.domains = {"slack.com"}}, 20, std::nullopt},
      {"a rare service before a time", EventFilter{.domains = {"slack.com"}}, 300,
       kNine + std::chrono::minutes(25)},
      {"a rare service before its last", EventFilter{.domains = {"slack.com"}}, 300,
       kNine + std::chrono::hours(24 * 59)},
      {"a rare service's files", EventFilter{.file_exts = {"pdf"}, .domains = {"slack.com"}}, 300,
       std::nullopt},
      // Thousands of events admitted by the service, few of them passing: each is looked up.
      {"a common service's files", EventFilter{.file_exts = {"pdf"}, .domains = {"mail.google"}},
       300, std::nullopt},
      {"a common service's files before a time",
       EventFilter{.file_exts = {"pdf"}, .domains = {"mail.google"}}, 300,
       kNine + std::chrono::hours(24 * 30)},
      {"a rare service in a week",
       EventFilter{.domains = {"slack.com"},
                   .time_range = TimeWindow{kNine, kNine + std::chrono::hours(24 * 7)}},
       300, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = recent_events(store(), c.filter, c.limit, c.before);
    ASSERT_TRUE(got) << c.name << ": " << to_string(got.error());
    const auto expected = plain(c.filter, c.limit, c.before);
    EXPECT_EQ(ids(*got), expected) << c.name;
    EXPECT_FALSE(expected.empty() && std::string(c.name) != "none pass") << c.name;
  }
}

TEST_F(QueriesTest, EventsByIdsAreInTimeOrderAndOnce) {
  std::int64_t late = insert(page_visit(minutes_after(kNine, 5), "https://a.test/late"));
  std::int64_t early = insert(page_visit(kNine, "https://a.test/early"));
  std::int64_t wanted[] = {late, early, late, 999};
  auto events = events_by_ids(store(), wanted);
  ASSERT_TRUE(events);
  EXPECT_THAT(ids(*events), ElementsAre(early, late));
  auto none = events_by_ids(store(), {});
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

// The listings written straight from their rows read the same as the events written one
// by one, whatever the stored metadata text looks like; a text that is not UTF-8 makes
// them refuse, leaving what was written before, and a column of the wrong kind fails.
TEST_F(QueriesTest, ListingsWrittenFromRowsEqualTheEventsWritten) {
  Event full = page_visit(kNine, "https://a.test/é?q=\"x\"", "Tab\tand \\ quote \"");
  full.timestamp_end = at("2026-03-02T09:00:07.250Z");
  full.extracted_text = "line one\nline two \x01";
  full.screenshot_reference = "/tmp/shot.png";
  full.sensitivity_flags = 3;
  std::vector<std::int64_t> wanted = {insert(full)};
  Event note = make_event(SourceType::note, EventType::created, minutes_after(kNine, 1));
  note.sensitivity_flags = kFlagNote;
  wanted.push_back(insert(note));
  const char* stored_metadata[] = {
      R"({"z":1,"a":[1.50,"x",{"y":null,"b":true}]})",  // keys out of order, a float
      R"({"a":1,"a":2})",                               // a repeated key
      " { \"k\" : [ ] } ",                              // spaces
      "not json",                                       // reads as none
      "[1e400]",                                        // a number out of range
  };
  for (int i = 0; const char* text : stored_metadata) {
    const std::int64_t id =
        insert(file_event(minutes_after(kNine, 2 + i++), EventType::created, "/home/a/f.txt"));
    ASSERT_TRUE(store().conn().execute("UPDATE events SET metadata = ? WHERE id = ?",
                                       std::string(text), id));
    wanted.push_back(id);
  }

  // What a writer said: it wrote, it refused, or it failed.
  const auto said = [](const Result<bool>& r) { return !r ? "failed" : *r ? "wrote" : "refused"; };
  const auto written = [](const std::vector<Event>& events) {
    std::string out = "[";
    for (const Event& e : events) {
      if (out.size() > 1) out += ',';
      EXPECT_TRUE(append_event_json(out, e));
    }
    return out + "]";
  };
  auto by_ids = events_by_ids(store(), wanted);
  ASSERT_TRUE(by_ids);
  std::string out = "x";
  ASSERT_STREQ(said(append_events_json_by_ids(store(), wanted, out)), "wrote");
  EXPECT_EQ(out, "x" + written(*by_ids));
  out.clear();
  ASSERT_STREQ(said(append_events_json_by_ids(store(), {}, out)), "wrote");
  EXPECT_EQ(out, "[]");

  EventFilter notes_too;
  notes_too.sources = {SourceType::note, SourceType::file};
  for (const EventFilter& filter : {EventFilter{}, notes_too}) {
    auto recent = recent_events(store(), filter, 4, std::nullopt);
    ASSERT_TRUE(recent);
    out.clear();
    ASSERT_STREQ(said(append_recent_events_json(store(), filter, 4, std::nullopt, out)), "wrote");
    EXPECT_EQ(out, written(*recent));
  }

  ASSERT_TRUE(store().conn().execute(
      "UPDATE events SET title = CAST(x'41c328' AS TEXT) WHERE id = ?", wanted[0]));
  out = "kept";
  EXPECT_STREQ(said(append_events_json_by_ids(store(), wanted, out)), "refused");
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(store().conn().execute("UPDATE events SET title = x'00ff' WHERE id = ?", wanted[0]));
  EXPECT_STREQ(said(append_events_json_by_ids(store(), wanted, out)), "failed");
  EXPECT_EQ(out, "kept");
}

TEST_F(QueriesTest, SingleEventAndItsTextReadNoneWhenMissing) {
  Event e = page_visit(kNine, "https://a.test/", "Title");
  e.extracted_text = "page body";
  std::int64_t with_text = insert(e);
  std::int64_t without_text = insert(page_visit(kNine, "https://a.test/2"));

  auto found = event(store(), with_text);
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->window_title, "Title");
  EXPECT_EQ(*event(store(), 12345), std::nullopt);
  EXPECT_EQ(*event_text(store(), with_text), "page body");
  EXPECT_EQ(*event_text(store(), without_text), std::nullopt);
  EXPECT_EQ(*event_text(store(), 12345), std::nullopt);
}

TEST_F(QueriesTest, UnreadableRowIsAFailure) {
  insert(page_visit(kNine, "https://a.test/"));
  ASSERT_TRUE(store().conn().exec("UPDATE events SET title = x'00ff'"));
  EXPECT_FALSE(recent_events(store(), {}, 10, std::nullopt));
}

TEST_F(QueriesTest, FullTextCandidatesAreBestFirstWithinTheFilter) {
  std::int64_t title_hit = insert(page_visit(kNine, "https://a.test/", "Invoice for March"));
  Event text_only = page_visit(kNine, "https://a.test/other", "Receipt");
  text_only.extracted_text = "the invoice is attached";
  std::int64_t text_hit = insert(text_only);
  std::int64_t file_hit = insert(file_event(kNine, EventType::opened, "/Users/me/invoice.pdf"));
  insert(page_visit(kNine, "https://a.test/none", "Unrelated"));

  auto all = fts_candidates(store(), "\"invoice\"", {});
  ASSERT_TRUE(all) << to_string(all.error());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_GT((*all)[0].score, (*all)[2].score);
  std::vector<std::int64_t> found;
  for (const auto& c : *all) found.push_back(c.id);
  EXPECT_THAT(found, ::testing::UnorderedElementsAre(title_hit, text_hit, file_hit));
  EXPECT_EQ(found.back(), text_hit);  // the text column weighs least
  for (const auto& c : *all) EXPECT_EQ(c.is_file, c.id == file_hit);

  auto files = fts_candidates(store(), "\"invoice\"", EventFilter{.sources = {SourceType::file}});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, file_hit);

  auto blank = fts_candidates(store(), " \t ", {});
  ASSERT_TRUE(blank);
  EXPECT_THAT(*blank, IsEmpty());
  EXPECT_FALSE(fts_candidates(store(), "\"unclosed", {}));
}

// More matches than the first pass looks at: the few that pass a filter, all ranked below
// rows it excludes, must still be found, and a wide filter gives the plain top 200.
TEST_F(QueriesTest, FullTextCandidatesFindFilteredRowsBeyondTheBestMatches) {
  auto tx = Transaction::begin(store().conn());
  ASSERT_TRUE(tx);
  for (int i = 0; i < 1200; ++i)
    insert(page_visit(kNine, "https://a.test/" + std::to_string(i), "alpha alpha"));
  std::vector<std::int64_t> files;
  for (int i = 0; i < 5; ++i) {
    Event e = file_event(kNine, EventType::opened, "/docs/f" + std::to_string(i) + ".txt");
    e.extracted_text = "alpha " + std::string(200, 'x') + " and a long text that weakens the match";
    files.push_back(insert(e));
  }
  ASSERT_TRUE(tx->commit());

  auto filtered = fts_candidates(store(), "\"alpha\"", EventFilter{.sources = {SourceType::file}});
  ASSERT_TRUE(filtered) << to_string(filtered.error());
  std::vector<std::int64_t> found;
  for (const auto& c : *filtered) found.push_back(c.id);
  EXPECT_THAT(found, ::testing::UnorderedElementsAreArray(files));

  auto wide = fts_candidates(store(), "\"alpha\"", {});
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->size(), 200u);
  for (const auto& c : *wide) EXPECT_FALSE(c.is_file);  // the best rows are the pages
}

// The unbounded plan the bounded one must agree with: every match joined with its event and
// filtered, best first (equal scores by id), the first 200.
std::vector<FtsCandidate> all_matches_filtered(Store& store, const std::string& expression,
                                               const EventFilter& filter) {
  std::vector<SqlValue> params = {expression};
  const std::string where = filter.to_sql(params);
  auto stmt = store.conn().prepare(
      "SELECT e.id, -bm25(events_fts, 6.0, 2.0, 5.0, 1.0, 1.5), e.source IN "
      "('file','document','download') FROM events_fts CROSS JOIN events e ON e.id = "
      "events_fts.rowid WHERE events_fts MATCH ?1 AND " +
      where);
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->bind_values(params));
  std::vector<FtsCandidate> out;
  while (*stmt->step()) out.push_back({stmt->int64(0), stmt->real(1), stmt->int64(2) != 0});
  std::stable_sort(out.begin(), out.end(), [](const FtsCandidate& a, const FtsCandidate& b) {
    return a.score != b.score ? a.score > b.score : a.id < b.id;
  });
  if (out.size() > 200) out.resize(200);
  return out;
}

// The bounds of the full-text candidates (the id window of a time range, the best matches
// checked first, more only while too few pass) keep exactly the unbounded answer. Events are
// stored out of time order (an import of older history after newer events), so a time range
// is not a plain stretch of ids, and the filters pass few, many or none of the matches.
TEST_F(QueriesTest, BoundedFullTextCandidatesEqualTheUnboundedAnswer) {
  auto tx = Transaction::begin(store().conn());
  ASSERT_TRUE(tx);
  std::mt19937 rng(4);
  for (int i = 0; i < 2600; ++i) {
    // Every event a different text length, so that scores do not tie.
    const std::string text = "alpha " + std::string(static_cast<size_t>(i % 997) + 1, 'x');
    const DateTime when = kNine + std::chrono::minutes(static_cast<int>(rng() % (60 * 24 * 30)));
    Event e;
    switch (i % 5) {
      case 0:
        e = file_event(when, EventType::opened, "/docs/a" + std::to_string(i) + ".pdf");
        break;
      case 1:
        e = make_event(SourceType::download, EventType::downloaded, when);
        e.file_path = "/dl/b" + std::to_string(i) + ".txt";
        if (i % 3 == 0) e.metadata = Json{{"source_url", "https://MAIL.google.com/x"}};
        break;
      case 2:
        e = page_visit(when, i % 7 == 0 ? "https://mail.google.com/m" : "https://a.test/p");
        break;
      default:
        e = make_event(SourceType::screenshot, EventType::captured, when);
    }
    e.extracted_text = text;
    insert(e);
  }
  ASSERT_TRUE(tx->commit());

  const DateTime day = kNine + std::chrono::hours(24 * 10);
  struct Case {
    const char* name;
    EventFilter filter;
  } cases[] = {
      {"none", {}},
      {"a day", EventFilter{.time_range = TimeWindow{day, day + std::chrono::hours(24)}}},
      {"a week of files",
       EventFilter{.sources = {SourceType::file},
                   .time_range = TimeWindow{day, day + std::chrono::hours(24 * 7)}}},
      {"nothing in the range",
       EventFilter{.time_range = TimeWindow{kNine - std::chrono::hours(48), kNine}}},
      {"web mail, by host or by the page a download came from",
       EventFilter{.domains = {"mail.google.com"}}},
      {"one extension", EventFilter{.file_exts = {"txt"}}},
      {"no such source", EventFilter{.sources = {SourceType::note}}},
  };
  for (const auto& c : cases) {
    auto expected = all_matches_filtered(store(), "\"alpha\"", c.filter);
    auto got = fts_candidates(store(), "\"alpha\"", c.filter);
    ASSERT_TRUE(got) << c.name << ": " << to_string(got.error());
    ASSERT_EQ(got->size(), expected.size()) << c.name;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*got)[i].id, expected[i].id) << c.name << " at " << i;
      EXPECT_EQ((*got)[i].score, expected[i].score) << c.name << " at " << i;
      EXPECT_EQ((*got)[i].is_file, expected[i].is_file) << c.name << " at " << i;
    }
  }

  // One check shared by several expressions gives what separate checks give.
  EventFilter mail{.domains = {"mail.google.com"}};
  FilterCheck shared(store(), mail);
  for (const char* expression : {"\"alpha\"", "\"alpha\" OR \"beta\"", "\"alpha\"*"}) {
    auto alone = fts_candidates(store(), expression, mail);
    auto together = fts_candidates(store(), expression, shared);
    ASSERT_TRUE(alone && together);
    ASSERT_EQ(alone->size(), together->size()) << expression;
    for (size_t i = 0; i < alone->size(); ++i) EXPECT_EQ((*alone)[i].id, (*together)[i].id);
  }
}

// A word being typed ("tra") matches a large share of a memory, and the best of its matches
// are found reading the lengths of only some of them. The answer must still be the unbounded
// one: rows of every length with their hits early or late in a column (a late hit proves a
// long row, an early one proves little), hits in heavier columns, many rows that tie exactly
// (the same text, so equal scores ordered by id), rows rewritten and deleted after they were
// indexed, and filters that pass most, few or none of the best matches.
TEST_F(QueriesTest, PrefixCandidatesEqualTheUnboundedAnswer) {
  const char* const hits[] = {"tra", "trace", "train", "travel", "trap"};
  const char* const others[] = {"zulu", "yankee", "xray", "whisky", "victor"};
  std::mt19937 rng(9);
  auto words = [&](int n, int hit_every) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      if (i) out += ' ';
      out += (hit_every > 0 && rng() % static_cast<unsigned>(hit_every) == 0)
                 ? hits[rng() % std::size(hits)]
                 : others[rng() % std::size(others)];
    }
    return out;
  };
  {
    auto tx = Transaction::begin(store().conn());
    ASSERT_TRUE(tx);
    for (int i = 0; i < 3000; ++i) {
      const DateTime when = kNine + std::chrono::minutes(i);
      Event e;
      switch (i % 4) {
        case 0:
          e = file_event(when, EventType::opened,
                         "/docs/" + words(1, 3) + std::to_string(i) + ".txt");
          break;
        case 1:
          e = page_visit(when, i % 8 == 1 ? "https://mail.google.com/m" : "https://a.test/p",
                         words(1 + static_cast<int>(rng() % 4), 4));
          break;
        default:
          e = make_event(SourceType::screenshot, EventType::captured, when);
      }
      const int kind = static_cast<int>(rng() % 6);
      if (kind == 0)
        e.extracted_text = "trace and travel";  // the same text, the same score, often
      else if (kind == 1)                       // one hit at the very end of a long text
        e.extracted_text = words(static_cast<int>(rng() % 300) + 20, 0) + " trap";
      else if (kind == 2)  // one hit at the start of a long text
        e.extracted_text = "train " + words(static_cast<int>(rng() % 300) + 20, 0);
      else
        e.extracted_text = words(static_cast<int>(rng() % 120), 1 + static_cast<int>(rng() % 9));
      insert(e);
    }
    ASSERT_TRUE(tx->commit());
  }
  ASSERT_TRUE(store().conn().exec(
      "UPDATE events SET text = 'tra tra tra ' || coalesce(text, '') WHERE id % 37 = 0; "
      "UPDATE events SET text = 'zulu' WHERE id % 41 = 0; "
      "DELETE FROM events WHERE id % 43 = 0;"));

  struct Case {
    const char* name;
    EventFilter filter;
  } cases[] = {
      {"none", {}},
      {"files, whose best matches rank low", EventFilter{.sources = {SourceType::file}}},
      {"web mail", EventFilter{.domains = {"mail.google.com"}}},
      {"no such source", EventFilter{.sources = {SourceType::note}}},
  };
  for (const char* expression : {"\"tra\"*", "\"train\"", "\"trav\"*"}) {
    for (const auto& c : cases) {
      const std::string name = std::string(expression) + ", " + c.name;
      auto expected = all_matches_filtered(store(), expression, c.filter);
      auto got = fts_candidates(store(), expression, c.filter);
      ASSERT_TRUE(got) << name << ": " << to_string(got.error());
      ASSERT_EQ(got->size(), expected.size()) << name;
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ((*got)[i].id, expected[i].id) << name << " at " << i;
        ASSERT_EQ((*got)[i].score, expected[i].score) << name << " at " << i;
        ASSERT_EQ((*got)[i].is_file, expected[i].is_file) << name << " at " << i;
      }
    }
  }
}

// Service filters: the events of matching hosts and download pages, looked up through the
// host tables, must be exactly those the filter's own condition admits, through every change
// to the events and in a store that was upgraded from before those tables existed.
class HostFilterTest : public QueriesTest {
 protected:
  // Pages, downloads and the rest, out of time order; hosts in mixed case, subdomains, a host
  // that only contains a service's host, pages named only in download metadata, metadata
  // that is not JSON or names a page by a number, and system events of a service's host.
  void fill() {
    auto tx = Transaction::begin(store().conn());
    ASSERT_TRUE(tx);
    std::mt19937 rng(11);
    const char* hosts[] = {"slack.com",          "app.slack.com", "mail.google.com", "a.test",
                           "notslack.community", "b.test",        "gone.example"};
    for (int i = 0; i < 2400; ++i) {
      const DateTime when = kNine + std::chrono::minutes(static_cast<int>(rng() % (60 * 24 * 30)));
      Event e;
      switch (i % 6) {
        case 0:
        case 1:
        case 2:
          e = page_visit(when, std::string("https://") + hosts[rng() % std::size(hosts)] + "/p" +
                                   std::to_string(i));
          break;
        case 3: {
          e = make_event(SourceType::download, EventType::downloaded, when);
          e.file_path = "/dl/d" + std::to_string(i) + ".pdf";
          const char* metadata[] = {
              R"({"source_url":"https://files.SLACK.com/x"})",
              R"({"referrer":"https://mail.google.com/u/0","source_url":"https://c.test/f"})",
              R"({"source_url":"https://drive.google.com/f"})",
              R"({"source_url":42,"referrer":"https://b.test/"})", R"({"size":3})"};
          e.metadata = parse_json(metadata[rng() % std::size(metadata)]).value_or(Json{});
          if (e.metadata->is_null()) e.metadata.reset();
          break;
        }
        case 4:
          e = file_event(when, EventType::opened, "/docs/f" + std::to_string(i) + ".txt");
          break;
        default:
          e = i % 12 == 5 ? system_event(when, EventType::wake)
                          : make_event(SourceType::screenshot, EventType::captured, when);
          e.url = "https://slack.com/s";
      }
      // Every event a different text length, so that scores do not tie.
      e.extracted_text = "alpha " + std::string(static_cast<size_t>(i % 991) + 1, 'x');
      insert(e);
    }
    // What the recorder never writes but a store may hold: a host in upper case, and
    // metadata that is not JSON.
    update("UPDATE events SET domain = upper(domain) WHERE id % 17 = 0 AND domain IS NOT NULL");
    update("UPDATE events SET metadata = 'referrer slack.com' WHERE id % 29 = 3");
    ASSERT_TRUE(tx->commit());
  }

  // Runs an UPDATE of events' hosts or metadata as a writer of the store does: the host
  // tables of each row it changed refreshed after it, with the host the row had before.
  void update(const std::string& sql) {
    auto rows = [&] {
      std::map<std::int64_t, std::pair<std::optional<std::string>, std::optional<std::string>>> out;
      auto stmt = store().conn().prepare("SELECT id, domain, metadata FROM events");
      EXPECT_TRUE(stmt);
      while (*stmt->step())
        out[stmt->int64(0)] = {stmt->checked_optional_text(1).value_or(std::nullopt),
                               stmt->checked_optional_text(2).value_or(std::nullopt)};
      return out;
    };
    const auto before = rows();
    ASSERT_TRUE(store().conn().exec(sql));
    const auto after = rows();
    for (const auto& [id, values] : before) {
      if (after.at(id) != values) {
        ASSERT_TRUE(refresh_event_hosts(store().conn(), id, values.first));
      }
    }
  }

  // Changes through every kind of write: hosts and metadata changed, the last events of a
  // host deleted, new events recorded.
  void change() {
    update("UPDATE events SET domain = 'slack.com' WHERE domain = 'b.test' AND id % 2 = 0");
    update("UPDATE events SET domain = NULL WHERE lower(domain) = 'b.test'");
    update(
        "UPDATE events SET metadata = json_object('referrer', 'https://app.slack.com/c') "
        "WHERE source = 'file' AND id % 4 = 1");
    update("UPDATE events SET metadata = NULL WHERE source = 'download' AND id % 5 = 0");
    ASSERT_TRUE(store().conn().exec(
        "DELETE FROM events WHERE lower(domain) = 'gone.example' OR id % 13 = 0"));
    for (int i = 0; i < 30; ++i) {
      Event e =
          page_visit(kNine + std::chrono::hours(i), "https://slack.com/new" + std::to_string(i));
      e.extracted_text = "alpha new " + std::string(static_cast<size_t>(i) + 1, 'y');
      insert(e);
    }
  }

  // The ids among all events that the filter's own condition admits.
  std::vector<std::int64_t> plain_pass(const EventFilter& filter) {
    std::vector<SqlValue> params;
    auto stmt = store().conn().prepare("SELECT e.id FROM events e WHERE " + filter.to_sql(params) +
                                       " ORDER BY e.id");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind_values(params));
    std::vector<std::int64_t> out;
    while (*stmt->step()) out.push_back(stmt->int64(0));
    return out;
  }

  void expect_same_answers(const std::string& when) {
    const DateTime day = kNine + std::chrono::hours(24 * 10);
    const TimeWindow week{day, day + std::chrono::hours(24 * 7)};
    struct Case {
      const char* name;
      EventFilter filter;
      bool through_tables = true;
      bool finds_none = false;
    } cases[] = {
        {"one service", EventFilter{.domains = {"slack.com"}}},
        {"in capitals", EventFilter{.domains = {"SLACK.COM"}}},
        {"two services", EventFilter{.domains = {"mail.google.com", "slack.com"}}},
        {"with a week", EventFilter{.domains = {"slack.com"}, .time_range = week}},
        {"with a source", EventFilter{.sources = {SourceType::download}, .domains = {"slack.com"}}},
        {"with sources and a week", EventFilter{.sources = {SourceType::file, SourceType::download},
                                                .domains = {"slack.com"},
                                                .time_range = week}},
        {"only in download pages", EventFilter{.domains = {"drive.google.com"}}},
        {"no events of it", EventFilter{.domains = {"figma.com"}}, true, true},
        {"a pattern character", EventFilter{.domains = {"sl_ck.com"}}},
        {"a week with nothing in it",
         EventFilter{.domains = {"slack.com"},
                     .time_range = TimeWindow{kNine - std::chrono::hours(48), kNine}},
         true, true},
        {"an empty text admits every event", EventFilter{.domains = {""}}, false},
    };
    for (const auto& c : cases) {
      const std::string name = when + ", " + c.name;
      {
        FilterCheck check(store(), c.filter);
        auto admitted = check.domain_ids();
        ASSERT_TRUE(admitted) << name << ": " << to_string(admitted.error());
        EXPECT_EQ(*admitted != nullptr, c.through_tables) << name;
        std::vector<std::int64_t> every;
        auto all = store().conn().prepare("SELECT id FROM events ORDER BY id");
        ASSERT_TRUE(all);
        while (*all->step()) every.push_back(all->int64(0));
        auto passed = check.passing(every);
        ASSERT_TRUE(passed) << name;
        std::vector<std::int64_t> got;
        for (const FilterCheck::Passed& p : *passed) got.push_back(p.id);
        EXPECT_EQ(got, plain_pass(c.filter)) << name;
      }
      auto expected = all_matches_filtered(store(), "\"alpha\"", c.filter);
      EXPECT_EQ(expected.empty(), c.finds_none) << name;
      auto got = fts_candidates(store(), "\"alpha\"", c.filter);
      ASSERT_TRUE(got) << name << ": " << to_string(got.error());
      ASSERT_EQ(got->size(), expected.size()) << name;
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*got)[i].id, expected[i].id) << name << " at " << i;
        EXPECT_EQ((*got)[i].score, expected[i].score) << name << " at " << i;
        EXPECT_EQ((*got)[i].is_file, expected[i].is_file) << name << " at " << i;
      }
    }
  }
};

TEST_F(HostFilterTest, LookupsEqualThePlainConditionThroughEveryChange) {
  fill();
  expect_same_answers("as recorded");
  change();
  expect_same_answers("after changes");
  // A deleted memory, or a host no event has any more, leaves nothing behind.
  auto count = [&](const char* sql) { return store().conn().query_int(sql)->value_or(-1); };
  EXPECT_EQ(count("SELECT count(*) FROM event_domains WHERE lower(domain) IN ('gone.example', "
                  "'b.test')"),
            0);
  EXPECT_EQ(count("SELECT count(*) FROM event_links WHERE event_id NOT IN (SELECT id FROM events)"),
            0);
}

// The events are recorded first, then the store is made to look as one written before the
// host tables existed.
TEST_F(HostFilterTest, AStoreUpgradedFromBeforeTheHostTablesAnswersTheSame) {
  fill();
  ASSERT_TRUE(store().conn().exec(
      "DROP TRIGGER event_hosts_ad; DROP TABLE event_domains; DROP TABLE event_links; "
      "PRAGMA user_version = 6;"));
  auto reopened = Store::open(t_.dir.path(), testing::test_key());
  ASSERT_TRUE(reopened) << to_string(reopened.error());
  t_.store = std::move(*reopened);
  EXPECT_EQ(store().conn().query_int("PRAGMA user_version")->value_or(-1), kSchemaVersion);
  expect_same_answers("upgraded");
  change();
  expect_same_answers("upgraded, after changes");
}

// Checking candidates reads the index of the filter's columns alone, whatever the filter
// holds: a change to the filter's text or to the index that breaks this shows here.
TEST_F(QueriesTest, FilterChecksReadOnlyTheFilterIndex) {
  EventFilter every;
  every.sources = {SourceType::file};
  every.file_exts = {"pdf"};
  every.app_keys = {"com.example"};
  every.domains = {"example.org", "mail"};
  every.time_range = TimeWindow{kNine, kNine + std::chrono::hours(1)};
  every.hide_flagged = true;
  std::vector<SqlValue> params = {std::int64_t{1}, std::int64_t{2}};
  const std::string sql =
      "EXPLAIN QUERY PLAN SELECT e.id, e.source IN ('file','document','download') FROM events e "
      "INDEXED BY idx_events_filter WHERE e.id IN (?,?) AND " +
      every.to_sql(params);
  auto stmt = store().conn().prepare(sql);
  ASSERT_TRUE(stmt) << to_string(stmt.error());
  ASSERT_TRUE(stmt->bind_values(params));
  std::string plan;
  while (*stmt->step()) plan += stmt->text(3) + "\n";
  EXPECT_NE(plan.find("COVERING INDEX idx_events_filter"), std::string::npos) << plan;

  // And the check itself: the ids that pass, in the order asked, with their file flag.
  std::int64_t pdf = insert(file_event(kNine, EventType::opened, "/docs/a.pdf"));
  std::int64_t page = insert(page_visit(kNine, "https://example.org/"));
  std::int64_t other = insert(page_visit(kNine, "https://other.test/"));
  FilterCheck check(store(), EventFilter{.file_exts = {"pdf"}, .domains = {}});
  FilterCheck hosts(store(), EventFilter{.domains = {"EXAMPLE.org"}});
  std::int64_t asked[] = {other, pdf, 999, page, pdf};
  auto passed = check.passing(asked);
  ASSERT_TRUE(passed);
  ASSERT_EQ(passed->size(), 2u);
  EXPECT_EQ((*passed)[0].id, pdf);
  EXPECT_TRUE((*passed)[0].is_file);
  auto by_host = hosts.passing(asked);
  ASSERT_TRUE(by_host);
  ASSERT_EQ(by_host->size(), 1u);
  EXPECT_EQ((*by_host)[0].id, page);
  EXPECT_FALSE((*by_host)[0].is_file);
}

TEST_F(QueriesTest, ThreadReadersFillEventIdsAndTolerateBrokenLists) {
  std::int64_t b = insert(page_visit(minutes_after(kNine, 5), "https://a.test/b"));
  std::int64_t a = insert(page_visit(kNine, "https://a.test/a"));
  auto& conn = store().conn();
  const char* insert_thread =
      "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  ThreadSummary summary{2, 0, 0, 0, 0, 0, 0, 5, "research"};
  ASSERT_TRUE(conn.execute(insert_thread, "Older", to_ms(kNine), to_ms(kNine) + 1000,
                           summary.serialize(), "not json", "[\"a.test\"]", "[1]", 1));
  std::int64_t older = conn.last_insert_rowid();
  ASSERT_TRUE(conn.execute(insert_thread, "Newer", to_ms(kNine), to_ms(kNine) + 9000, "{oops",
                           "[\"alpha\"]", "[]", "[\"Safari\"]", 0.75));
  std::int64_t newer = conn.last_insert_rowid();
  for (std::int64_t id : {b, a, std::int64_t{999}})  // 999: an event that no longer exists
    ASSERT_TRUE(
        conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (?, ?)", older, id));

  auto one = thread(store(), older);
  ASSERT_TRUE(one) << to_string(one.error());
  ASSERT_TRUE(*one);
  EXPECT_EQ((*one)->title, "Older");
  EXPECT_THAT((*one)->event_ids, ElementsAre(a, b));
  EXPECT_THAT((*one)->keywords, IsEmpty());
  EXPECT_THAT((*one)->domains, ElementsAre("a.test"));
  EXPECT_THAT((*one)->apps, IsEmpty());  // not a list of text
  EXPECT_EQ((*one)->summary, summary);
  EXPECT_FLOAT_EQ((*one)->confidence, 1.0f);
  EXPECT_EQ(*thread(store(), 12345), std::nullopt);

  auto recent = recent_threads(store(), 10);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[0].id, newer);
  EXPECT_EQ((*recent)[0].summary, ThreadSummary{});
  EXPECT_FLOAT_EQ((*recent)[0].confidence, 0.75f);
  EXPECT_THAT((*recent)[1].event_ids, ElementsAre(a, b));
  EXPECT_EQ(recent_threads(store(), 1)->size(), 1u);

  ASSERT_TRUE(conn.execute("UPDATE threads SET confidence = 'high' WHERE id = ?", newer));
  EXPECT_FALSE(recent_threads(store(), 10));
}

// A bare thread row, without links.
Result<void> add_thread(Connection& conn, std::int64_t id) {
  auto r = conn.execute(
      "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?, 'T', 0, 1, '{}', '[]', '[]', '[]', 0.5)",
      id);
  if (!r) return fail(r.error());
  return {};
}

// The ids kept between reads never outlive a change: a link added, a start moved, an event
// deleted, a change inside a transaction that is rolled back, a commit by another connection.
TEST_F(QueriesTest, ThreadEventIdsFollowEveryChangeOfTheMemory) {
  const std::int64_t a = insert(page_visit(kNine, "https://a.test/a"));
  const std::int64_t b = insert(page_visit(minutes_after(kNine, 5), "https://a.test/b"));
  const std::int64_t c = insert(page_visit(minutes_after(kNine, -5), "https://a.test/c"));
  auto& conn = store().conn();
  ASSERT_TRUE(add_thread(conn, 7));
  ASSERT_TRUE(
      conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?), (7, ?)", a, b));
  auto ids = [&] {
    auto t = thread(store(), 7);
    EXPECT_TRUE(t && *t);
    return t && *t ? (*t)->event_ids : std::vector<std::int64_t>{};
  };
  EXPECT_THAT(ids(), ElementsAre(a, b));
  EXPECT_THAT(ids(), ElementsAre(a, b));

  ASSERT_TRUE(conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", c));
  EXPECT_THAT(ids(), ElementsAre(c, a, b));
  ASSERT_TRUE(conn.execute("UPDATE events SET ts_start = ? WHERE id = ?",
                           to_ms(minutes_after(kNine, 10)), a));
  EXPECT_THAT(ids(), ElementsAre(c, b, a));
  ASSERT_TRUE(conn.execute("DELETE FROM events WHERE id = ?", b));
  EXPECT_THAT(ids(), ElementsAre(c, a));

  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn.execute("DELETE FROM thread_events WHERE event_id = ?", c));
    EXPECT_THAT(ids(), ElementsAre(a));
  }  // rolled back
  EXPECT_THAT(ids(), ElementsAre(c, a));

  auto other = open_extra_connection(store().db_path(), raw_key_text(testing::test_key()), "",
                                     "another connection");
  ASSERT_TRUE(other) << to_string(other.error());
  ASSERT_TRUE(other->execute("DELETE FROM thread_events WHERE event_id = ?", a));
  EXPECT_THAT(ids(), ElementsAre(c));

  // A thread that goes (its links go with it) and comes back under its id has only its
  // new links.
  const std::int64_t d = insert(page_visit(minutes_after(kNine, 20), "https://a.test/d"));
  ASSERT_TRUE(conn.exec("DELETE FROM threads WHERE id = 7"));
  ASSERT_TRUE(add_thread(conn, 7));
  ASSERT_TRUE(conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", d));
  EXPECT_THAT(ids(), ElementsAre(d));
}

TEST_F(QueriesTest, ThreadEventIdsStayKeptThroughWritesToOtherTables) {
  const std::int64_t a = insert(page_visit(kNine, "https://a.test/a"));
  auto& conn = store().conn();
  ASSERT_TRUE(add_thread(conn, 7));
  ASSERT_TRUE(conn.execute("INSERT INTO thread_events(thread_id, event_id) VALUES (7, ?)", a));
  auto t = thread(store(), 7);
  ASSERT_TRUE(t && *t);
  auto& cache = store().thread_id_cache();
  auto kept = [&] {
    auto stamp = cache.stamp(conn);
    return stamp && cache.find(7, *stamp) != nullptr;
  };
  EXPECT_TRUE(kept());
  // What the search view writes after each search.
  ASSERT_TRUE(store().kv_set("search_stats_probe", "1"));
  ASSERT_TRUE(conn.exec("INSERT INTO search_log (ts, results) VALUES (1, 40)"));
  EXPECT_TRUE(kept());
  ASSERT_TRUE(conn.execute("UPDATE events SET title = 'changed' WHERE id = ?", a));
  EXPECT_FALSE(kept());
}

}  // namespace
}  // namespace vellumark
