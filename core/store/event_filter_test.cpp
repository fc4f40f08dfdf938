// The filter's condition, its check of events, and service filters through the host tables,
// which must admit what the plain condition does in listings and full-text candidates alike.
#include "core/store/event_filter.h"
#include "core/store/event_listings.h"
#include "core/store/fts_candidates.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/store/event_hosts.h"
#include "core/store/store_reads_test.h"

namespace vellumark {
namespace {

using testing::at;
using testing::file_event;
using testing::make_event;
using testing::page_visit;
using testing::system_event;
using testing::kNine;
using testing::QueriesTest;
using testing::all_matches_filtered;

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

}  // namespace
}  // namespace vellumark
