// The tidy suggestions and their cached count, called as the page calls them.
#include "desktop/commands/tidy/tidy_suggestions.h"

#include <gtest/gtest.h>

#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;

// The empty set of suggestions: four empty lists and two zeros.
constexpr const char* kEmpty =
    R"({"renames":[],"groups":[],"space":[],"safe":[],"count":0,"space_bytes":0})";

// googletest builds a new fixture for each test, so every test starts with its own world. The file
// helpers plant files worth at most one suggestion each, which lets the expected counts be added
// up by hand.
class TidySuggestionsTest : public ::testing::Test {
 protected:
  // The world's clock, cut to whole seconds as the cache stores them, so that stamps can be
  // compared for equality.
  std::int64_t now_secs() { return to_ms(w.clock.now_utc()) / 1000; }
  // A sensitive file in Downloads: one "safe" suggestion.
  fs::path sensitive(const std::string& name) {
    const auto path = w.file(w.downloads / name);
    // 86'400 seconds make the file one day old. The mark is set on the local copy, so the
    // information is handed to the world a second time.
    FileInfo info = w.described(path, "documents", now_secs() - 86'400);
    info.sensitive = "Looks like a passport";
    w.file_info(info);
    return path;
  }
  // A setup file of an installed application, ten days old: one "space" suggestion when
  // the application is known.
  void setup_file() {
    const auto path = w.file(w.downloads / "Pixelpad-Setup-2.1.dmg", "dmg");
    w.described(path, "installers", now_secs() - 10 * 86'400, 3);
  }
  std::uint64_t count() {
    // A function that returns a value cannot use ASSERT, so a failed reply is reported with its
    // JSON before the value is read.
    auto reply = w.call("tidy_count");
    EXPECT_TRUE(reply.ok) << reply.json;
    return reply.value.get<std::uint64_t>();
  }

  LibraryWorld w;
};

TEST_F(TidySuggestionsTest, WithTidyOffNothingIsSuggestedAndTheCacheStays) {
  sensitive("passport.pdf");
  auto s = w.settings();
  s.tidy_on = false;
  w.save(s);
  // The real count would be 1 and the cached one is 7, so the 0 below can come from neither.
  w.kv_set("lib:tidy_count", "7|1");
  EXPECT_EQ(w.call("tidy_suggestions").json, kEmpty);
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "7|1");
}

TEST_F(TidySuggestionsTest, ABuildRefreshesTheCacheWithWhatTheGuardsAndAppsAllow) {
  const auto passport = sensitive("passport.pdf");
  const auto cloud = sensitive("visa.pdf");
  // This file is as sensitive as the passport, so only the guard can keep it out of "safe".
  w.folders.cloud_only.push_back(cloud);
  setup_file();
  auto first = w.call("tidy_suggestions");
  ASSERT_TRUE(first.ok) << first.json;
  ASSERT_EQ(first.value["safe"].size(), 1u);
  EXPECT_EQ(first.value["safe"][0]["path"], path_text(passport));
  // The setup file is already there but its application is not installed yet, so the count of 1 is
  // the passport alone.
  EXPECT_TRUE(first.value["space"][1]["items"].empty());
  EXPECT_EQ(first.value["count"], 1);
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "1|" + std::to_string(now_secs()));

  {
    // The inner block gives the lock back before the next command is called.
    std::lock_guard lock(w.installed.mutex);
    w.installed.list = {"Pixelpad Pro"};
  }
  auto second = w.call("tidy_suggestions");
  ASSERT_EQ(second.value["space"][1]["items"].size(), 1u);
  // One "safe" and one "space" suggestion. The full set is built anew although the entry written a
  // moment ago is still fresh.
  EXPECT_EQ(second.value["count"], 2);
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "2|" + std::to_string(now_secs()));
}

TEST_F(TidySuggestionsTest, TheCountIsTakenFromTheCacheWhileItIsFresh) {
  sensitive("passport.pdf");
  const std::int64_t now = now_secs();
  // Fresh: answered as stored, and the entry is left alone.
  for (const std::string& entry :
       {"5|" + std::to_string(now - 1799), "+5|" + std::to_string(now), "5|+" + std::to_string(now),
        "5|" + std::to_string(now + 9999)}) {
    // The folder holds one suggestion, so an answer of 5 can only come from the entry.
    w.kv_set("lib:tidy_count", entry);
    EXPECT_EQ(count(), 5u) << entry;
    EXPECT_EQ(w.kv_get("lib:tidy_count"), entry);
  }
  // Old, stale or unreadable: built again (one suggestion), and the entry rewritten.
  for (const std::string& entry :
       {"5|" + std::to_string(now - 1800), std::string("0|0"), std::string("-5|1"),
        std::string("|1"), std::string("5|"), std::string("5"), std::string("5a|1"),
        std::string("5|1|2"), std::string("18446744073709551616|1"),
        std::string("5|-9223372036854775808"), std::string("")}) {
    // An age of 1800 is the first that is too old. 18446744073709551616 is one more than 64
    // unsigned bits hold, and the lowest signed time would make the subtraction from now overflow.
    w.kv_set("lib:tidy_count", entry);
    EXPECT_EQ(count(), 1u) << entry;
    EXPECT_EQ(w.kv_get("lib:tidy_count"), "1|" + std::to_string(now)) << entry;
  }
  // No entry at all.
  w.sql("DELETE FROM kv WHERE key = 'lib:tidy_count'");
  EXPECT_EQ(count(), 1u);
  // A cache that cannot be written does not fail the count.
  w.kv_set("lib:tidy_count", "0|0");
  // Both insert and update are blocked, whichever the write uses. The entry is set before the
  // triggers exist, as they would stop that write too.
  w.sql(
      "CREATE TEMP TRIGGER no_kv_insert BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'full'); END;"
      "CREATE TEMP TRIGGER no_kv_update BEFORE UPDATE ON kv BEGIN SELECT RAISE(ABORT, 'full'); "
      "END;");
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
}

TEST_F(TidySuggestionsTest, TheFreshnessRule) {
  struct Case {
    const char* entry;
    std::optional<std::uint64_t> count;
  };
  // With now at 1000, a time of -799 gives an age of 1799 and is fresh, while -800 gives 1800 and
  // is not. Leading zeros are accepted, spaces on either side of the bar are not.
  const Case cases[] = {
      {"3|1000", 3},
      {"3|-799", 3},
      {"3|-800", std::nullopt},
      {"+3|1000", 3},
      {"3|2000", 3},
      {"3|+1000", 3},
      {"03|0999", 3},
      {"3 |1000", std::nullopt},
      {"3|1000 ", std::nullopt},
      {"|", std::nullopt},
      {"3|-9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fresh_tidy_count(c.entry, 1000), c.count) << c.entry;
}

TEST_F(TidySuggestionsTest, TheScope) {
  auto s = w.settings();
  // A folder name of blanks alone counts as not set, so the scope falls back to "Private" in
  // Documents.
  s.private_folder = "   ";
  w.save(s);
  TidyScope scope = tidy_scope(w.state(), w.app);
  EXPECT_EQ(scope.roots, (std::vector<fs::path>{w.downloads, w.desktop, w.documents}));
  EXPECT_EQ(scope.private_folder, w.documents / "Private");
  EXPECT_EQ(scope.suggestion_folders, (std::vector<fs::path>{w.downloads, w.desktop}));
  // The three switches empty the roots, and Downloads is no longer named in the scope, yet the
  // suggestion folders stay the same two.
  s.tidy_downloads = s.tidy_desktop = s.tidy_documents = false;
  s.private_folder = " " + path_text(w.home / "Vault");  // used as written, untrimmed
  s.excluded_folders = {"/x"};
  w.save(s);
  scope = tidy_scope(w.state(), w.app);
  EXPECT_TRUE(scope.roots.empty());
  EXPECT_EQ(scope.private_folder, fs::path(" " + path_text(w.home / "Vault")));
  EXPECT_EQ(scope.suggestion_folders, (std::vector<fs::path>{w.downloads, w.desktop}));
  EXPECT_EQ(scope.excluded_folders, (std::vector<std::string>{"/x"}));
  EXPECT_EQ(scope.downloads, std::nullopt);
  EXPECT_EQ(scope.home, w.home);
}

}  // namespace
}  // namespace vellumark::app
