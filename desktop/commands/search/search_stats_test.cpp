// The search statistics through the dispatcher on a real store: what each recording command
// stores (its clamps), the switch that stops all of it, the prompt's once-a-day rule, and
// the database errors the recording commands swallow while the reset reports them.
#include "desktop/commands/search/search_stats.h"

#include <gtest/gtest.h>

#include "core/testing/event_builders.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using vellumark::testing::at;

std::int64_t count(CommandHarness& h, const std::string& sql) {
  return h.engine()->store().conn().query_int(sql).value().value_or(-1);
}

// Every row of search_found, as "ts search_id rank ms is_file" with null written "-".
std::vector<std::string> found_rows(CommandHarness& h) {
  auto e = h.engine();
  auto stmt = e->store()
                  .conn()
                  .prepare("SELECT ts, search_id, rank, ms, is_file FROM search_found ORDER BY id")
                  .value();
  std::vector<std::string> rows;
  while (stmt.step().value()) {
    std::string row;
    for (int i = 0; i < 5; ++i)
      row += (i ? " " : "") + (stmt.is_null(i) ? std::string("-") : std::to_string(stmt.int64(i)));
    rows.push_back(row);
  }
  return rows;
}

void set_search_stats(CommandHarness& h, bool on) {
  auto s = h.settings();
  s.search_stats = on;
  h.save(s);
}

TEST(SearchStatsCommands, RecordWhatThePageReportsWithinTheirBounds) {
  CommandHarness h;
  const std::string now = std::to_string(to_ms(h.clock.now_utc()));

  auto first = h.call("stats_search", R"({"results": 12})");
  ASSERT_TRUE(first.ok) << first.json;
  auto second = h.call("stats_search", R"({"results": -3})");
  EXPECT_EQ(first.json, "1");
  EXPECT_EQ(second.json, "2");
  {
    auto e = h.engine();
    auto rows = e->store().conn().prepare("SELECT ts, results FROM search_log ORDER BY id").value();
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(std::to_string(rows.int64(0)), now);
    EXPECT_EQ(rows.int64(1), 12);
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.int64(1), 0);  // a negative count is stored as none
  }

  struct Case {
    const char* args;
    const char* stored;  // search_id rank ms is_file
  };
  const Case cases[] = {
      {R"({"searchId": 2, "rank": 3, "ms": 1500, "isFile": true})", "2 3 1500 1"},
      {R"({"searchId": 0, "rank": 1, "ms": 10, "isFile": false})", "- 1 10 0"},
      {R"({"searchId": -7, "rank": 1, "ms": 10, "isFile": false})", "- 1 10 0"},
      {R"({"searchId": null, "rank": 1, "ms": 10, "isFile": true})", "- 1 10 1"},
      {R"({"rank": 0, "ms": 10, "isFile": true})", "- 1 10 1"},
      {R"({"searchId": 1, "rank": -40, "ms": -5, "isFile": true})", "1 1 0 1"},
      {R"({"searchId": 1, "rank": 9223372036854775807, "ms": 9223372036854775807,
           "isFile": true})",
       "1 9223372036854775807 9223372036854775807 1"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    auto r = h.call("stats_found", c.args);
    ASSERT_TRUE(r.ok) << c.args << " " << r.json;
    EXPECT_EQ(r.json, "null");
    expected.push_back(now + " " + c.stored);
  }
  EXPECT_EQ(found_rows(h), expected);

  EXPECT_EQ(h.call("stats_feedback", R"({"found": true})").json, "null");
  EXPECT_EQ(h.call("stats_feedback", R"({"found": false})").json, "null");
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_feedback WHERE ts = " + now + " AND found = 1"),
            1);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_feedback WHERE found = 0"), 1);

  // A page that sends the wrong types records nothing.
  EXPECT_FALSE(h.call("stats_found", R"({"rank": 1.5, "ms": 1, "isFile": true})").ok);
  EXPECT_FALSE(h.call("stats_feedback", R"({"found": 1})").ok);
  EXPECT_FALSE(h.call("stats_search", R"({"results": 1, "results": 2})").ok);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_found"), 7);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_feedback"), 2);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_log"), 2);
}

TEST(SearchStatsCommands, NothingIsRecordedWhileTheSettingIsOff) {
  CommandHarness h;
  ASSERT_TRUE(h.call("stats_search", R"({"results": 1})").ok);
  set_search_stats(h, false);

  EXPECT_EQ(h.call("stats_search", R"({"results": 4})").json, "0");
  EXPECT_EQ(h.call("stats_found", R"({"searchId": 1, "rank": 1, "ms": 1, "isFile": true})").json,
            "null");
  EXPECT_EQ(h.call("stats_feedback", R"({"found": true})").json, "null");
  EXPECT_EQ(h.call("stats_prompt_due").json, "false");
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_log"), 1);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_found"), 0);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_feedback"), 0);
  EXPECT_EQ(h.kv_get("stats:prompt_day"), std::nullopt);

  // Erasing works whatever the setting.
  EXPECT_EQ(h.call("stats_reset").json, "null");
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_log"), 0);
}

TEST(SearchStatsCommands, ThePromptIsDueOncePerUtcDay) {
  CommandHarness h;
  // Ten hours east of UTC the local date turns long before the UTC one: only UTC counts.
  h.clock.set_offset(std::chrono::hours(10));
  struct Step {
    const char* utc;  // the clock, or null to reset first
    const char* answer;
  };
  const Step steps[] = {
      {"2026-03-07T23:59:59.999Z", "true"},
      {"2026-03-07T23:59:59.999Z", "false"},
      {"2026-03-08T00:00:00Z", "true"},  // the next UTC day
      {"2026-03-08T00:00:01Z", "false"},
      {"2026-03-08T13:30:00Z", "false"},  // local midnight passed meanwhile: still the same day
      {nullptr, "true"},                  // after a reset, due again the same day
      {"2026-03-08T13:31:00Z", "false"},
      {"2026-03-07T08:00:00Z", "true"},  // a clock set back to another day
  };
  for (const Step& s : steps) {
    if (s.utc) {
      h.clock.set_utc(at(s.utc));
    } else {
      ASSERT_TRUE(h.call("stats_reset").ok);
    }
    EXPECT_EQ(h.call("stats_prompt_due").json, s.answer) << (s.utc ? s.utc : "after reset");
  }
  EXPECT_EQ(h.kv_get("stats:prompt_day"), "2026-03-07");

  // Turning the setting off and on again the same day does not make it due twice.
  set_search_stats(h, false);
  EXPECT_EQ(h.call("stats_prompt_due").json, "false");
  set_search_stats(h, true);
  EXPECT_EQ(h.call("stats_prompt_due").json, "false");
}

TEST(SearchStatsCommands, RecordingSwallowsDatabaseErrorsWhileTheResetReportsThem) {
  CommandHarness h;
  ASSERT_TRUE(h.call("stats_search", R"({"results": 1})").ok);
  ASSERT_TRUE(h.call("stats_feedback", R"({"found": true})").ok);
  ASSERT_TRUE(h.call("stats_prompt_due").ok);
  ASSERT_TRUE(h.engine()->store().conn().exec("DROP TABLE search_found; DROP TABLE kv;"));

  EXPECT_EQ(h.call("stats_found", R"({"rank": 1, "ms": 1, "isFile": true})").json, "null");
  EXPECT_EQ(h.call("stats_prompt_due").json, "false");  // the day cannot be read

  auto reset = h.call("stats_reset");
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(reset.text(), "no such table: search_found (code 1)");
  // The statements before the failing one stay done, the ones after it never ran.
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_log"), 0);
  EXPECT_EQ(count(h, "SELECT count(*) FROM search_feedback"), 1);

  ASSERT_TRUE(h.engine()->store().conn().exec("DROP TABLE search_log;"));
  EXPECT_EQ(h.call("stats_search", R"({"results": 1})").json, "0");
}

}  // namespace
}  // namespace vellumark::app
