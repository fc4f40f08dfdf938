/*
 * Calls the command by name and checks which window it picks, the members of its reply and the
 * error when the store fails. Expected windows for worded questions come from the same parser and
 * local time that the command uses, so the choice between the rules is tested here, not the
 * parsing itself. Each test has a harness of its own and records events only where it needs them.
 */
#include "desktop/commands/history/what_was_i_doing.h"

#include <gtest/gtest.h>

#include "core/testing/event_builders.h"
#include "core/text/timeparse.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using vellumark::testing::app_switch;
using vellumark::testing::at;
using vellumark::testing::page_visit;

// Writes a window as the reply does, start before end in RFC 3339 text, so that both sides compare
// as JSON.
OrderedJson window_json(const TimeWindow& w) {
  OrderedJson j;
  j["start"] = format_rfc3339(w.start);
  j["end"] = format_rfc3339(w.end);
  return j;
}

TEST(WhatWasIDoingTest, TheWindowIsChosenByTheFirstRuleThatApplies) {
  CommandHarness h;  // 2026-03-07 14:20 UTC
  h.clock.set_offset(1h);
  const DateTime now = h.clock.now_utc();
  const LocalNow local = local_now(h.clock);
  const TimeWindow last_two_hours{now - 2h, now};
  const DateTime picked = at("2026-03-05T09:30:00Z");
  const TimeQuery yesterday = parse_time_range("what did I do yesterday", local);
  const TimeQuery three_pm = parse_time_range("what was I doing around 3pm", local);
  // The table below dereferences these results, and a moment beside yesterday's range would send
  // the command down the moment rule instead.
  ASSERT_TRUE(yesterday.range && !yesterday.moment);
  ASSERT_TRUE(three_pm.moment);
  struct Case {
    std::string args;
    TimeWindow window;
  };
  // The first two rows show that an omitted argument and a null one are treated alike.
  const Case cases[] = {
      {"{}", last_two_hours},
      {R"({"query": null, "atMs": null})", last_two_hours},
      {R"({"atMs": )" + std::to_string(to_ms(picked)) + "}", {picked - 1h, picked + 1h}},
      // A picked moment wins over the question, which is not read.
      {R"({"query": "yesterday", "atMs": )" + std::to_string(to_ms(picked)) + "}",
       {picked - 1h, picked + 1h}},
      {R"({"query": "what was I up to"})", last_two_hours},
      {R"({"query": "what did I do yesterday"})", *yesterday.range},
      {R"({"query": "what was I doing around 3pm"})",
       {*three_pm.moment - 1h, *three_pm.moment + 1h}},
      // Out of the years a date-time can write: the current time.
      {R"({"atMs": 9223372036854775807})", {now - 1h, now + 1h}},
  };
  for (const Case& c : cases) {
    auto r = h.call("what_was_i_doing", c.args);
    ASSERT_TRUE(r.ok) << c.args << ": " << r.json;
    EXPECT_EQ(r.value["window"], window_json(c.window)) << c.args;
  }
}

TEST(WhatWasIDoingTest, AnswersTheRecallWithEveryMemberAndSaysWhenNothingWasFound) {
  CommandHarness h;
  auto nothing = h.call("what_was_i_doing");
  ASSERT_TRUE(nothing.ok) << nothing.json;
  std::vector<std::string> keys;
  for (const auto& [key, value] : nothing.value.items()) keys.push_back(key);
  // Ordered JSON keeps its members as they were inserted, so this comparison covers their order as
  // well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"window", "active_span", "activities", "active_minutes",
                                            "away_minutes", "message"}));
  EXPECT_EQ(nothing.value["activities"], OrderedJson::array());
  EXPECT_EQ(nothing.value["message"], std::string(kNoActivityMessage));

  const DateTime now = h.clock.now_utc();
  // Pages fall from 90 to 55 minutes ago and switches from 88 to 53, all inside the default last
  // two hours.
  for (int i = 0; i < 8; ++i) {
    h.record(page_visit(now - 90min + i * 5min, "https://docs.test/guide/" + std::to_string(i),
                        "Deployment guide part " + std::to_string(i)));
    h.record(app_switch(now - 88min + i * 5min, "code", "Code", "deploy.yaml"));
  }
  auto busy = h.call("what_was_i_doing");
  ASSERT_TRUE(busy.ok) << busy.json;
  ASSERT_FALSE(busy.value["activities"].empty()) << busy.json;
  EXPECT_TRUE(busy.value["message"].is_null());
  const OrderedJson& first = busy.value["activities"][0];
  keys.clear();
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "confidence", "hedge", "start", "end",
                                            "bullets", "key_items", "thread_id"}));
}

TEST(WhatWasIDoingTest, AFailedRecallIsItsMessage) {
  CommandHarness h;
  h.record(page_visit(h.clock.now_utc() - 30min, "https://docs.test/", "Docs"));
  {
    // The inner block gives the engine up before the call, which locks it for itself.
    auto engine = h.engine();
    ASSERT_TRUE(engine->store().conn().exec("DROP TABLE thread_events; DROP TABLE threads"));
  }
  auto r = h.call("what_was_i_doing");
  EXPECT_FALSE(r.ok);
  // The name thread_events does not contain "threads", so a message about that table alone would
  // not match.
  EXPECT_NE(r.text().find("threads"), std::string::npos) << r.text();
}

}  // namespace
}  // namespace vellumark::app
