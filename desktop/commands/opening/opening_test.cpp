// The main window's opening, clipboard and thumbnail commands through the real dispatcher.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/testing/event_builders.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::Lines;

TEST(OpenUrlTest, OnlyWebAndMailAddressesOpen) {
  // The prefixes are compared byte for byte from the first character, so an upper-case scheme, a
  // leading space and "https:/" with its single slash are all blocked, just as a foreign scheme
  // is.
  const std::pair<std::string, bool> cases[] = {
      {"https://a.test/", true},   {"http://a.test/", true},
      {"mailto:a@b.test", true},   {"HTTPS://a.test/", false},
      {"https:/", false},          {"http:/", false},
      {"javascript:x", false},     {"file:///etc/passwd", false},
      {"data:text/html,x", false}, {"vellumark:x", false},
      {" https://a.test/", false}, {"", false},
  };
  for (const auto& [url, opens] : cases) {
    // A new harness for each address keeps the opener's list down to this one call.
    CommandHarness h;
    auto r = h.call("open_url", OrderedJson{{"url", url}}.dump());
    EXPECT_EQ(r.ok, opens) << url << " " << r.json;
    if (opens)
      EXPECT_EQ(h.opener.calls(), Lines{"open_url " + url});
    else
      EXPECT_EQ(r.text(), "blocked") << url;
  }
}

TEST(OpenEventTest, AFileGoneFallsBackToItsPageAndRevealIsForFilesOnly) {
  CommandHarness h;
  const DateTime t = h.clock.now_utc();
  // This file really exists on disk, which is what lets its event be opened or revealed by path.
  const fs::path file = h.ts.dir.path() / "report.pdf";
  std::ofstream(file) << "x";
  const std::int64_t there =
      h.record(vellumark::testing::file_event(t, EventType::modified, file.string()));
  // The path leads nowhere but the event carries a URL, so opening falls back to the page.
  Event moved = vellumark::testing::file_event(t, EventType::downloaded, "/nowhere/r.pdf");
  moved.url = "https://bank.test/r.pdf";
  const std::int64_t away = h.record(moved);
  const std::int64_t page =
      h.record(vellumark::testing::page_visit(t + std::chrono::seconds(1), "https://a.test/"));
  // Neither a file on disk nor a URL: nothing is left to open, and the command answers with an
  // error.
  const std::int64_t lost = h.record(
      vellumark::testing::file_event(t + std::chrono::seconds(2), EventType::modified, "/x/y"));
  struct Case {
    std::int64_t id;
    // Raw JSON spliced into the arguments, so that "null" can be passed too; it reads as false and
    // the file is opened, not revealed.
    std::string reveal;
    // The opener's call when the command succeeds, the error text when it fails.
    std::string outcome;
  };
  const Case cases[] = {
      {there, "true", "reveal_path " + file.string()},
      {there, "null", "open_path " + file.string()},
      {away, "false", "open_url https://bank.test/r.pdf"},
      {page, "true", "open_url https://a.test/"},
      {lost, "true", "The original isn't available any more (moved or deleted)."},
      {lost + 100, "true", "This memory was deleted."},
  };
  for (const Case& c : cases) {
    // The harness is shared by all cases so that the finds add up; the opener's list has to be
    // emptied each time.
    h.opener.clear_calls();
    auto r = h.call("open_event",
                    R"({"id": )" + std::to_string(c.id) + R"(, "reveal": )" + c.reveal + "}");
    if (r.ok)
      EXPECT_EQ(h.opener.calls(), Lines{c.outcome}) << c.id;
    else
      EXPECT_EQ(r.text(), c.outcome) << c.id;
  }
  // Six calls, five finds: the lost file counts although nothing opened, the unknown id does not.
  EXPECT_EQ(h.kv_get("lib:found:2026-03-07"), "5") << "a deleted memory counts no find";
  h.opener.fail_with = "no application opens that";
  EXPECT_EQ(h.call("open_event", R"({"id": )" + std::to_string(there) + "}").text(),
            "no application opens that");
  // The find is counted even when the opener fails, so 5 becomes 6.
  EXPECT_EQ(h.kv_get("lib:found:2026-03-07"), "6");
}

TEST(ClipboardTest, TextGoesRoundAndAnEmptyClipboardSaysSo) {
  CommandHarness h;
  EXPECT_EQ(h.call("read_clipboard").text(), "The clipboard holds no text.");
  ASSERT_TRUE(h.call("write_clipboard", R"({"text": "héllo\nworld"})").ok);
  EXPECT_EQ(h.call("read_clipboard").value, "héllo\nworld");
  // The platform's own error text must reach the caller unchanged.
  h.clipboard.fail_write = "the clipboard is owned elsewhere";
  EXPECT_EQ(h.call("write_clipboard", R"({"text": "x"})").text(),
            "the clipboard is owned elsewhere");
}

TEST(ThumbnailTest, AStoredThumbnailIsADataUrlAndAnythingElseIsNull) {
  CommandHarness h;
  const fs::path thumbs = h.ts.dir.path() / "artifacts" / "thumbs";
  fs::create_directories(thumbs);
  // No event is recorded for id 7, since the path comes from the id alone. Three bytes make
  // exactly four base64 characters, FF D8 FF giving "/9j/" without padding.
  std::ofstream(thumbs / "7.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF", 3);
  EXPECT_EQ(h.call("thumbnail", R"({"id": 7})").value, "data:image/jpeg;base64,/9j/");
  EXPECT_TRUE(h.call("thumbnail", R"({"id": 8})").value.is_null());
  fs::create_directories(thumbs / "9.jpg");
  EXPECT_TRUE(h.call("thumbnail", R"({"id": 9})").value.is_null()) << "a folder";
  // Opening a pipe for reading normally waits for a writer, so a plain open would hang the test
  // here.
  ASSERT_EQ(mkfifo((thumbs / "10.jpg").c_str(), 0600), 0);
  EXPECT_TRUE(h.call("thumbnail", R"({"id": 10})").value.is_null()) << "a pipe never blocks";
  EXPECT_TRUE(h.call("thumbnail", R"({"id": -1})").value.is_null());
}

TEST(HideMainTest, HidesTheMainWindowAndTheDockIcon) {
  CommandHarness h;
  ASSERT_TRUE(h.call("hide_main").ok);
  EXPECT_EQ(h.shell.calls(), (Lines{"hide_window main", "activation_policy accessory"}));
}

}  // namespace
}  // namespace vellumark::app
