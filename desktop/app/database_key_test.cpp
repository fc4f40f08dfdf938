#include "desktop/app/database_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "core/testing/temp_dir.h"
#include "desktop/platform/fake/fake_clock.h"
#include "desktop/platform/fake/fake_keyring.h"
#include "desktop/state/data_dir.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

using testing::TempDir;

constexpr const char* kService = "app.vellumark.desktop";
const std::string kHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class DatabaseKeyTest : public ::testing::Test {
 protected:
  // 2026-03-07 14:05:09 UTC, shown one hour ahead locally.
  FakeClock clock{DateTime(std::chrono::sys_days(std::chrono::year(2026) / 3 / 7)) +
                      std::chrono::hours(14) + std::chrono::minutes(5) + std::chrono::seconds(9),
                  std::chrono::hours(1)};
  FakeKeyring keyring;
  TempDir tmp;
  fs::path dir = tmp.path() / "Vellumark";

  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Makes an encrypted memory under a key the keyring does not hold.
  void make_orphaned_memory() {
    ASSERT_TRUE(make_data_dir(dir));
    auto store = Store::open(dir, std::string(32, 'k'));
    ASSERT_TRUE(store) << to_string(store.error());
    ASSERT_TRUE(store->kv_set("marker", "old"));
  }
};

TEST_F(DatabaseKeyTest, FirstStartStoresANewLowerCaseKeyAndOpensAnEmptyMemory) {
  auto opened = open_store_or_recover(dir, keyring, clock);
  ASSERT_TRUE(opened) << to_string(opened.error());
  EXPECT_FALSE(opened->notice);
  auto item = keyring.item(kService, "database-key");
  ASSERT_TRUE(item);
  ASSERT_EQ(item->size(), 64u);
  for (char c : *item) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'f')) << *item;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "artifacts" / "thumbs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(DatabaseKeyTest, AStoredKeyIsReadInAnyCaseWithSurroundingWhiteSpace) {
  struct Case {
    std::string stored;
    bool usable;
  };
  std::string upper = kHex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  const Case cases[] = {
      {kHex, true},
      {upper, true},
      {"  " + kHex + "\n", true},
      {kHex.substr(0, 63), false},
      {kHex + "00", false},
      {kHex.substr(0, 62) + "zz", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto key = decode_key(c.stored);
    EXPECT_EQ(key.has_value(), c.usable) << "'" << c.stored << "'";
    if (key) {
      EXPECT_EQ(static_cast<unsigned char>((*key)[1]), 0x11);
    }
  }
}

TEST_F(DatabaseKeyTest, TheKeyOfAMemoryIsFoundAgainAtTheNextStart) {
  {
    auto first = open_store_or_recover(dir, keyring, clock);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->store.kv_set("marker", "kept"));
  }
  auto second = open_store_or_recover(dir, keyring, clock);
  ASSERT_TRUE(second) << to_string(second.error());
  EXPECT_FALSE(second->notice);
  EXPECT_EQ(second->store.kv_get("marker").value(), "kept");
  EXPECT_EQ(keyring.writes(), 1);
}

TEST_F(DatabaseKeyTest, AMissingOrUnusableKeySetsTheMemoryAsideWithItsCompanions) {
  struct Case {
    std::optional<std::string> item;
  };
  const Case cases[] = {{std::nullopt}, {kHex.substr(0, 63)}, {"not a key at all"}};
  for (const auto& c : cases) {
    TempDir t;
    dir = t.path() / "Vellumark";
    FakeKeyring ring;
    if (c.item) {
      ASSERT_TRUE(ring.write(kService, "database-key", *c.item));
    }
    make_orphaned_memory();
    testing::write_file(dir / "memory.sqlite-wal", "");  // a "-wal" and no "-shm"
    fs::remove(dir / "memory.sqlite-shm");

    auto opened = open_store_or_recover(dir, ring, clock);
    ASSERT_TRUE(opened) << to_string(opened.error());
    EXPECT_EQ(opened->notice, std::string(kStartupNotice));
    EXPECT_EQ(std::string(kStartupNotice).size(), 123u);
    EXPECT_EQ(opened->store.kv_get("marker").value(), std::nullopt) << "a fresh memory";
    auto names = files();
    EXPECT_NE(std::find(names.begin(), names.end(), "memory-unreadable-20260307150509.sqlite"),
              names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "memory-unreadable-20260307150509.sqlite-wal"),
              names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "memory-unreadable-20260307150509.sqlite-shm"),
              names.end());
    auto items = ring.items();
    ASSERT_TRUE(decode_key(items.at({kService, "database-key"})));
    if (c.item) {
      EXPECT_EQ(items.at({kService, "database-key-unusable-20260307150509"}), *c.item)
          << "the unusable value is kept before it is replaced";
    } else {
      EXPECT_EQ(items.size(), 1u);
    }
    // The next start opens the fresh memory without a notice.
    opened.value().store.kv_set("marker", "fresh").value();
    opened = std::unexpected(Error("closed"));
    auto again = open_store_or_recover(dir, ring, clock);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->notice);
    EXPECT_EQ(again->store.kv_get("marker").value(), "fresh");
  }
}

TEST_F(DatabaseKeyTest, AKeyringThatCannotAnswerNeverCountsAsNoKey) {
  make_orphaned_memory();
  ASSERT_TRUE(keyring.write(kService, "database-key", std::string(64, 'a')));
  keyring.fail_reads("the collection is locked");
  auto opened = open_store_or_recover(dir, keyring, clock);
  ASSERT_FALSE(opened);
  EXPECT_NE(to_string(opened.error()).find("the collection is locked"), std::string::npos);
  keyring.fail_reads(std::nullopt);
  EXPECT_EQ(keyring.item(kService, "database-key"), std::string(64, 'a')) << "item left alone";
  EXPECT_EQ(files(), std::vector<std::string>{"memory.sqlite"}) << "nothing set aside";
}

// The memory and its log are the user's alone, also when an earlier version made them
// readable by others.
TEST_F(DatabaseKeyTest, TheMemorysFilesAreReadableByTheUserAlone) {
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777u;
  };
  {
    auto opened = open_store_or_recover(dir, keyring, clock);
    ASSERT_TRUE(opened) << to_string(opened.error());
    ASSERT_TRUE(opened->store.kv_set("marker", "new"));
    for (const char* name : {"memory.sqlite", "memory.sqlite-wal", "memory.sqlite-shm"})
      EXPECT_EQ(mode(dir / name), 0600u) << name;
  }
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal", "memory.sqlite-shm"})
    if (fs::exists(dir / name)) ::chmod((dir / name).c_str(), 0644);
  auto again = open_store_or_recover(dir, keyring, clock);
  ASSERT_TRUE(again) << to_string(again.error());
  ASSERT_TRUE(again->store.kv_set("marker", "again"));
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal", "memory.sqlite-shm"})
    EXPECT_EQ(mode(dir / name), 0600u) << name << " after a start";
}

// A recovery whose new key cannot be kept puts the memory back where it was.
TEST_F(DatabaseKeyTest, RecoveryThatCannotKeepTheNewKeyPutsTheMemoryBack) {
  make_orphaned_memory();
  const std::string before = testing::read_file(dir / "memory.sqlite");
  keyring.fail_writes("the keyring is locked");
  auto opened = open_store_or_recover(dir, keyring, clock);
  ASSERT_FALSE(opened);
  EXPECT_EQ(files(), std::vector<std::string>{"memory.sqlite"}) << "nothing left set aside";
  EXPECT_EQ(testing::read_file(dir / "memory.sqlite"), before);
}

TEST_F(DatabaseKeyTest, AKeyThatCannotBeStoredStopsTheStart) {
  keyring.fail_writes("no Secret Service");
  auto opened = open_store_or_recover(dir, keyring, clock);
  ASSERT_FALSE(opened);
  EXPECT_EQ(to_string(opened.error()), "could not store the database key: no Secret Service");
  EXPECT_FALSE(fs::exists(dir / "memory.sqlite"));
}

TEST_F(DatabaseKeyTest, AStoreThatFailsWithAFoundKeyIsLeftUntouched) {
  make_orphaned_memory();
  ASSERT_TRUE(keyring.write(kService, "database-key", kHex));  // a key, but not this memory's
  auto opened = open_store_or_recover(dir, keyring, clock);
  ASSERT_FALSE(opened);
  EXPECT_NE(to_string(opened.error()).find("database key mismatch"), std::string::npos);
  auto names = files();
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("memory-unreadable"); }),
            0);
}

TEST_F(DatabaseKeyTest, RecoveryThatCannotSetAFileAsideOpensNothingAndPutsBackWhatMoved) {
  make_orphaned_memory();
  testing::write_file(dir / "memory.sqlite-wal", "wal");
  // A set-aside name already taken by the "-wal" of an earlier recovery in the same second.
  testing::write_file(dir / "memory-unreadable-20260307150509.sqlite-wal", "earlier");
  auto opened = open_store_or_recover(dir, keyring, clock);
  ASSERT_FALSE(opened);
  EXPECT_NE(to_string(opened.error()).find("could not set the unreadable memory aside"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "memory.sqlite")) << "the store was put back";
  EXPECT_EQ(testing::read_file(dir / "memory.sqlite-wal"), "wal");
  EXPECT_EQ(testing::read_file(dir / "memory-unreadable-20260307150509.sqlite-wal"), "earlier");
  EXPECT_FALSE(keyring.item(kService, "database-key")) << "no new key";
}

TEST(DataDirTest, TheMarkerErasesTheWholeFolderButNeverARelativeOne) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "Vellumark";
  testing::write_file(dir / "memory.sqlite", "x");
  testing::write_file(dir / "artifacts" / "thumbs" / "1.jpg", "x");
  EXPECT_FALSE(remove_marked_data_dir(dir)) << "no marker";
  EXPECT_TRUE(fs::exists(dir / "memory.sqlite"));
  testing::write_file(dir / kDeleteMarker, "");
  EXPECT_TRUE(remove_marked_data_dir(dir));
  EXPECT_TRUE(fs::is_empty(dir)) << "everything in it is gone";

  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.path());
  testing::write_file(tmp.path() / "Vellumark" / kDeleteMarker, "");
  EXPECT_FALSE(remove_marked_data_dir("Vellumark"));
  EXPECT_TRUE(fs::exists(tmp.path() / "Vellumark" / kDeleteMarker));
  fs::current_path(cwd);
}

}  // namespace
}  // namespace vellumark::app

namespace vellumark::app {
namespace {

// Two starts on one data folder, whatever bus each runs on: the second stops, names the first
// and touches nothing; once the first has ended, a start takes the folder and only then acts
// on its delete marker.
TEST(DataDirTest, OneRunningProgramHoldsTheDataFolder) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "share" / "Vellumark";
  auto first = claim_data_dir(dir);
  ASSERT_TRUE(first) << to_string(first.error());
  EXPECT_TRUE(fs::is_directory(dir / "artifacts" / "thumbs"));
  testing::write_file(dir / "memory.sqlite", "the first one's memory");
  testing::write_file(dir / kDeleteMarker, "1");

  auto second = claim_data_dir(dir);
  ASSERT_FALSE(second);
  EXPECT_EQ(to_string(second.error()), "the memory in " + dir.string() +
                                           " is in use by another Vellumark (process " +
                                           std::to_string(::getpid()) + "); quit that one first");
  EXPECT_EQ(testing::read_file(dir / "memory.sqlite"), "the first one's memory");
  EXPECT_TRUE(fs::exists(dir / kDeleteMarker));

  first = fail("ended");
  auto third = claim_data_dir(dir);
  ASSERT_TRUE(third) << to_string(third.error());
  EXPECT_FALSE(fs::exists(dir / "memory.sqlite")) << "the marked folder was emptied";
  EXPECT_FALSE(fs::exists(dir / kDeleteMarker));
  EXPECT_EQ(testing::read_file(dir / kInstanceLock), std::to_string(::getpid()) + "\n");
}

// A start while the running program is quitting (its session bus name already gone) waits
// for it to end instead of refusing; a program that is not quitting is not waited for.
TEST(DataDirTest, AStartWaitsForAProgramThatIsQuitting) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "Vellumark";
  auto first = claim_data_dir(dir);
  ASSERT_TRUE(first) << to_string(first.error());
  EXPECT_FALSE(claim_data_dir(dir, std::chrono::minutes(10))) << "running on";

  first->note_quitting();
  EXPECT_EQ(testing::read_file(dir / kInstanceLock), std::to_string(::getpid()) + " quitting\n");
  // One that says it is quitting but does not end is refused once the wait is over.
  EXPECT_FALSE(claim_data_dir(dir, std::chrono::milliseconds(100)));
  std::optional<Result<DataDirLock>> second;
  std::thread start([&] { second.emplace(claim_data_dir(dir, std::chrono::minutes(10))); });
  first = fail("ended");  // the quitting program ends
  start.join();
  ASSERT_TRUE(*second) << to_string(second->error());
  EXPECT_EQ(testing::read_file(dir / kInstanceLock), std::to_string(::getpid()) + "\n");
}

TEST(DataDirTest, TheRealFolderIsTheOneALinkNames) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "disk" / "memory");
  fs::create_directories(tmp.path() / "share");
  fs::create_directory_symlink(tmp.path() / "disk" / "memory", tmp.path() / "share" / "Vellumark");
  const fs::path real = fs::canonical(tmp.path() / "disk" / "memory");
  EXPECT_EQ(real_data_dir(tmp.path() / "share" / "Vellumark"), real);
  EXPECT_EQ(real_data_dir(tmp.path() / "share" / "Vellumark" / "sub"), real / "sub");
  EXPECT_EQ(real_data_dir(tmp.path() / "none" / "Vellumark"),
            fs::canonical(tmp.path()) / "none" / "Vellumark");
}

}  // namespace
}  // namespace vellumark::app
