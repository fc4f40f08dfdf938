/*
 * Tests the classification of copied texts on its own, then the list against a real store. The
 * fixture fixes `now` at noon on 2026-03-09, so the default seven days begin at noon on
 * 2026-03-02. Tests insert events through copy() and mostly read them back through texts(), which
 * returns only the texts, in list order. GoogleTest builds a new fixture for each test, so no
 * events carry over between them.
 */
#include "core/library/copied_texts.h"

#include <gtest/gtest.h>

#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

using testing::at;
using testing::make_event;
using testing::TestStore;

// Each case sits on one side of a rule in copied_text_kind: prefix, line feed, length, space, then
// code characters. The order of the rules matters, as the link with a second line shows. A failure
// prints the text of its case.
TEST(CopiedTextKind, LinksCodesAndText) {
  struct Case {
    std::string text;
    std::string_view kind;
  } cases[] = {
      {"https://example.com/a b c", "link"},
      {"http://x\nsecond line", "link"},  // a link even with several lines
      {"www.example.com", "link"},
      {"Https://example.com", "code"},  // the prefixes are compared as written
      {"ORD-2024-118", "code"},
      {"/Users/ana/Documents/plan.txt", "code"},
      {"ana@example.com", "code"},
      {"482913", "code"},
      {"snake_case", "code"},
      {"NOTICE", "text"},                    // capitals without digits or separators
      {"Order 42", "text"},                  // two words
      {std::string(61, 'a') + "1", "text"},  // a 62-character token
      {std::string(59, 'a') + "1", "code"},  // 60 characters
      {std::string(30, 'e') + "\u00e9" + std::string(28, 'e') + "1", "code"},  // 60 chars, 61 bytes
      {"word\n2", "text"},
      {"tab\tseparated1", "code"},  // only U+0020 makes two words
      {" 123", "text"},             // not trimmed: the leading space makes it text
      {"", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(copied_text_kind(c.text), c.kind) << c.text;
}

class CopiedTextsTest : public ::testing::Test {
 protected:
  TestStore db;
  DateTime now = at("2026-03-09T12:00:00Z");

  // Inserts one clipboard event and returns its id. A `picture` makes the event one the list must
  // leave out, even when it has a text too. Pass std::nullopt as `app` for a copy with no
  // application, since the default is "Notes".
  std::int64_t copy(std::string_view when, std::optional<std::string> text,
                    std::optional<std::string> picture = {},
                    std::optional<std::string> app = "Notes") {
    Event e = make_event(SourceType::clipboard, EventType::copied, at(when));
    e.extracted_text = std::move(text);
    e.screenshot_reference = std::move(picture);
    e.application_name = std::move(app);
    return db.store.insert_event(e).value();
  }

  std::vector<std::string> texts(std::string_view search, std::uint64_t days = 7) {
    auto list = copied_texts(db.store, days, search, now);
    // A fatal ASSERT cannot be used in a function that returns a value, so the check is an EXPECT
    // and the test below guards the access to a failed result.
    EXPECT_TRUE(list) << to_string(list.error());
    std::vector<std::string> out;
    if (list)
      for (const CopiedText& c : list->items) out.push_back(c.text);
    return out;
  }
};

// Of the nine events inserted, four are listed. The others are a picture without text, a picture
// with text, an empty text, a copy before the period and a page visit.
TEST_F(CopiedTextsTest, ListsThePeriodNewestFirstWithoutPictures) {
  const std::int64_t first = copy("2026-03-08T09:00:00Z", "Invoice INV-2291 is attached");
  copy("2026-03-08T10:00:00Z", "https://example.com/track?id=1", {}, std::nullopt);
  copy("2026-03-08T11:00:00Z", "ORD-2024-118");
  copy("2026-03-08T12:00:00Z", std::nullopt, "/clip/picture.png");
  copy("2026-03-08T12:30:00Z", "text of a picture", "/clip/picture2.png");
  copy("2026-03-08T13:00:00Z", "");
  copy("2026-03-01T11:59:59Z", "too old");
  // Lies exactly on the start of the period, which is included because the query compares with >=.
  copy("2026-03-02T12:00:00Z", "exactly seven days");
  db.store
      .insert_event(
          testing::page_visit(at("2026-03-08T09:00:00Z"), "https://x.example/", "Not a copy"))
      .value();
  ASSERT_TRUE(db.store.kv_set("lib:clip_skipped:2026-03-01", "9"));  // before the period
  // This day counts whole although the period begins at its noon, so the total expected below is 2
  // + 3 = 5, without the 9 of the day before.
  ASSERT_TRUE(db.store.kv_set("lib:clip_skipped:2026-03-02", "2"));
  ASSERT_TRUE(db.store.kv_set("lib:clip_skipped:2026-03-09", "3"));

  auto list = copied_texts(db.store, 7, "", now);
  ASSERT_TRUE(list) << to_string(list.error());
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_EQ(list->items[0].text, "ORD-2024-118");
  EXPECT_EQ(list->items[0].kind, "code");
  EXPECT_EQ(list->items[1].kind, "link");
  // The copy made without an application must read back as none, not as an empty name.
  EXPECT_FALSE(list->items[1].app);
  EXPECT_EQ(list->items[2].id, first);
  EXPECT_EQ(list->items[2].ts_ms, to_ms(at("2026-03-08T09:00:00Z")));
  EXPECT_EQ(list->items[2].app, "Notes");
  EXPECT_EQ(list->items[2].kind, "text");
  EXPECT_EQ(list->items[3].text, "exactly seven days");
  EXPECT_EQ(list->skipped, 5);
  // The first six characters show that the id is written first, so the order of the keys is kept.
  EXPECT_EQ(dump_compact(to_json(list->items[0])).substr(0, 6), "{\"id\":");
  EXPECT_EQ(to_json(*list)["skipped"], 5);

  EXPECT_EQ(texts("   "), texts(""));  // a blank search lists everything
  // With zero days the period starts at `now`, and every copy above is earlier.
  EXPECT_EQ(texts("", 0).size(), 0u);
}

// The copies are a minute apart, so each expected list also checks the order, newest first.
TEST_F(CopiedTextsTest, SearchIgnoresAsciiCaseAndTakesOutPatternCharacters) {
  copy("2026-03-08T09:00:00Z", "Your INVOICE is ready");
  copy("2026-03-08T09:01:00Z", "invoice number 7");
  copy("2026-03-08T09:02:00Z", "no match here");
  copy("2026-03-08T09:03:00Z", "abc");
  copy("2026-03-08T09:04:00Z", "ab_c and 100% done");
  copy("2026-03-08T09:05:00Z", "a\\b");
  copy("2026-03-08T09:06:00Z", "ab");
  copy("2026-03-08T09:07:00Z", "Über alles");

  using V = std::vector<std::string>;
  // The blanks around the word are trimmed; otherwise neither text would match, as neither has a
  // blank on both sides of it.
  EXPECT_EQ(texts("  invoice "), (V{"invoice number 7", "Your INVOICE is ready"}));
  // "%" and "_" are not wildcards and cannot be searched for.
  EXPECT_EQ(texts("ab_c"), (V{"abc"}));
  EXPECT_EQ(texts("100%"), (V{"ab_c and 100% done"}));
  EXPECT_EQ(texts("%"), texts(""));
  // Nor is "\": "a\b" looks for "ab", and a "\" at the end does not swallow the wildcard.
  EXPECT_EQ(texts("a\\b"), (V{"ab", "ab_c and 100% done", "abc"}));
  EXPECT_EQ(texts("ab\\"), (V{"ab", "ab_c and 100% done", "abc"}));
  // Case is ignored for ASCII letters only.
  EXPECT_EQ(texts("üBER"), V{});
  EXPECT_EQ(texts("ÜBER"), (V{"Über alles"}));
  // The search is bound as a value and never becomes part of the statement; the count after it
  // shows that all eight copies are still there.
  EXPECT_EQ(texts("'; DROP TABLE events; --"), V{});
  EXPECT_EQ(texts("").size(), 8u);
}

TEST_F(CopiedTextsTest, AtMostThreeHundredAndAPeriodInsideTheCalendar) {
  // One transaction around the 310 inserts spares a commit for each of them.
  auto tx = Transaction::begin(db.store.conn()).value();
  for (int i = 0; i < 310; ++i) copy("2026-03-08T09:00:00Z", "copy " + std::to_string(i));
  ASSERT_TRUE(tx.commit());
  EXPECT_EQ(texts("").size(), 300u);
  EXPECT_TRUE(copied_texts(db.store, 700'000, "", now));  // back to year 110
  // 2^62 days still fits a signed 64-bit number, but its length in milliseconds does not, so this
  // passes only if the range is checked before the multiplication.
  auto huge = copied_texts(db.store, std::uint64_t{1} << 62, "", now);
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("outside the calendar"), std::string::npos);
}

}  // namespace
}  // namespace vellumark
