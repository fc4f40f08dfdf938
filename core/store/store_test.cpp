#include "core/store/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/base/sanitizers.h"
#include "core/store/bit_index.h"
#include "core/store/deferred_full_text.h"
#include "core/testing/faulty_vfs.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::test_key;
using testing::TestStore;

std::int64_t user_version(Store& store) {
  return store.conn().query_int("PRAGMA user_version")->value_or(-1);
}

std::int64_t count(Store& store, const std::string& sql) {
  return store.conn().query_int(sql)->value_or(-1);
}

// How many schema objects (tables, indexes, triggers) of that name the store has.
std::int64_t schema_objects(Store& store, const std::string& name) {
  return count(store, "SELECT count(*) FROM sqlite_master WHERE name = '" + name + "'");
}

// The store in `dir` as the next start opens it, after `sql` ran on it as it was made (to
// take it back to an older version, or to leave something out).
Result<Store> reopened_after(const TempDir& dir, const std::string& sql) {
  {
    auto store = Store::open(dir.path(), test_key());
    if (!store) return fail(store.error());
    if (auto r = store->conn().exec(sql); !r) return fail(r.error());
  }
  return Store::open(dir.path(), test_key());
}

TEST(StoreOpen, NewFolderGetsTheCurrentSchemaAndArtifactFolders) {
  TestStore t;
  EXPECT_TRUE(fs::is_directory(t.dir / "artifacts/thumbs"));
  EXPECT_TRUE(fs::is_regular_file(t.dir / "memory.sqlite"));
  EXPECT_EQ(user_version(t.store), kSchemaVersion);
  for (const char* table :
       {"events", "events_fts", "vec_events", "threads", "thread_events", "kv", "file_info",
        "file_dates", "tidy_actions", "tidy_hidden", "vec_bits", "search_log", "search_found",
        "search_feedback", "idx_events_filter", "event_vectors", "file_paths", "file_paths_fts"}) {
    EXPECT_EQ(schema_objects(t.store, table), 1) << table;
  }
}

TEST(StoreOpen, FullTextIndexFollowsInsertsUpdatesAndDeletes) {
  TestStore t;
  Event e;
  e.timestamp_start = DateTime(std::chrono::milliseconds(1'000));
  e.source_type = SourceType::browser;
  e.window_title = "Quarterly invoice";
  e.url = "https://www.Example.com/a";
  auto id = t.store.insert_event(e);
  ASSERT_TRUE(id) << to_string(id.error());
  auto match = [&](const char* term) {
    return count(t.store, std::string("SELECT count(*) FROM events_fts WHERE events_fts MATCH '") +
                              term + "'");
  };
  EXPECT_EQ(match("invoices"), 1);  // porter stemming
  ASSERT_TRUE(t.store.conn().execute("UPDATE events SET title = 'Receipt' WHERE id = ?", *id));
  EXPECT_EQ(match("invoice"), 0);
  EXPECT_EQ(match("receipt"), 1);
  ASSERT_TRUE(t.store.conn().execute("DELETE FROM events WHERE id = ?", *id));
  EXPECT_EQ(match("receipt"), 0);
}

TEST(StoreOpen, WrongKeyFailsAndLeavesTheFileUnchanged) {
  TempDir dir;
  {
    auto store = Store::open(dir.path(), test_key());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->kv_set("k", "v"));
  }
  std::string before = read_file(dir / "memory.sqlite");
  std::string wrong(32, 'w');
  ::testing::internal::CaptureStderr();
  auto store = Store::open(dir.path(), wrong);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message, "database key mismatch or corrupt file");
  // The mismatch is the caller's to report: the database library prints nothing of its own.
  EXPECT_EQ(printed.find("hmac"), std::string::npos) << printed;
  ASSERT_NE(store.error().cause, nullptr);
  EXPECT_EQ(read_file(dir / "memory.sqlite"), before);

  // Nor does an unencrypted open read it.
  auto plain = Store::open(dir.path(), "");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "database key mismatch or corrupt file");
}

// The bytes of the database and its write-ahead log, by file name.
std::map<std::string, std::string> store_files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal"})
    if (fs::exists(dir / name)) files[name] = read_file(dir / name);
  return files;
}

// A crash leaves the last writes in the write-ahead log. A connection that opens the file
// with a wrong key cannot read them, and closing it must not copy them into the database.
TEST(StoreOpen, WrongKeyAfterACrashLeavesEveryFileAsItWas) {
  TempDir live;
  TempDir crashed;
  auto store = Store::open(live.path(), test_key());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->conn().exec("PRAGMA wal_autocheckpoint = 0;"));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(store->kv_set("k" + std::to_string(i), "written"));
  // What a crash leaves on disk: the files as they are while the store is open.
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal", "memory.sqlite-shm"})
    fs::copy_file(live / name, crashed / name);
  const auto before = store_files(crashed.path());
  ASSERT_EQ(before.size(), 2u);
  ASSERT_GT(before.at("memory.sqlite-wal").size(), 0u);

  auto wrong = Store::open(crashed.path(), std::string(32, 'w'));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, kKeyMismatchMessage);
  EXPECT_EQ(store_files(crashed.path()), before);

  auto right = Store::open(crashed.path(), test_key());
  ASSERT_TRUE(right) << to_string(right.error());
  EXPECT_EQ(*right->kv_get("k49"), "written");
}

// Makes a file or folder read-only for the rest of its life, also for root (whom file modes
// do not stop) through the immutable attribute; the attribute is cleared at the end, so the
// temporary folder can go.
class ReadOnly {
 public:
  explicit ReadOnly(const fs::path& path) : path_(path) {
    if (::geteuid() != 0) {
      mode_ = fs::status(path).permissions();
      fs::permissions(path,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      done_ = true;
      return;
    }
    done_ = set_immutable(true);
  }
  ~ReadOnly() {
    if (!done_) return;
    if (mode_)
      fs::permissions(path_, *mode_);
    else
      set_immutable(false);
  }
  bool done() const { return done_; }

 private:
  bool set_immutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  fs::path path_;
  std::optional<fs::perms> mode_;
  bool done_ = false;
};

// A memory that cannot be written says so, and never that the key is wrong: the application
// would otherwise set a healthy memory aside. A read-only file is found at open, not at the
// first write.
TEST(StoreOpen, AReadOnlyDatabaseOrFolderIsNotAKeyProblem) {
  for (bool folder : {false, true}) {
    TempDir dir;
    {
      auto store = Store::open(dir.path(), test_key());
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->kv_set("k", "v"));
    }
    const auto before = store_files(dir.path());
    ReadOnly read_only(folder ? dir.path() : dir / "memory.sqlite");
    if (!read_only.done()) GTEST_SKIP() << "cannot make a file read-only here";
    auto store = Store::open(dir.path(), test_key());
    ASSERT_FALSE(store) << (folder ? "folder" : "file");
    EXPECT_EQ(store.error().message, kReadOnlyStoreMessage) << to_string(store.error());
    EXPECT_EQ(store_files(dir.path()), before);
  }
}

// Whether `needle` lies anywhere in this process's writable memory (heap, anonymous maps,
// data), other than in the needle itself.
bool in_writable_memory(const std::string& needle) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
      continue;
    const auto dash = range.find('-');
    const auto begin =
        reinterpret_cast<const char*>(std::stoull(range.substr(0, dash), nullptr, 16));
    const auto end =
        reinterpret_cast<const char*>(std::stoull(range.substr(dash + 1), nullptr, 16));
    for (const char* at = begin; at < end;) {
      const void* hit = ::memmem(at, static_cast<size_t>(end - at), needle.data(), needle.size());
      if (hit == nullptr) break;
      const char* found = static_cast<const char*>(hit);
      if (found != needle.data()) return true;
      at = found + 1;
    }
  }
  return false;
}

// The key statement is never left behind in memory once the store is closed: no copy of the
// key's text form survives in freed memory.
// Memories written by earlier builds were keyed with the statement PRAGMA key = "x'<hex>'";
// handing the key over directly must read them with the same key.
TEST(StoreOpen, OpensAFileKeyedByTheKeyStatement) {
  TempDir dir;
  const std::string key = test_key();
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : key) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "memory.sqlite").c_str(), &raw), SQLITE_OK);
  const std::string keyed = "PRAGMA key = \"x'" + hex +
                            "'\"; CREATE TABLE earlier(x); "
                            "INSERT INTO earlier VALUES ('written before');";
  EXPECT_EQ(sqlite3_exec(raw, keyed.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);

  auto store = Store::open(dir.path(), key);
  ASSERT_TRUE(store) << to_string(store.error());
  auto stmt = store->conn().prepare("SELECT x FROM earlier");
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  EXPECT_EQ(stmt->text(0), "written before");
}

TEST(StoreOpen, TheKeyTextIsNotLeftInMemory) {
  // A sanitizer's memory is not the program's: its shadow maps span terabytes and
  // AddressSanitizer stops any read of a block once freed, which is what this scan looks at.
  if (kAddressSpaceIsShadowed) GTEST_SKIP() << "the scan needs a build without sanitizers";
  TempDir dir;
  std::string key(32, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(0xA0 + i * 3);
  { ASSERT_TRUE(Store::open(dir.path(), key)); }
  { ASSERT_TRUE(Store::open(dir.path(), key)); }
  std::string hex;
  hex.reserve(64);
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : key) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  EXPECT_FALSE(in_writable_memory(hex));
}

TEST(StoreOpen, EncryptedFileHoldsNoPlainText) {
  TempDir dir;
  {
    auto store = Store::open(dir.path(), test_key());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->kv_set("secret_marker", "plain-text-that-must-not-appear"));
    ASSERT_TRUE(store->conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  std::string bytes = read_file(dir / "memory.sqlite");
  EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(bytes.find("plain-text-that-must-not-appear"), std::string::npos);
  EXPECT_EQ(bytes.find("CREATE TABLE"), std::string::npos);
}

TEST(StoreOpen, NotADatabaseIsRefusedWithTheKeyMessage) {
  TempDir dir;
  testing::write_file(dir / "memory.sqlite", std::string(8192, 'x'));
  auto store = Store::open(dir.path(), test_key());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message, "database key mismatch or corrupt file");
}

TEST(StoreOpen, ErrorsNeverEchoTheKey) {
  TempDir dir;
  { ASSERT_TRUE(Store::open(dir.path(), test_key())); }
  std::string wrong(32, '\x5a');
  auto store = Store::open(dir.path(), wrong);
  ASSERT_FALSE(store);
  std::string text = to_string(store.error());
  EXPECT_EQ(text.find("5a5a5a5a"), std::string::npos) << text;
  EXPECT_EQ(text.find("PRAGMA"), std::string::npos) << text;
}

// What version 5 added, taken away again.
constexpr std::string_view kDropVersion5 =
    "DROP TRIGGER file_info_path_ai; DROP TRIGGER file_info_path_ad; "
    "DROP TRIGGER file_info_path_au; DROP TABLE file_paths_fts; DROP TABLE file_paths; "
    "DROP TABLE event_vectors; DROP INDEX idx_events_filter; PRAGMA user_version = 4;";

// Makes the store look like one written before the sign-bit table existed.
void downgrade_to_version_2(Store& store) {
  ASSERT_TRUE(store.conn().exec(kDropVersion5));
  ASSERT_TRUE(
      store.conn().exec("DROP TABLE vec_bits; DROP TABLE search_log; "
                        "DROP TABLE search_found; DROP TABLE search_feedback; "
                        "PRAGMA user_version = 2;"));
}

void insert_vector(Store& store, std::int64_t id, const std::vector<float>& v) {
  auto stmt = store.conn().prepare("INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(
      stmt->bind_all(id, Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4}}));
  ASSERT_TRUE(stmt->run());
}

TEST(StoreOpen, UpgradeFromVersion2BackFillsTheSignBits) {
  TempDir dir;
  {
    auto store = Store::open(dir.path(), test_key());
    ASSERT_TRUE(store);
    downgrade_to_version_2(*store);
    for (int id = 1; id <= 1000; ++id) {
      std::vector<float> v(384, -0.25f);
      v[id % 384] = 1.0f;
      insert_vector(*store, id, v);
    }
    std::vector<float> probe(384, 0.0f);
    probe[0] = 0.5f;
    probe[9] = -1.0f;
    probe[8] = 2.0f;
    insert_vector(*store, 5000, probe);
  }
  auto store = Store::open(dir.path(), test_key());
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion);
  EXPECT_EQ(count(*store, "SELECT count(*) FROM vec_bits"), 1001);

  auto bits = store->conn().prepare("SELECT embedding FROM vec_bits WHERE rowid = ?");
  ASSERT_TRUE(bits);
  ASSERT_TRUE(bits->bind(1, std::int64_t{5000}));
  ASSERT_TRUE(*bits->step());
  std::vector<std::uint8_t> blob = bits->blob(0);
  ASSERT_EQ(blob.size(), 48u);
  EXPECT_EQ(blob[0], 0x01);  // component 0 positive, the rest of byte 0 not
  EXPECT_EQ(blob[1], 0x01);  // component 8 positive, component 9 negative
  for (size_t i = 2; i < 48; ++i) EXPECT_EQ(blob[i], 0) << i;

  // A second open changes nothing.
  store = Store::open(dir.path(), test_key());
  ASSERT_TRUE(store);
  EXPECT_EQ(count(*store, "SELECT count(*) FROM vec_bits"), 1001);
}

// The disk fails at every write or sync in turn while a store of version 2 is brought up to
// date: the open fails in the failure's words, and the next open on a sound disk finishes
// the upgrade with every event, vector and file record kept.
TEST(StoreOpen, AnUpgradeThatMeetsAFailingDiskIsFinishedByTheNextOpen) {
  using namespace vellumark::testing;
  for_each_fault_place(
      {kDiskFull, kWriteCutShort, kSyncFails}, [&](FaultyVfs& vfs, const auto& arm) {
        TempDir dir;
        {
          auto store = Store::open(dir.path(), test_key());
          ASSERT_TRUE(store);
          downgrade_to_version_2(*store);
          for (int id = 1; id <= 50; ++id) insert_vector(*store, id, std::vector<float>(384, 0.5f));
          ASSERT_TRUE(store->conn().exec(
              "INSERT INTO events(ts_start, source, event, platform, title) VALUES "
              "(1, 'browser', 'visited', 'macos', 'kept');"
              "INSERT INTO file_info(path, event_id, name, ext, scanned_ms) VALUES "
              "('/home/me/Taxes/a.pdf', 1, 'a.pdf', 'pdf', 0);"));
        }
        arm();
        if (auto store = Store::open(dir.path(), test_key()); !store)
          EXPECT_NE(to_string(store.error()).find("disk"), std::string::npos)
              << to_string(store.error());
        vfs.heal();
        auto store = Store::open(dir.path(), test_key());
        ASSERT_TRUE(store) << to_string(store.error());
        EXPECT_EQ(user_version(*store), kSchemaVersion);
        EXPECT_EQ(integrity_check(store->conn().handle()), "ok");
        EXPECT_EQ(count(*store, "SELECT count(*) FROM vec_bits"), 50);
        EXPECT_EQ(count(*store, "SELECT count(*) FROM events WHERE title = 'kept'"), 1);
        EXPECT_EQ(count(*store, "SELECT count(*) FROM file_paths"), 1);
      });
}

// A store from before the search indexes keeps its rows; the paths it already knew are
// found through the new path index at once.
TEST(StoreOpen, UpgradeFromVersion4AddsTheSearchIndexesAndKeepsEverything) {
  TempDir dir;
  auto store = reopened_after(
      dir, std::string(kDropVersion5) +
               "INSERT INTO events(ts_start, source, event, platform, title) VALUES (1, "
               "'browser', 'visited', 'macos', 'kept');"
               "INSERT INTO file_info(path, event_id, name, ext, scanned_ms) VALUES "
               "('/Users/me/Taxes/a.pdf', 1, 'a.pdf', 'pdf', 0), ('/Users/me/Music/b.mp3', 1, "
               "'b', 'mp3', 0);");
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion);
  EXPECT_EQ(count(*store, "SELECT count(*) FROM events WHERE title = 'kept'"), 1);
  EXPECT_EQ(count(*store, "SELECT count(*) FROM file_paths"), 2);
  EXPECT_EQ(count(*store,
                  "SELECT count(*) FROM file_paths_fts WHERE file_paths_fts MATCH "
                  "'\"taxes\"'"),
            1);
}

// A store of version 5 still has the plain index of events by file path. The upgrade takes it
// away, and every lookup of a path's events goes through the index of paths with source and
// end instead of reading every event; the events themselves, and what a search finds, stay.
TEST(StoreOpen, UpgradeFromVersion5KeepsEveryLookupOfAPathOnAnIndex) {
  TempDir dir;
  auto store = reopened_after(
      dir,
      "CREATE INDEX idx_events_file ON events(file_path); PRAGMA user_version = 5;"
      "INSERT INTO events(ts_start, source, event, platform, file_path, file_name) VALUES "
      "(1, 'file', 'modified', 'linux', '/home/me/budget.ods', 'budget.ods'),"
      "(2, 'download', 'downloaded', 'linux', '/home/me/budget.ods', 'budget.ods'),"
      "(3, 'file', 'created', 'linux', '/home/me/notes.md', 'notes.md');");
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion);
  EXPECT_EQ(schema_objects(*store, "idx_events_file"), 0);
  EXPECT_EQ(count(*store,
                  "SELECT count(*) FROM events WHERE file_path = '/home/me/budget.ods' AND "
                  "source = 'download'"),
            1);
  EXPECT_EQ(
      count(*store, "SELECT count(*) FROM events_fts WHERE events_fts MATCH 'budget OR notes'"), 3);

  // The lookups of a path's events that recording, the library pass and tidying make, with
  // the index each must go through.
  const std::pair<const char*, const char*> lookups[] = {
      {"SELECT id FROM events WHERE source = 'file' AND event IN ('modified','created') AND "
       "file_path = ?1 AND coalesce(ts_end, ts_start) >= ?2 ORDER BY ts_start DESC LIMIT 1",
       "idx_events_file_end (file_path=? AND source=? AND <expr>>?)"},
      {"SELECT id FROM events WHERE file_path = ?1 ORDER BY id DESC LIMIT 1",
       "idx_events_file_end (file_path=?)"},
      {"SELECT min(ts_start) FROM events WHERE file_path = ?1 AND +source = 'download'",
       "idx_events_file_end (file_path=?)"},

      {"SELECT 1 FROM events WHERE file_path = ?1 AND CASE WHEN json_valid(metadata) THEN "
       "json_extract(metadata, '$.text_extraction') = 'stopped' END LIMIT 1",
       "idx_events_extraction_stopped (file_path=?)"},
  };
  for (const auto& [sql, index] : lookups) {
    auto plan = store->conn().prepare(std::string("EXPLAIN QUERY PLAN ") + sql);
    ASSERT_TRUE(plan) << sql;
    std::string steps;
    while (*plan->step()) steps += plan->text(3) + "\n";
    EXPECT_NE(steps.find(index), std::string::npos) << sql << "\n" << steps;
  }
}

// A store of version 7 makes its word entries in the row triggers at once and knows paths by
// source only. The upgrade keeps every entry, replaces the triggers by ones that also let a
// batch defer its entries, and replaces the path index by the one with the rows' ends.
TEST(StoreOpen, UpgradeFromVersion7KeepsTheWordIndexAndLetsBatchesDefer) {
  TempDir dir;
  auto store = reopened_after(dir, R"sql(
      DROP TRIGGER events_ai; DROP TRIGGER events_ad; DROP TRIGGER events_au;
      DROP TABLE fts_deferred; DROP TABLE fts_deferred_old;
      DROP INDEX idx_events_file_end; DROP INDEX idx_events_browser_end;
      CREATE INDEX idx_events_file_source ON events(file_path, source) WHERE file_path IS NOT NULL;
      CREATE TRIGGER events_ai AFTER INSERT ON events BEGIN
        INSERT INTO events_fts(rowid, title, url, file_name, app_name, text)
        VALUES (new.id, new.title, new.url, new.file_name, new.app_name, new.text);
      END;
      CREATE TRIGGER events_ad AFTER DELETE ON events BEGIN
        INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text)
        VALUES ('delete', old.id, old.title, old.url, old.file_name, old.app_name, old.text);
      END;
      CREATE TRIGGER events_au AFTER UPDATE OF title, url, file_name, app_name, text ON events BEGIN
        INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text)
        VALUES ('delete', old.id, old.title, old.url, old.file_name, old.app_name, old.text);
        INSERT INTO events_fts(rowid, title, url, file_name, app_name, text)
        VALUES (new.id, new.title, new.url, new.file_name, new.app_name, new.text);
      END;
      PRAGMA user_version = 7;
      INSERT INTO events(ts_start, source, event, platform, title, file_path) VALUES
        (1, 'browser', 'visited', 'linux', 'Walrus facts', NULL),
        (2, 'file', 'modified', 'linux', 'Narwhal notes', '/home/me/narwhal.md'),
        (3, 'browser', 'visited', 'linux', 'Otter pictures', NULL);
    )sql");
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion);
  EXPECT_EQ(schema_objects(*store, "idx_events_file_source"), 0);
  EXPECT_EQ(schema_objects(*store, "idx_events_file_end"), 1);
  EXPECT_EQ(schema_objects(*store, "idx_events_browser_end"), 1);
  auto matches = [&](const char* term) {
    return count(*store, std::string("SELECT count(*) FROM events_fts WHERE events_fts MATCH '") +
                             term + "'");
  };
  EXPECT_EQ(matches("walrus OR narwhal OR otter"), 3);

  // Written at once (as an older build writes), then in a deferred batch that renames a row
  // the older build wrote and deletes another.
  ASSERT_TRUE(
      store->conn().exec("INSERT INTO events(ts_start, source, event, platform, title) VALUES "
                         "(4, 'browser', 'visited', 'linux', 'Heron watch')"));
  {
    auto tx = Transaction::begin(store->conn());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(defer_full_text(store->conn()));
    ASSERT_TRUE(store->conn().exec(
        "UPDATE events SET title = 'Beluga facts' WHERE id = 1; DELETE FROM events WHERE id = 3;"
        "INSERT INTO events(ts_start, source, event, platform, title) VALUES "
        "(5, 'browser', 'visited', 'linux', 'Puffin cliffs')"));
    EXPECT_EQ(matches("walrus"), 1) << "entries wait for the batch's end";
    ASSERT_TRUE(write_deferred_full_text(store->conn()));
    ASSERT_TRUE(tx->commit());
  }
  for (const auto& [term, n] : std::initializer_list<std::pair<const char*, int>>{
           {"walrus", 0}, {"otter", 0}, {"beluga", 1}, {"narwhal", 1}, {"heron", 1}, {"puffin", 1}})
    EXPECT_EQ(matches(term), n) << term;
  EXPECT_TRUE(
      store->conn().exec("INSERT INTO events_fts(events_fts, rank) VALUES ('integrity-check', 1)"));
}

// The rows of `sql` as "a=1,b=2" (two columns).
std::string pairs(Store& store, const std::string& sql) {
  auto stmt = store.conn().prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  std::string out;
  while (stmt && *stmt->step())
    out += (out.empty() ? "" : ",") + stmt->text(0) + "=" + std::to_string(stmt->int64(1));
  return out;
}

// The kept counts of events per source, application and domain against a count of the
// events.
void expect_counts_match(Store& store, const std::string& step) {
  EXPECT_EQ(pairs(store, "SELECT source, events FROM source_event_counts ORDER BY source"),
            pairs(store, "SELECT source, count(*) FROM events GROUP BY source ORDER BY source"))
      << step;
  EXPECT_EQ(pairs(store, "SELECT app_key, events FROM app_event_counts ORDER BY app_key"),
            pairs(store,
                  "SELECT app_key, count(*) FROM events WHERE app_key IS NOT NULL GROUP BY app_key "
                  "ORDER BY app_key"))
      << step;
  EXPECT_EQ(pairs(store, "SELECT domain, events FROM domain_event_counts ORDER BY domain"),
            pairs(store,
                  "SELECT domain, count(*) FROM events WHERE domain IS NOT NULL GROUP BY domain "
                  "ORDER BY domain"))
      << step;
}

TEST(StoreOpen, TheCountsOfSourcesApplicationsAndDomainsFollowTheEvents) {
  TestStore t;
  Store& store = t.store;
  const std::pair<const char*, const char*> steps[] = {
      {"inserted",
       "INSERT INTO events(ts_start, source, event, platform, app_key, domain) VALUES "
       "(1, 'browser', 'visited', 'linux', 'firefox', 'a.test'),"
       "(2, 'browser', 'visited', 'linux', 'firefox', 'a.test'),"
       "(3, 'browser', 'visited', 'linux', 'firefox', 'b.test'),"
       "(4, 'application', 'switched', 'linux', 'gimp', NULL),"
       "(5, 'file', 'modified', 'linux', NULL, NULL)"},
      {"moved to another key, domain and source",
       "UPDATE events SET app_key = 'gimp', domain = NULL, source = 'application' "
       "WHERE ts_start = 1"},
      {"given a key and a domain",
       "UPDATE events SET app_key = 'code', domain = 'c.test' "
       "WHERE ts_start = 5"},
      {"an unrelated change", "UPDATE events SET title = 'x', app_key = app_key"},
      {"the last of a key and a domain deleted", "DELETE FROM events WHERE ts_start = 3"},
      {"deleted to the last", "DELETE FROM events WHERE app_key = 'gimp'"},
  };
  for (const auto& [step, sql] : steps) {
    ASSERT_TRUE(store.conn().exec(sql)) << step;
    expect_counts_match(store, step);
  }
  EXPECT_EQ(pairs(store, "SELECT app_key, events FROM app_event_counts ORDER BY app_key"),
            "code=1,firefox=1");
  EXPECT_EQ(count(store, "SELECT count(*) FROM app_event_counts WHERE events <= 0"), 0);
}

// A store of version 8 counted nothing and indexed applications by key alone: the upgrade
// counts what it holds and puts the names into the index.
TEST(StoreOpen, UpgradeFromVersion8CountsTheEventsItHolds) {
  TempDir dir;
  auto store = reopened_after(dir, R"sql(
      DROP TRIGGER event_counts_ai; DROP TRIGGER event_counts_ad; DROP TRIGGER event_counts_au;
      DROP TABLE source_event_counts; DROP TABLE app_event_counts; DROP TABLE domain_event_counts;
      DROP INDEX idx_events_app; CREATE INDEX idx_events_app ON events(app_key);
      PRAGMA user_version = 8;
      INSERT INTO events(ts_start, source, event, platform, app_key, app_name, domain) VALUES
        (1, 'browser', 'visited', 'linux', 'firefox', 'Firefox', 'a.test'),
        (2, 'browser', 'visited', 'linux', 'firefox', NULL, 'b.test'),
        (3, 'application', 'switched', 'linux', 'gimp', 'GIMP', NULL);
    )sql");
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion);
  expect_counts_match(*store, "upgraded");
  EXPECT_EQ(pairs(*store, "SELECT app_key, events FROM app_event_counts ORDER BY app_key"),
            "firefox=2,gimp=1");
  EXPECT_EQ(count(*store, "SELECT count(*) FROM pragma_index_info('idx_events_app')"), 2);
  ASSERT_TRUE(store->conn().exec("DELETE FROM events WHERE app_key = 'gimp'"));
  expect_counts_match(*store, "deleted after the upgrade");
}

// The path index follows every way file records change, the conflict-resolving ones (whose
// deletions fire no trigger) and VACUUM (which may renumber the records) included.
TEST(StoreOpen, FilePathsFollowTheFileRecords) {
  TestStore t;
  Connection& conn = t.store.conn();
  auto paths_of = [&](std::string_view table) {
    std::vector<std::string> out;
    auto stmt = conn.prepare("SELECT path FROM " + std::string(table) + " ORDER BY path");
    while (*stmt->step()) out.push_back(stmt->text(0));
    return out;
  };
  auto matched = [&](std::string_view word) {
    std::vector<std::string> out;
    auto stmt = conn.prepare(
        "SELECT p.path FROM file_paths_fts f JOIN file_paths p ON p.id = f.rowid WHERE "
        "file_paths_fts MATCH ?1 ORDER BY p.path");
    EXPECT_TRUE(stmt->bind(1, "\"" + std::string(word) + "\""));
    while (*stmt->step()) out.push_back(stmt->text(0));
    return out;
  };
  const char* insert =
      "INSERT INTO file_info(path, event_id, name, ext, scanned_ms) VALUES (?1, 1, 'n', 'e', 0)";
  struct Step {
    const char* sql;
    const char* path;
  } steps[] = {
      {insert, "/a/Invoices/one.pdf"},
      {insert, "/a/Invoices/two.pdf"},
      {insert, "/b/notes.txt"},
      {"INSERT OR REPLACE INTO file_info(path, event_id, name, ext, scanned_ms) VALUES (?1, 2, "
       "'n', 'e', 0)",
       "/a/Invoices/one.pdf"},
      {"INSERT OR IGNORE INTO file_info(path, event_id, name, ext, scanned_ms) VALUES (?1, 2, "
       "'n', 'e', 0)",
       "/b/notes.txt"},
      {"INSERT INTO file_info(path, event_id, name, ext, scanned_ms) VALUES (?1, 3, 'n', 'e', 0) "
       "ON CONFLICT(path) DO UPDATE SET event_id = 3",
       "/a/Invoices/two.pdf"},
      {"UPDATE file_info SET path = '/c/Receipts/two.pdf' WHERE path = ?1", "/a/Invoices/two.pdf"},
      {"UPDATE OR REPLACE file_info SET path = '/b/notes.txt' WHERE path = ?1",
       "/c/Receipts/two.pdf"},
      {insert, "/d/Invoices 2026/three.pdf"},
      {"DELETE FROM file_info WHERE path = ?1", "/a/Invoices/one.pdf"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(conn.execute(step.sql, step.path)) << step.sql;
    EXPECT_EQ(paths_of("file_paths"), paths_of("file_info")) << step.sql;
  }
  EXPECT_EQ(matched("invoices"), std::vector<std::string>{"/d/Invoices 2026/three.pdf"});
  ASSERT_TRUE(conn.exec("VACUUM"));
  EXPECT_EQ(matched("invoices"), std::vector<std::string>{"/d/Invoices 2026/three.pdf"});
  EXPECT_EQ(matched("notes"), std::vector<std::string>{"/b/notes.txt"});
  ASSERT_TRUE(conn.exec("DELETE FROM file_info"));
  EXPECT_TRUE(paths_of("file_paths").empty());
  EXPECT_TRUE(matched("notes").empty());
}

TEST(SignBits, FollowTheLeastSignificantBitFirstLayout) {
  std::vector<float> v(383, 1.0f);
  std::string bits = sign_bits_blob(v.data(), v.size());
  ASSERT_EQ(bits.size(), 48u);
  EXPECT_EQ(static_cast<unsigned char>(bits[47]), 0x7F);  // bit 383 missing: stays clear
  std::vector<float> odd(500, 0.0f);
  odd[3] = std::nanf("");
  odd[450] = 1.0f;  // beyond 384: ignored
  odd[64] = 1e-30f;
  bits = sign_bits_blob(odd.data(), odd.size());
  EXPECT_EQ(static_cast<unsigned char>(bits[0]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bits[8]), 0x01);
}

TEST(StoreOpen, NewerVersionOpensUntouched) {
  TempDir dir;
  auto store = reopened_after(
      dir, "DROP TABLE search_feedback; DROP INDEX idx_events_file_text; PRAGMA user_version = " +
               std::to_string(kSchemaVersion + 1));
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion + 1);
  EXPECT_EQ(schema_objects(*store, "search_feedback"), 0);
  EXPECT_EQ(schema_objects(*store, "idx_events_file_text"), 0)
      << "a store of a later version gets no index of ours either";
}

TEST(StoreOpen, CurrentVersionGetsTheSpeedIndexesBackWithoutAVersionChange) {
  TempDir dir;
  auto store = reopened_after(dir, "DROP INDEX idx_events_file_text");
  ASSERT_TRUE(store) << to_string(store.error());
  EXPECT_EQ(user_version(*store), kSchemaVersion);
  EXPECT_EQ(schema_objects(*store, "idx_events_file_text"), 1);
}

TEST(StoreOpen, UnwritableDataFolderIsAFileSystemFailure) {
  TempDir dir;
  testing::write_file(dir / "blocker", "a file where a folder must go");
  auto store = Store::open(dir / "blocker", test_key());
  ASSERT_FALSE(store);
}

TEST(StoreOpen, ArtifactFoldersAreTheUsersAlone) {
  TempDir dir;
  // A folder left readable by everyone (as an earlier version made it) is narrowed too.
  fs::create_directories(dir / "old" / "artifacts" / "thumbs");
  fs::permissions(dir / "old" / "artifacts", fs::perms(0755));
  const mode_t old_umask = ::umask(0);
  auto fresh = Store::open(dir / "new", test_key());
  auto old = Store::open(dir / "old", test_key());
  ::umask(old_umask);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(old);
  for (const fs::path& folder : {dir / "new" / "artifacts", dir / "new" / "artifacts" / "thumbs",
                                 dir / "old" / "artifacts", dir / "old" / "artifacts" / "thumbs"})
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
}

TEST(KeyValue, ReadWriteAndCount) {
  TestStore t;
  Store& s = t.store;
  EXPECT_EQ(*s.kv_get("never"), std::nullopt);
  ASSERT_TRUE(s.kv_set("a", "1"));
  ASSERT_TRUE(s.kv_set("a", "2"));
  EXPECT_EQ(*s.kv_get("a"), "2");
  EXPECT_EQ(count(s, "SELECT count(*) FROM kv WHERE key = 'a'"), 1);
  ASSERT_TRUE(s.kv_set("ab", "kept"));
  ASSERT_TRUE(s.kv_delete("a"));
  EXPECT_EQ(*s.kv_get("a"), std::nullopt);
  EXPECT_EQ(*s.kv_get("ab"), "kept");
  ASSERT_TRUE(s.kv_delete("a"));  // already gone: no failure

  struct Case {
    const char* before;  // null: key absent
    const char* after;
  } cases[] = {{nullptr, "1"}, {"41", "42"}, {"not a number", "1"}, {"", "1"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(s.conn().execute("DELETE FROM kv WHERE key = 'n'"));
    if (c.before) {
      ASSERT_TRUE(s.kv_set("n", c.before));
    }
    ASSERT_TRUE(s.kv_incr("n"));
    EXPECT_EQ(*s.kv_get("n"), c.after) << (c.before ? c.before : "(absent)");
  }
}

TEST(DayCounters, SumOverAnInclusiveRangeOfUtcDays) {
  TestStore t;
  auto day = [](const char* text) { return *parse_rfc3339(text); };
  EXPECT_EQ(day_key(day("2026-03-07T23:30:00Z")), "2026-03-07");
  ASSERT_TRUE(t.store.kv_set("lib:found:2026-03-02", "2"));
  ASSERT_TRUE(t.store.kv_set("lib:found:2026-03-04", "5"));
  ASSERT_TRUE(t.store.kv_set("lib:found:2026-03-08", "1"));
  ASSERT_TRUE(t.store.kv_set("lib:found:2026-03-09", "100"));  // outside the range
  ASSERT_TRUE(count_found_today(t.store, day("2026-03-08T00:10:00Z")));
  struct Case {
    const char* first;
    const char* last;
    std::int64_t sum;
  } cases[] = {
      {"2026-03-02T00:00:00Z", "2026-03-08T23:59:59Z", 9},
      {"2026-02-01T00:00:00Z", "2026-02-07T00:00:00Z", 0},
      {"2026-03-08T00:00:00Z", "2026-03-02T00:00:00Z", 0},
  };
  for (const auto& c : cases) {
    auto sum = sum_day_counters(t.store, "lib:found:", day(c.first), day(c.last));
    ASSERT_TRUE(sum);
    EXPECT_EQ(*sum, c.sum) << c.first << " .. " << c.last;
  }
}

}  // namespace
}  // namespace vellumark
