// The coming dates, an item's text and the found counter, called as the page calls them.
#include "desktop/commands/library/library_dates.h"

#include <gtest/gtest.h>

#include "core/text/due.h"
#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;

Date march(int day) {
  return Date{std::chrono::year(2026), std::chrono::month(3), std::chrono::day(day)};
}

class LibraryDatesTest : public ::testing::Test {
 protected:
  // Dates of a page and of two files (the clock's today is 2026-03-07); one file is deleted.
  LibraryDatesTest() {
    kept = w.file(w.documents / "bill.pdf");
    const auto gone = w.file(w.documents / "old.pdf");
    const auto kept_info = w.described(kept, "invoices", 1);
    const auto gone_info = w.described(gone, "invoices", 1);
    fs::remove(gone);
    auto engine = w.engine();
    Store& store = engine->store();
    auto save = [&](std::string_view source, std::int64_t event, const char* label, Date d,
                    std::optional<std::string> amount = std::nullopt) {
      ASSERT_TRUE(save_due_dates(store, source, event, DueDate{label, "the words", amount, d}));
    };
    save("https://pay.test/", 0, "Due", march(6));
    save(gone_info.path, gone_info.event_id, "Due", march(7));
    save("https://pay.test/", 0, "Pay by", march(7), "€12.00");
    save(kept_info.path, kept_info.event_id, "Renewal", march(9));
    save(kept_info.path, kept_info.event_id, "Expires", march(20));
    kept_event = kept_info.event_id;
  }

  std::vector<std::string> labels(const OrderedJson& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d["label"].get<std::string>());
    return out;
  }

  LibraryWorld w;
  fs::path kept;
  std::int64_t kept_event = 0;
};

TEST_F(LibraryDatesTest, FromTodayOnWithoutGoneFilesAndUpToTheLimit) {
  struct Case {
    const char* args;
    std::vector<std::string> labels;
  };
  // The limit is compared once an entry is in, so 0 gives the first.
  const Case cases[] = {
      {"{}", {"Pay by", "Renewal", "Expires"}},
      {R"({"limit": null})", {"Pay by", "Renewal", "Expires"}},
      {R"({"limit": 2})", {"Pay by", "Renewal"}},
      {R"({"limit": 1})", {"Pay by"}},
      {R"({"limit": 0})", {"Pay by"}},
      {R"({"limit": 18446744073709551615})", {"Pay by", "Renewal", "Expires"}},
  };
  for (const auto& c : cases) {
    auto reply = w.call("lib_upcoming", c.args);
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(labels(reply.value), c.labels) << c.args;
  }
  auto all = w.call("lib_upcoming");
  const auto& today = all.value[0];
  EXPECT_EQ(today.dump(), R"({"id":)" + today["id"].dump() +
                              R"(,"label":"Pay by","date":"2026-03-07","days_away":0,)"
                              R"("name":"https://pay.test/","path":null,"url":null,)"
                              R"("event_id":0,"snippet":"the words","amount":"€12.00"})");
  EXPECT_EQ(all.value[1]["days_away"], 2);
  EXPECT_EQ(all.value[1]["name"], "bill.pdf");
  EXPECT_EQ(all.value[1]["path"], path_text(kept));
  EXPECT_EQ(all.value[1]["event_id"], kept_event);

  auto negative = w.call("lib_upcoming", R"({"limit": -1})");
  EXPECT_FALSE(negative.ok);
  EXPECT_TRUE(negative.text().starts_with("invalid args `limit` for command `lib_upcoming`: "));
}

TEST_F(LibraryDatesTest, ItemTextIsEmptyWithoutOne) {
  {
    auto engine = w.engine();
    ASSERT_TRUE(engine->store().conn().execute("UPDATE events SET text = 'Total 42' WHERE id = ?1",
                                               kept_event));
  }
  EXPECT_EQ(w.call("lib_item_text", R"({"eventId": )" + std::to_string(kept_event) + "}").json,
            R"("Total 42")");
  const std::int64_t bare = w.file_event(w.documents / "bare.txt");
  EXPECT_EQ(w.call("lib_item_text", R"({"eventId": )" + std::to_string(bare) + "}").json, R"("")");
  EXPECT_EQ(w.call("lib_item_text", R"({"eventId": 999999})").json, R"("")");
  EXPECT_FALSE(w.call("lib_item_text", R"({"eventId": "1"})").ok);
}

TEST_F(LibraryDatesTest, FindsAreCountedPerUtcDay) {
  EXPECT_EQ(w.call("lib_mark_found").json, "null");
  EXPECT_EQ(w.call("lib_mark_found").json, "null");
  EXPECT_EQ(w.kv_get("lib:found:2026-03-07"), "2");
  // 23:59:59.999 is still the same day; the next millisecond starts the next one.
  w.clock.set_utc(vellumark::testing::at("2026-03-07T23:59:59.999Z"));
  w.call("lib_mark_found");
  EXPECT_EQ(w.kv_get("lib:found:2026-03-07"), "3");
  w.clock.set_utc(vellumark::testing::at("2026-03-08T00:00:00Z"));
  w.call("lib_mark_found");
  EXPECT_EQ(w.kv_get("lib:found:2026-03-08"), "1");
  // A counter that cannot be written does not fail the call.
  w.sql("CREATE TEMP TRIGGER no_kv BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'full'); END;");
  w.clock.set_utc(vellumark::testing::at("2026-03-09T00:00:00Z"));
  EXPECT_EQ(w.call("lib_mark_found").json, "null");
  EXPECT_EQ(w.kv_get("lib:found:2026-03-09"), std::nullopt);
}

}  // namespace
}  // namespace vellumark::app
