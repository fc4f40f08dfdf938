// The files and thread events behind one card, called as the page calls them.
#include "desktop/commands/library/library_items.h"

#include <gtest/gtest.h>

#include "core/base/unicode.h"
#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;

std::vector<std::string> names(const OrderedJson& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["name"].get<std::string>());
  return out;
}

std::string items_args(const std::string& object) {
  return R"({"args": )" + object + "}";
}

TEST(LibraryItemsTest, ArgumentsAreRefusedBeforeTheCommandRuns) {
  LibraryWorld w;
  const std::string prefix = "invalid args `args` for command `lib_items`: ";
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "command lib_items missing required key args"},
      {R"({"args": {"key": "x"}})", "missing field `kind`"},
      {R"({"args": {"kind": "type"}})", "missing field `key`"},
      {R"({"args": {"kind": "type", "key": "x", "kind": "source"}})", "duplicate"},
      {R"({"args": {"kind": "type", "key": "x", "limit": -1}})", "`limit`"},
      {R"({"args": {"kind": "type", "key": "x", "limit": 2.5}})", "`limit`"},
      {R"({"args": {"kind": 5, "key": "x"}})", "`kind`"},
      {R"({"args": [1, 2]})", "ItemsArgs"},
  };
  for (const auto& [args, reason] : cases) {
    auto reply = w.call("lib_items", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_TRUE(reply.text().starts_with(prefix)) << reply.text();
    EXPECT_NE(reply.text().find(reason), std::string::npos) << args << " → " << reply.text();
  }
  // Unknown members, a null chip and a null limit change nothing.
  auto fine = w.call("lib_items", items_args(R"({"kind":"type","key":"x","chip":null,)"
                                             R"("limit":null,"extra":{"a":1}})"));
  EXPECT_TRUE(fine.ok) << fine.json;
}

TEST(LibraryItemsTest, FilesOfAKindNewestFirstAndTheirFields) {
  LibraryWorld w;
  const auto old_path = w.file(w.downloads / "old.pdf", "12345");
  const auto info = w.described(old_path, "invoices", 1'700'000'000, 5, "www.mail.google.com");
  w.described(w.file(w.downloads / "new.pdf"), "invoices", 1'700'000'100);
  w.described(w.file(w.downloads / "shot.png"), "screenshots", 1'700'000'200);
  {
    auto engine = w.engine();
    ASSERT_TRUE(engine->store().conn().execute("UPDATE events SET text = ?1 WHERE id = ?2",
                                               "  Total\tdue:\n\n 42  EUR ", info.event_id));
  }
  auto reply = w.call("lib_items", items_args(R"({"kind":"type","key":"invoices"})"));
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(names(reply.value), (std::vector<std::string>{"new.pdf", "old.pdf"}));
  EXPECT_EQ(reply.value[1].dump(),
            R"({"event_id":)" + std::to_string(info.event_id) + R"(,"path":)" +
                testing::quoted(old_path) +
                R"(,"url":null,"name":"old.pdf","ext":"pdf","category":"invoices",)"
                R"("source":"Gmail","date_ms":1700000000000,"size":5,"excerpt":"Total due: 42 )"
                R"(EUR","is_screenshot":false})");
  EXPECT_EQ(reply.value[0]["source"], nullptr);
  EXPECT_EQ(reply.value[0]["excerpt"], "");
  auto shots = w.call("lib_items", items_args(R"({"kind":"type","key":"screenshots"})"));
  EXPECT_EQ(shots.value[0]["is_screenshot"], true);
  // A kind no file has, and any other kind: all files.
  EXPECT_EQ(w.call("lib_items", items_args(R"({"kind":"type","key":"media"})")).json, "[]");
  EXPECT_EQ(names(w.call("lib_items", items_args(R"({"kind":"all","key":""})")).value),
            (std::vector<std::string>{"shot.png", "new.pdf", "old.pdf"}));
}

TEST(LibraryItemsTest, LimitsAndTheOverFetch) {
  LibraryWorld w;
  // 200 invoices, mtime 1 to 200; the 13 newest are gone from disk. Four come from a.test
  // (mtime 25, 75, 125 and 175), the others from b.test.
  for (int i = 1; i <= 200; ++i) {
    const auto path = w.file(w.downloads / ("f" + std::to_string(i) + ".pdf"));
    w.described(path, "invoices", i, 1, i % 50 == 25 ? "a.test" : "b.test");
    if (i > 187) fs::remove(path);
  }
  struct Case {
    const char* kind;
    const char* limit;
    std::size_t listed;
    const char* first;
  };
  const char* type = R"("kind":"type","key":"invoices")";
  const char* source = R"("kind":"source","key":"a.test")";
  // A type: no limit is 120; 0 is 60; 5 fetches the 15 newest rows, of which only 2 are
  // still there, although older files would fill the list; 10 fetches 30 and keeps 10.
  // A source fetches 20 times the limit: 1 fetches the 20 newest rows, none of a.test; 4
  // fetches 80, down to mtime 121, and keeps two; 10 fetches all 200 and keeps the four.
  for (const Case c :
       {Case{type, "null", 120, "f187.pdf"}, Case{type, "0", 60, "f187.pdf"},
        Case{type, "5", 2, "f187.pdf"}, Case{type, "10", 10, "f187.pdf"}, Case{source, "1", 0, ""},
        Case{source, "4", 2, "f175.pdf"}, Case{source, "10", 4, "f175.pdf"}}) {
    auto reply =
        w.call("lib_items", items_args(std::string("{") + c.kind + R"(,"limit":)" + c.limit + "}"));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.value.size(), c.listed) << c.kind << " " << c.limit;
    if (c.listed > 0) EXPECT_EQ(reply.value[0]["name"], c.first) << c.kind << " " << c.limit;
  }
  // A huge limit is served like any other (the table holds only so many).
  auto huge = w.call("lib_items", items_args(R"({"kind":"type","key":"invoices",)"
                                             R"("limit":18446744073709551615})"));
  ASSERT_TRUE(huge.ok) << huge.json;
  EXPECT_EQ(huge.value.size(), 187u);
}

TEST(LibraryItemsTest, ChipsNarrowAndOrder) {
  LibraryWorld w;
  // The clock says 2026-03-07 14:20 UTC: this month began at 1772323200.
  const std::int64_t month_start = 1'772'323'200;
  w.described(w.file(w.downloads / "before.pdf"), "invoices", month_start - 1, 900);
  w.described(w.file(w.downloads / "first.pdf"), "invoices", month_start, 10, "drive.google.com");
  w.described(w.file(w.downloads / "later.pdf"), "invoices", month_start + 50, 500, "a.test");
  struct Case {
    const char* chip;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"null", {"later.pdf", "first.pdf", "before.pdf"}},
      {R"("this_month")", {"later.pdf", "first.pdf"}},
      {R"("biggest")", {"before.pdf", "later.pdf", "first.pdf"}},
      {R"("source:google-drive")", {"first.pdf"}},
      {R"("source:a.test")", {"later.pdf"}},
      {R"("source:")", {}},
      {R"("something else")", {"later.pdf", "first.pdf", "before.pdf"}},
  };
  for (const auto& c : cases) {
    auto reply = w.call("lib_items", items_args(std::string(R"({"kind":"type","key":"invoices",)") +
                                                R"("chip":)" + c.chip + "}"));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(names(reply.value), c.listed) << c.chip;
  }
}

TEST(LibraryItemsTest, FilesOfASource) {
  LibraryWorld w;
  w.described(w.file(w.downloads / "m1"), std::nullopt, 3, 1, "mail.google.com");
  w.described(w.file(w.downloads / "m2"), std::nullopt, 2, 1, "www.gmail.com");
  w.described(w.file(w.downloads / "plain"), std::nullopt, 4, 1, "files.test");
  w.described(w.file(w.downloads / "sub"), std::nullopt, 5, 1, "cdn.files.test");
  w.described(w.file(w.downloads / "none"), std::nullopt, 6);
  struct Case {
    const char* args;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {R"({"kind":"source","key":"gmail"})", {"m1", "m2"}},
      {R"({"kind":"source","key":"files.test"})", {"plain"}},
      {R"({"kind":"source","key":"gmail","chip":"source:gmail"})", {"m1", "m2"}},
      {R"({"kind":"source","key":"gmail","chip":"source:files.test"})", {}},
      {R"({"kind":"source","key":""})", {}},
  };
  for (const auto& c : cases) {
    auto reply = w.call("lib_items", items_args(c.args));
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(names(reply.value), c.listed) << c.args;
  }
}

TEST(LibraryItemsTest, TheEventsOfAProject) {
  LibraryWorld w;
  using vellumark::testing::at;
  const auto doc = w.file(w.documents / "plan.odt", "123456");
  Event file = vellumark::testing::make_event(SourceType::document, EventType::opened,
                                              at("2026-03-01T10:00:00Z"));
  file.file_path = path_text(doc);
  Event gone = vellumark::testing::make_event(SourceType::file, EventType::created,
                                              at("2026-03-01T09:00:00Z"));
  gone.file_path = path_text(w.documents / "gone.txt");
  Event page = vellumark::testing::page_visit(at("2026-03-01T11:00:00Z"),
                                              "https://docs.google.com/x", "The plan");
  page.extracted_text = std::string(300, 'a');
  Event bare = vellumark::testing::make_event(SourceType::note, EventType::opened,
                                              at("2026-03-01T08:00:00Z"));
  Event no_host = vellumark::testing::page_visit(at("2026-03-01T07:00:00Z"), "about:blank");
  Event shot = vellumark::testing::make_event(SourceType::screenshot, EventType::captured,
                                              at("2026-03-01T06:00:00Z"));
  shot.window_title = "Screen";
  Event not_listed = vellumark::testing::app_switch(at("2026-03-01T12:00:00Z"), "x", "X", "w");
  const std::int64_t id =
      w.thread("Plan", {w.event(file), w.event(gone), w.event(page), w.event(bare),
                        w.event(no_host), w.event(shot), w.event(not_listed)});
  auto reply = w.call("lib_items", items_args(R"({"kind":"project","key":")" + std::to_string(id) +
                                              R"(","chip":"biggest"})"));
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(names(reply.value), (std::vector<std::string>{"The plan", "plan.odt", "gone.txt",
                                                          "Untitled", "about:blank", "Screen"}));
  const auto& p = reply.value[0];
  EXPECT_EQ(p["path"], nullptr);
  EXPECT_EQ(p["url"], "https://docs.google.com/x");
  EXPECT_EQ(p["source"], "Google Drive");
  EXPECT_EQ(p["category"], nullptr);
  EXPECT_EQ(p["excerpt"], std::string(220, 'a'));
  EXPECT_EQ(p["date_ms"], to_ms(at("2026-03-01T11:00:00Z")));
  EXPECT_EQ(reply.value[1]["size"], 6);
  EXPECT_EQ(reply.value[1]["ext"], "odt");
  EXPECT_EQ(reply.value[2]["size"], 0);  // gone, and still listed
  EXPECT_EQ(reply.value[3]["ext"], "");
  EXPECT_EQ(reply.value[4]["source"], nullptr);
  EXPECT_EQ(reply.value[5]["is_screenshot"], true);

  // The key as a decimal id, strictly: anything else is thread 0, which lists nothing.
  const std::string plus = "+" + std::to_string(id);
  for (const std::string key : {std::string("abc"), std::string(""), std::to_string(id) + "x",
                                std::string("12345678901234567890"), std::string(" 1")}) {
    auto none = w.call("lib_items",
                       items_args(R"({"kind":"project","key":)" + OrderedJson(key).dump() + "}"));
    EXPECT_EQ(none.json, "[]") << key;
  }
  auto signed_key =
      w.call("lib_items", items_args(R"({"kind":"project","key":")" + plus + R"(","limit":2})"));
  EXPECT_EQ(names(signed_key.value), (std::vector<std::string>{"The plan", "plan.odt"}));
}

TEST(LibraryItemsTest, ExcerptsAreSingleSpacedAndCutAt220Characters) {
  // Words of two-byte letters between runs of tabs, newlines and wide spaces, after a lead
  // of white space: the excerpt starts at the first word and holds 220 characters.
  std::string spaced = " \n\n\u3000 ";
  std::string single;
  for (int i = 0; i < 60; ++i) {
    const std::string word = "wörd" + std::to_string(i);
    spaced += word + (i % 2 ? "\t\t " : "\u00a0\n");
    single += (i ? " " : "") + word;
  }
  const std::string cut = std::string(take_chars(single, 220));
  ASSERT_EQ(char_count(cut), 220u);
  ASSERT_LT(cut.size(), single.size());
  struct Case {
    std::string text;
    std::string excerpt;
  };
  const Case cases[] = {
      {"", ""},
      {" \n\u00a0\u3000 ", ""},
      {"  \n one\u2003two  ", "one two"},
      {spaced, cut},
      {std::string(219, 'x') + "   y z", std::string(219, 'x') + " "},
      {std::string(221, 'x'), std::string(220, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.text, 220), c.excerpt) << c.text;
}

}  // namespace
}  // namespace vellumark::app
