// The copied-text list through the dispatcher on a real store: the window of days, the
// kinds, the search, the cap of 300, what is never listed, and the skipped copies counted
// by whole UTC days. The clock stands at 2026-03-07 14:20 UTC.
#include "desktop/commands/copied/copied_text_list.h"

#include <gtest/gtest.h>

#include "core/testing/event_builders.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using testing::CommandHarness;
using vellumark::testing::at;
using vellumark::testing::make_event;

struct Copy {
  const char* when;
  std::optional<std::string> text;
  std::optional<std::string> app = std::nullopt;
  std::optional<std::string> picture = std::nullopt;
  SourceType source = SourceType::clipboard;
};

std::int64_t insert(CommandHarness& h, const Copy& c) {
  Event e = make_event(c.source, EventType::copied, at(c.when));
  e.extracted_text = c.text;
  e.application_name = c.app;
  e.screenshot_reference = c.picture;
  return h.engine()->store().insert_event(e).value();
}

std::vector<std::string> texts(const OrderedJson& reply) {
  std::vector<std::string> out;
  for (const auto& item : reply["items"]) out.push_back(item["text"].get<std::string>());
  return out;
}

using V = std::vector<std::string>;

class CopiedTextListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_id = insert(h, {"2026-03-07T14:19:00Z", "https://shop.test/order/778", "Firefox"});
    insert(h, {"2026-03-06T10:00:00Z", "ORD-2024-778", "Mail"});
    insert(h, {"2026-03-05T09:00:00Z", "Meet at the north entrance"});
    insert(h, {"2026-02-28T14:20:00Z", "exactly seven days"});
    insert(h, {"2026-02-28T14:19:59.999Z", "a moment too old"});
    insert(h, {"2026-03-07T12:00:00Z", "a copied picture", {}, "/pictures/clip-1.png"});
    insert(h, {"2026-03-07T12:01:00Z", ""});
    insert(h, {"2026-03-07T12:02:00Z", std::nullopt});
    insert(h, {"2026-03-07T12:03:00Z", "text of a page", {}, {}, SourceType::browser});
    // Skipped copies, one counter a UTC day: the window's first day counts in full even
    // though the window begins at 14:20 on it.
    h.kv_set("lib:clip_skipped:2026-02-27", "5");
    h.kv_set("lib:clip_skipped:2026-02-28", "2");
    h.kv_set("lib:clip_skipped:2026-03-06", "4");
    h.kv_set("lib:clip_skipped:2026-03-07", "1");
  }

  CommandHarness h;
  std::int64_t link_id = 0;
};

TEST_F(CopiedTextListTest, ListsTheWeeksTextsNewestFirstWithTheirKinds) {
  auto r = h.call("copied_text_list");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(texts(r.value), (V{"https://shop.test/order/778", "ORD-2024-778",
                               "Meet at the north entrance", "exactly seven days"}));
  EXPECT_EQ(r.value["skipped"], 7);
  EXPECT_EQ(r.json.substr(0, r.json.find("},") + 1),
            R"({"items":[{"id":)" + std::to_string(link_id) + R"(,"ts_ms":)" +
                std::to_string(to_ms(at("2026-03-07T14:19:00Z"))) +
                R"(,"text":"https://shop.test/order/778","app":"Firefox","kind":"link"})");
  std::vector<std::string> kinds;
  for (const auto& item : r.value["items"]) kinds.push_back(item["kind"].get<std::string>());
  EXPECT_EQ(kinds, (V{"link", "code", "text", "text"}));
  EXPECT_TRUE(r.value["items"][2]["app"].is_null());
}

TEST_F(CopiedTextListTest, TheWindowAndTheSearch) {
  struct Case {
    const char* args;
    V texts;
    std::int64_t skipped;
  };
  const V week = {"https://shop.test/order/778", "ORD-2024-778", "Meet at the north entrance",
                  "exactly seven days"};
  const V everything = {"https://shop.test/order/778", "ORD-2024-778", "Meet at the north entrance",
                        "exactly seven days", "a moment too old"};
  const Case cases[] = {
      {R"({"days": null, "query": null})", week, 7},
      {R"({"days": 1})", {"https://shop.test/order/778"}, 5},
      {R"({"days": 0})", {}, 1},
      {R"({"days": -1})", {}, 0},
      {R"({"days": -9223372036854775808})", {}, 0},
      {R"({"days": 30})", everything, 12},
      // More days than the calendar holds: all of it.
      {R"({"days": 9223372036854775807})", everything, 12},
      {R"({"query": "ord"})", {"https://shop.test/order/778", "ORD-2024-778"}, 7},
      {R"({"query": "  NORTH  "})", {"Meet at the north entrance"}, 7},
      {R"({"query": "   "})", week, 7},
      {R"({"query": "%"})", week, 7},
      {R"({"query": "_"})", week, 7},
      {R"({"query": "too old", "days": 7})", {}, 7},
      {R"({"query": "'); DROP TABLE events; --"})", {}, 7},
  };
  for (const Case& c : cases) {
    auto r = h.call("copied_text_list", c.args);
    ASSERT_TRUE(r.ok) << c.args << " " << r.json;
    EXPECT_EQ(texts(r.value), c.texts) << c.args;
    EXPECT_EQ(r.value["skipped"], c.skipped) << c.args;
  }
  EXPECT_EQ(h.call("copied_text_list", R"({"days": -1})").json, R"({"items":[],"skipped":0})");
}

TEST_F(CopiedTextListTest, BadArgumentsAreRejected) {
  for (const char* args : {R"({"days": 1.5})", R"({"days": "7"})", R"({"query": 7})",
                           R"({"days": 1, "days": 2})", R"({"query": {"a": 1, "a": 2}})"}) {
    auto r = h.call("copied_text_list", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_TRUE(r.text().starts_with("invalid args `")) << r.text();
  }
}

TEST(CopiedTextList, ListsAtMostTheNewest300WhileSkippedCountsTheWholeWindow) {
  CommandHarness h;
  {
    auto e = h.engine();
    auto tx = Transaction::begin(e->store().conn()).value();
    for (int i = 0; i < 305; ++i) {
      Event copy = make_event(SourceType::clipboard, EventType::copied,
                              at("2026-03-06T00:00:00Z") + std::chrono::minutes(i));
      copy.extracted_text = "copy " + std::to_string(i);
      ASSERT_TRUE(e->store().insert_event(copy));
    }
    ASSERT_TRUE(tx.commit());
  }
  h.kv_set("lib:clip_skipped:2026-03-01", "9");
  auto r = h.call("copied_text_list");
  ASSERT_TRUE(r.ok) << r.json;
  ASSERT_EQ(r.value["items"].size(), 300u);
  EXPECT_EQ(r.value["items"][0]["text"], "copy 304");
  EXPECT_EQ(r.value["items"][299]["text"], "copy 5");
  EXPECT_EQ(r.value["skipped"], 9);
}

TEST(CopiedTextList, ADatabaseErrorRejects) {
  CommandHarness h;
  ASSERT_TRUE(h.engine()->store().conn().exec("DROP TABLE kv;"));
  auto r = h.call("copied_text_list");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text(), "no such table: kv (code 1)");
}

}  // namespace
}  // namespace vellumark::app
