/*
 * Tests version comparison, the record of runs, both upgrades and the release notes. A state left
 * by an earlier version is set up by writing its keys or rows directly, and a later start is
 * played by calling the function again or by opening a second Store on the same directory. The
 * expected versions are written out, so a new release means changing them here along with
 * kCurrentVersion and the notes.
 */
#include "core/store/upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::TestStore;

// "1.2.1-beta" reads as 1, 2, 0 and is below 1, 2, 1; " 2 . +1" reads as 2, 1 and equals "2.1";
// "4294967296" is one more than 32 bits hold, reads as 0 and is below 1. Versions equal but for
// trailing zeros appear in both orders, since neither may be less.
TEST(VersionLess, ComparesNumericPieces) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"2.0", "2.0.0", false},        {"2.0.0", "2.0", false},   {"2.9", "2.10", true},
      {"2.10", "2.9", false},         {"1-beta", "0", false},    {"1.2.1-beta", "1.2.1", true},
      {"1.2.0", "1.2.1-beta", false}, {" 2 . +1", "2.1", false}, {"2.0.1", "2.0.1.0", false},
      {"2.0.1.0", "2.0.1", false},    {"", "0.0.1", true},       {"4294967296", "1", true},
      {"2.4.1", "2.4.2", true},       {"3", "2.99.99", false},
  };
  for (const auto& c : cases) EXPECT_EQ(version_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

std::optional<std::string> kv(Store& s, const char* key) {
  return *s.kv_get(key);
}

TEST(RunVersion, FirstStartOfANewInstallation) {
  TestStore t;
  // Neither app:last_run_version nor app:upgraded_to exists, so the first start only records the
  // version and sets no start for the what's-new list.
  EXPECT_FALSE(*record_run_version(t.store));
  EXPECT_EQ(kv(t.store, "app:last_run_version"), "2.4.2");
  EXPECT_EQ(kv(t.store, "app:whatsnew_from"), std::nullopt);
  EXPECT_FALSE(*record_run_version(t.store));  // a second start of the same version
  EXPECT_EQ(kv(t.store, "app:whatsnew_from"), std::nullopt);
}

TEST(RunVersion, UpdateStartsWhatsNewFromThePreviousVersion) {
  TestStore t;
  ASSERT_TRUE(t.store.kv_set("app:last_run_version", "2.3.0"));
  // 2.3.0 differs from 2.4.2, so the previous version becomes the start; its own entry is
  // excluded, which leaves four.
  EXPECT_TRUE(*record_run_version(t.store));
  EXPECT_EQ(kv(t.store, "app:whatsnew_from"), "2.3.0");
  std::vector<std::string> versions;
  for (const Entry& e : changelog_between(changelog(), "2.3.0", kCurrentVersion))
    versions.push_back(e.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"2.4.2", "2.4.1", "2.4.0", "2.3.1"}));
}

TEST(RunVersion, UndismissedWhatsNewKeepsItsStart) {
  TestStore t;
  ASSERT_TRUE(t.store.kv_set("app:last_run_version", "2.3.0"));
  ASSERT_TRUE(t.store.kv_set("app:whatsnew_from", "2.2.0"));
  // The change from 2.3.0 is reported but does not move the start, which is still set to 2.2.0.
  EXPECT_TRUE(*record_run_version(t.store));
  EXPECT_EQ(kv(t.store, "app:whatsnew_from"), "2.2.0");
}

TEST(RunVersion, StoreUpgradedBeforeVersionsWereRecorded) {
  TestStore t;
  // Only the upgrade is recorded, no run, so the version upgraded to serves as the previous one.
  ASSERT_TRUE(t.store.kv_set("app:upgraded_to", "2.0.1"));
  EXPECT_TRUE(*record_run_version(t.store));
  EXPECT_EQ(kv(t.store, "app:whatsnew_from"), "2.0.1");
}

TEST(Upgrade, EmptyStoreClearsKeysWithoutACopyAndRunsOnce) {
  TestStore t;
  // Two keys of each kind: `folders_forgotten` counts only the folder keys, so 2 and not 4.
  for (const char* key : {"indexed_folder:/a", "indexed_folder:/b", "lib:tidy_count", "lib:x"})
    ASSERT_TRUE(t.store.kv_set(key, "1"));
  ASSERT_TRUE(t.store.kv_set("privacy_settings", "{}"));
  auto report = run_upgrades(t.store);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->ran);
  EXPECT_TRUE(report->empty_memory);
  EXPECT_FALSE(report->safety_copy);
  EXPECT_EQ(report->folders_forgotten, 2u);
  EXPECT_FALSE(fs::exists(t.dir / "memory.sqlite.bak-2.0.0"));
  EXPECT_EQ(kv(t.store, "lib:x"), std::nullopt);
  EXPECT_EQ(kv(t.store, "privacy_settings"), "{}");
  EXPECT_EQ(kv(t.store, "app:upgraded_to"), "2.0.1");

  // app:upgraded_to is now 2.0.1, so the second call returns before its deletes and the new key
  // survives.
  ASSERT_TRUE(t.store.kv_set("indexed_folder:/c", "1"));
  report = run_upgrades(t.store);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ran);
  EXPECT_EQ(kv(t.store, "indexed_folder:/c"), "1");
}

TEST(Upgrade, SafetyCopyIsAConsistentEncryptedCopyMadeOnce) {
  TestStore t;
  // Rows written in this session are still in the write-ahead log.
  for (int i = 0; i < 50; ++i) {
    Event e;
    e.timestamp_start = DateTime(std::chrono::milliseconds(1000 + i));
    e.source_type = SourceType::file;
    e.file_path = "/docs/file" + std::to_string(i) + ".txt";
    ASSERT_TRUE(t.store.insert_event(e));
  }
  auto report = run_upgrades(t.store);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->safety_copy);
  EXPECT_FALSE(report->empty_memory);
  fs::path copy = t.dir / "memory.sqlite.bak-2.0.0";
  ASSERT_TRUE(fs::is_regular_file(copy));
  std::string bytes = testing::read_file(copy);

  // The copy opens with the same key and holds every event.
  testing::TempDir other;
  // Store::open takes a directory, so the copy is placed in another one under the database's own
  // name.
  fs::copy_file(copy, other / "memory.sqlite");
  {
    auto restored = Store::open(other.path(), testing::test_key());
    ASSERT_TRUE(restored) << to_string(restored.error());
    EXPECT_EQ(restored->conn().query_int("SELECT count(*) FROM events")->value_or(0), 50);
  }
  testing::TempDir plain;
  fs::copy_file(copy, plain / "memory.sqlite");
  EXPECT_FALSE(Store::open(plain.path(), ""));

  // Even when the upgrade has to run again, an existing copy is never overwritten.
  ASSERT_TRUE(t.store.conn().execute("DELETE FROM kv WHERE key = 'app:upgraded_to'"));
  ASSERT_TRUE(t.store.insert_event(Event{}));
  report = run_upgrades(t.store);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->ran);
  EXPECT_FALSE(report->safety_copy);
  EXPECT_EQ(testing::read_file(copy), bytes);
}

// A store embedded before the plain vector table: the steps copy every vector, a bounded
// number each, and a later start goes on from where the last step came to.
TEST(Upgrade, VectorsOfAnOlderStoreAreCopiedInStepsAcrossStarts) {
  TestStore t;
  // 4096 + 900 = 4996 vectors: one full step and a rest.
  const std::int64_t total = static_cast<std::int64_t>(kVectorUpgradeStep) + 900;
  std::vector<float> v(384);
  ASSERT_TRUE(t.store.conn().exec("BEGIN"));
  for (std::int64_t id = 1; id <= total; ++id) {
    // One component changes per row, so each vector differs from the one before it: id 1 sets v[1]
    // to 1, id 385 sets v[1] to 385.
    v[id % 384] = static_cast<float>(id);
    ASSERT_TRUE(t.store.conn().execute(
        "INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)", id,
        Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(float)}}));
  }
  ASSERT_TRUE(t.store.conn().exec("COMMIT"));
  auto copied = [](Store& s) {
    return s.conn().query_int("SELECT count(*) FROM event_vectors")->value_or(-1);
  };

  auto more = upgrade_event_vectors_step(t.store);
  ASSERT_TRUE(more) << to_string(more.error());
  EXPECT_TRUE(*more);
  EXPECT_EQ(copied(t.store), static_cast<std::int64_t>(kVectorUpgradeStep));

  // The second Store shares nothing with the first but the database, so the position to go on from
  // has to come from the key-value table.
  auto later = Store::open(t.dir.path(), testing::test_key());
  ASSERT_TRUE(later) << to_string(later.error());
  int steps = 0;
  // `steps` counts the calls that report more to do: the one that copies the remaining 900 still
  // returns true, and the next finds nothing left and returns false.
  for (;; ++steps) {
    more = upgrade_event_vectors_step(*later);
    ASSERT_TRUE(more) << to_string(more.error());
    if (!*more) break;
  }
  EXPECT_EQ(steps, 1) << "the second start copies only what the first left";
  EXPECT_EQ(copied(*later), total);
  EXPECT_EQ(later->kv_get("upgrade:event_vectors").value(), "done");
  more = upgrade_event_vectors_step(*later);
  ASSERT_TRUE(more);
  EXPECT_FALSE(*more);

  // A new store has nothing to copy: done at its first step.
  TestStore fresh;
  more = upgrade_event_vectors_step(fresh.store);
  ASSERT_TRUE(more);
  EXPECT_FALSE(*more);
}

TEST(Changelog, HoldsEveryReleaseNewestFirst) {
  std::vector<Entry> entries = changelog();
  // changelog returns an empty list on a malformed entry, so this count also shows that the
  // built-in text parses.
  ASSERT_EQ(entries.size(), 15u);
  EXPECT_EQ(entries.front().version, "2.4.2");
  EXPECT_EQ(entries.back().version, "1.0.1");
  // Each entry must be strictly older than the one before it, so a repeated version fails too.
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_TRUE(version_less(entries[i].version, entries[i - 1].version)) << entries[i].version;
  auto it = std::find_if(entries.begin(), entries.end(),
                         [](const Entry& e) { return e.version == "2.0.1"; });
  ASSERT_NE(it, entries.end());
  EXPECT_EQ(it->date, "2026-10-11");
  EXPECT_EQ(it->title, "Update fixes");
  EXPECT_EQ(it->fixed, (std::vector<std::string>{"Files missing after updating.",
                                                 "The first launch now works offline."}));
  EXPECT_TRUE(it->new_items.empty());
  EXPECT_TRUE(it->improved.empty());

  // `from` is excluded, so equal bounds give nothing.
  EXPECT_TRUE(changelog_between(entries, "2.4.2", "2.4.2").empty());
  EXPECT_EQ(changelog_between(entries, "", "2.4.2").size(), 15u);
}

}  // namespace
}  // namespace vellumark
