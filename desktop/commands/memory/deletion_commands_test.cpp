/*
 * Runs the deletion commands by name with JSON arguments, as a page would, and then looks into the
 * store to see what is left. The helpers insert events, threads and domains, and each takes the
 * engine for itself, so a test must not hold it while calling them. The first tests check which
 * events match and what is answered; the later ones cover the compaction, a refusing database, a
 * failing disk and a full one. Tests that look at freed space wait for the compaction first, as it
 * runs after the answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "core/store/space_reserve.h"
#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/faulty_vfs.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/commands/memory/deletion.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandHarness;
using vellumark::testing::app_switch;
using vellumark::testing::at;
using vellumark::testing::page_visit;

const DateTime kT0 = at("2026-03-07T08:00:00Z");

// Answers the new event's id. A failed insert is reported as a test failure and gives 0, and the
// test goes on.
std::int64_t insert(CommandHarness& h, const Event& e) {
  auto engine = h.engine();
  auto id = engine->store().insert_event(e);
  EXPECT_TRUE(id) << to_string(id.error());
  return id.value_or(0);
}

// A page whose stored domain is exactly `domain` (whatever its address would give).
std::int64_t page_in(CommandHarness& h, std::string domain, DateTime start) {
  // The address only serves to get a row, whose domain is then overwritten. insert has released
  // the engine before it is taken again below.
  const std::int64_t id = insert(h, page_visit(start, "https://placeholder.test/"));
  auto engine = h.engine();
  EXPECT_TRUE(
      engine->store().conn().execute("UPDATE events SET domain = ? WHERE id = ?", domain, id));
  return id;
}

std::int64_t count_of(CommandHarness& h, std::string_view sql) {
  auto engine = h.engine();
  auto stmt = engine->store().conn().prepare(sql);
  EXPECT_TRUE(stmt);
  EXPECT_TRUE(stmt->step().value_or(false));
  return stmt->int64(0);
}

std::set<std::int64_t> remaining(CommandHarness& h) {
  std::set<std::int64_t> ids;
  auto engine = h.engine();
  auto stmt = engine->store().conn().prepare("SELECT id FROM events");
  EXPECT_TRUE(stmt);
  while (stmt->step().value_or(false)) ids.insert(stmt->int64(0));
  return ids;
}

TEST(DeletionCommandsTest, DomainsMatchThemselvesAndTheirSubdomainsOnlyWhateverTheirCase) {
  struct Case {
    const char* asked;
    std::vector<const char*> removed;
    std::vector<const char*> kept;
  };
  // The kept domains are near misses: "badexample.com" has the same ending but no dot before it,
  // and "example.com.evil.test" has the name only at its front. In "axb.test" the x stands where
  // LIKE would let the underscore match any character.
  const Case cases[] = {
      {"Example.COM",
       {"example.com", "mail.example.com", "a.b.example.com"},
       {"badexample.com", "example.com.evil.test", "example.org"}},
      // The pattern signs of LIKE match only themselves.
      {"a_b.test", {"a_b.test", "www.a_b.test"}, {"axb.test", "a.b.test"}},
      {"50%.test", {"50%.test", "x.50%.test"}, {"500.test", "50.test"}},
      {"back\\slash.test", {"back\\slash.test"}, {"backslash.test"}},
      // Full Unicode lower-casing, not only ASCII.
      {"ÜBER.TEST", {"über.test", "w.über.test"}, {"uber.test"}},
  };
  for (const Case& c : cases) {
    // A new harness for each case keeps the events of one case out of the counts of the next.
    CommandHarness h;
    std::set<std::int64_t> kept;
    int i = 0;
    for (const char* d : c.removed) page_in(h, d, kT0 + i++ * 1min);
    for (const char* d : c.kept) kept.insert(page_in(h, d, kT0 + i++ * 1min));
    // The arguments are built by the JSON library because the backslash in one of the domains has
    // to be escaped.
    auto r = h.call("delete_domain", OrderedJson{{"domain", c.asked}}.dump());
    ASSERT_TRUE(r.ok) << c.asked << ": " << r.json;
    EXPECT_EQ(r.json, std::to_string(c.removed.size())) << c.asked;
    EXPECT_EQ(remaining(h), kept) << c.asked;
  }
}

TEST(DeletionCommandsTest, EventRangeAndApplicationAnswerTheNumberRemoved) {
  CommandHarness h;
  // The first and third events share a key exactly, and the second differs from it only in case.
  // The two pages are there for the period and the deletion by id.
  const std::int64_t a = insert(h, app_switch(kT0, "com.apple.Safari", "Safari", "A"));
  const std::int64_t b = insert(h, app_switch(kT0 + 10min, "com.apple.safari", "safari", "B"));
  const std::int64_t c = insert(h, app_switch(kT0 + 20min, "com.apple.Safari", "Safari", "C"));
  const std::int64_t d = insert(h, page_visit(kT0 + 30min, "https://d.test/"));
  const std::int64_t e = insert(h, page_visit(kT0 + 40min, "https://e.test/"));

  auto ms = [](DateTime t) { return std::to_string(to_ms(t)); };
  struct Step {
    std::string name;
    std::string args;
    const char* reply;
    std::set<std::int64_t> left;
  };
  // The steps run in order on one store, so each `left` follows from the one before: the first
  // three remove nothing, the fourth takes d, the fifth a and c, and the last e, which leaves b.
  const Step steps[] = {
      {"delete_event", R"({"id": 987654})", "0", {a, b, c, d, e}},
      {"delete_range",
       R"({"startMs": )" + ms(kT0 + 40min) + R"(, "endMs": )" + ms(kT0 + 40min) + "}",
       "0",
       {a, b, c, d, e}},
      {"delete_range",
       R"({"startMs": )" + ms(kT0 + 50min) + R"(, "endMs": )" + ms(kT0) + "}",
       "0",
       {a, b, c, d, e}},
      // Half-open: the event at the end stays.
      {"delete_range",
       R"({"startMs": )" + ms(kT0 + 30min) + R"(, "endMs": )" + ms(kT0 + 40min) + "}",
       "1",
       {a, b, c, e}},
      // The key is compared exactly, case included.
      {"delete_app", R"({"appKey": "com.apple.Safari"})", "2", {b, e}},
      {"delete_event", R"({"id": )" + std::to_string(e) + "}", "1", {b}},
  };
  for (const Step& s : steps) {
    auto r = h.call(s.name, s.args);
    ASSERT_TRUE(r.ok) << s.name << " " << s.args << ": " << r.json;
    EXPECT_EQ(r.json, s.reply) << s.name << " " << s.args;
    EXPECT_EQ(remaining(h), s.left) << s.name << " " << s.args;
  }
  // A string, a fraction and a missing key are all refused as an id. The check at the end shows
  // that none of the refused calls removed anything.
  for (const char* args : {R"({"id": "1"})", R"({"id": 1.5})", R"({})"})
    EXPECT_FALSE(h.call("delete_event", args).ok) << args;
  EXPECT_FALSE(h.call("delete_range", R"({"startMs": 0})").ok);
  EXPECT_FALSE(h.call("delete_app", R"({"appKey": null})").ok);
  EXPECT_FALSE(h.call("delete_domain", R"({"domain": 7})").ok);
  EXPECT_EQ(remaining(h), std::set<std::int64_t>{b});
}

// Writes the thread and its links to events with plain SQL, so a test chooses the thread's id and
// may leave it without events. An ASSERT that fails here leaves only this helper, not the test
// that called it.
void add_thread(CommandHarness& h, std::int64_t id, const std::vector<std::int64_t>& events) {
  auto engine = h.engine();
  auto& conn = engine->store().conn();
  ASSERT_TRUE(conn.execute(
      "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
      "confidence) VALUES (?, 'T', ?, ?, '{}', '[]', '[]', '[]', 0.5)",
      id, to_ms(kT0), to_ms(kT0 + 1h)));
  for (std::int64_t e : events)
    ASSERT_TRUE(
        conn.execute("INSERT INTO thread_events (thread_id, event_id) VALUES (?, ?)", id, e));
}

TEST(DeletionCommandsTest, AThreadGoesWithItsEventsAndAnEmptyThreadStillGoes) {
  CommandHarness h;
  const std::int64_t a = insert(h, page_visit(kT0, "https://a.test/"));
  const std::int64_t b = insert(h, page_visit(kT0 + 1min, "https://b.test/"));
  const std::int64_t c = insert(h, page_visit(kT0 + 2min, "https://c.test/"));
  add_thread(h, 7, {a, b});
  add_thread(h, 8, {});
  add_thread(h, 9, {c});

  auto r = h.call("delete_thread", R"({"id": 7})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "2");
  EXPECT_EQ(remaining(h), std::set<std::int64_t>{c});
  // The answer counts events, so a thread without events gives 0 although the thread itself is
  // deleted. The counts below show it: of three threads only number 9 is left, with its one event.
  auto empty = h.call("delete_thread", R"({"id": 8})");
  EXPECT_EQ(empty.json, "0");
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM threads"), 1);
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM thread_events"), 1);
  // An unknown thread is answered with 0 and not with an error.
  EXPECT_EQ(h.call("delete_thread", R"({"id": 12345})").json, "0");
}

TEST(DeletionCommandsTest, DeleteAllErasesTheMemoryAndItsPicturesAndAnswersNull) {
  CommandHarness h;
  EXPECT_EQ(h.call("delete_all").json, "null") << "an empty memory";
  const std::int64_t a = insert(h, page_visit(kT0, "https://a.test/"));
  add_thread(h, 3, {a});
  // Two stored values with different fates: the count must go with the memory, while the consent
  // must outlast it.
  h.kv_set("lib:tidy_count", "4|100");
  h.kv_set("consent_given_at", "2026-03-07T10:00:00Z");
  // The picture is put where thumb_path expects the one of this event, so the deletion has a file
  // to find.
  const fs::path thumb = thumb_path(h.state().data_dir, a);
  fs::create_directories(thumb.parent_path());
  vellumark::testing::write_file(thumb, "jpeg");

  auto r = h.call("delete_all");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM events"), 0);
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM threads"), 0);
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_EQ(h.kv_get("lib:tidy_count"), std::nullopt);
  EXPECT_EQ(h.kv_get("consent_given_at"), "2026-03-07T10:00:00Z") << "only the memory goes";
}

// The answer comes once the events are gone; the compaction then runs on its own thread,
// noted as due until it has ended, and gives the free pages back.
TEST(DeletionCommandsTest, TheCompactionRunsAfterTheAnswerAndIsDueUntilItEnds) {
  CommandHarness h;
  {
    auto engine = h.engine();
    // One transaction around all 400 inserts spares a commit for each. It belongs to the
    // connection and stays open when the lock is released, which it must be, as page_in takes the
    // engine itself.
    ASSERT_TRUE(engine->store().conn().exec("BEGIN"));
  }
  // Even numbers go to "gone.example" and odd ones to "kept.example", 200 events each.
  for (int i = 0; i < 400; ++i)
    page_in(h, i % 2 ? "kept.example" : "gone.example", kT0 + std::chrono::minutes(i));
  {
    auto engine = h.engine();
    ASSERT_TRUE(engine->store().conn().exec("COMMIT"));
  }
  auto r = h.call("delete_domain", R"({"domain": "gone.example"})");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "200");
  h.wait_for_compaction();
  EXPECT_EQ(h.kv_get("compaction_due"), std::nullopt);
  // Free pages would still be counted here if the compaction had not given them back.
  EXPECT_EQ(count_of(h, "PRAGMA freelist_count"), 0);
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM events"), 200);
}

TEST(DeletionCommandsTest, AFailedDeletionRemovesNothingAndSaysWhy) {
  CommandHarness h;
  const std::int64_t a = insert(h, app_switch(kT0, "com.x", "X", "A"));
  {
    auto engine = h.engine();
    // The trigger stops each DELETE on events with a text of its own, so the test can see that the
    // database's words reach the answer.
    ASSERT_TRUE(
        engine->store().conn().exec("CREATE TRIGGER no_forgetting BEFORE DELETE ON events BEGIN "
                                    "SELECT RAISE(ABORT, 'the memory is read-only'); END;"));
  }
  auto r = h.call("delete_app", R"({"appKey": "com.x"})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.text().find("read-only"), std::string::npos) << r.text();
  EXPECT_EQ(remaining(h), std::set<std::int64_t>{a});
}

// The disk fails at every write or sync in turn while a domain's events are deleted and the
// memory is compacted: a failure is answered in its words, the deletion is whole or not done
// at all, every other event stays, and the store opens sound.
TEST(DeletionCommandsTest, AFailingDiskLeavesTheDeletionWholeOrUndoneAndTheStoreSound) {
  using namespace vellumark::testing;
  for_each_fault_place(
      {kDiskFull, kWriteFailsOnce, kSyncFails}, [&](FaultyVfs& vfs, const auto& arm) {
        // The body runs once for each place where a fault can strike, so each run starts from a
        // new store with three events in each domain.
        CommandHarness h;
        for (int i = 0; i < 3; ++i) {
          page_in(h, "a.example", kT0 + std::chrono::minutes(i));
          page_in(h, "b.example", kT0 + std::chrono::minutes(10 + i));
        }
        // Armed only now, so the faults strike the deletion and the compaction and not the
        // preparation.
        arm();
        const auto answer = h.call("delete_domain", R"({"domain":"a.example"})");
        // The disk works again before the store is closed and reopened, so the checks below see
        // what the fault left behind and do not fail themselves.
        vfs.heal();
        ASSERT_TRUE(answer.answered);
        if (!answer.ok) EXPECT_NE(answer.text().find("disk"), std::string::npos) << answer.text();
        h.close_memory();
        EXPECT_EQ(reopened_integrity(h.ts.dir.path()), "ok");
        auto store = Store::open(h.ts.dir.path(), test_key());
        ASSERT_TRUE(store);
        auto left = [&](const char* domain) {
          return store->conn()
              .query_int("SELECT count(*) FROM events WHERE domain = ?", domain)
              .value()
              .value_or(-1);
        };
        EXPECT_EQ(left("b.example"), 3);
        const auto a = left("a.example");
        // One or two events left would mean a deletion done in part. After a failure both 0 and 3
        // are allowed, but a successful answer must leave none.
        EXPECT_TRUE(a == 0 || a == 3) << a << " of 3 left";
        if (answer.ok) EXPECT_EQ(a, 0);
      });
}

// The data folder on a small file system of its own, as CommandHarness keeps it in the
// temporary folder; TMPDIR is given back when the test ends.
class OnASmallDisk {
 public:
  explicit OnASmallDisk(std::uint64_t bytes)
      : disk_(vellumark::testing::SmallFileSystem::mount(bytes)) {
    // The old value is noted even when nothing could be mounted, because the destructor restores
    // or clears TMPDIR in either case.
    if (const char* t = std::getenv("TMPDIR")) before_ = t;
    if (disk_) ::setenv("TMPDIR", disk_->path().c_str(), 1);
  }
  // The body runs before the members are destroyed, so TMPDIR no longer names the small file
  // system when its owner lets it go.
  ~OnASmallDisk() {
    if (before_)
      ::setenv("TMPDIR", before_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  OnASmallDisk(const OnASmallDisk&) = delete;
  OnASmallDisk& operator=(const OnASmallDisk&) = delete;
  // False when the file system could not be mounted; path() and free_bytes() may be called only
  // when this is true.
  explicit operator bool() const { return disk_ != nullptr; }
  const fs::path& path() const { return disk_->path(); }
  std::uint64_t free_bytes() const { return fs::space(path()).available; }

 private:
  std::unique_ptr<vellumark::testing::SmallFileSystem> disk_;
  std::optional<std::string> before_;
};

// The store with its log.
std::uint64_t store_bytes(const fs::path& data) {
  std::uint64_t total = 0;
  // A file that is missing, as the log may be, adds nothing to the sum.
  for (const char* name : {"memory.sqlite", "memory.sqlite-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(data / name, ec);
    if (!ec) total += size;
  }
  return total;
}

// SQLite answers "ok" for a sound store and otherwise describes the first problem. "no answer"
// means that the check itself could not run.
std::string integrity(CommandHarness& h) {
  auto engine = h.engine();
  auto stmt = engine->store().conn().prepare("PRAGMA integrity_check");
  if (!stmt || !stmt->step().value_or(false)) return "no answer";
  return stmt->text(0);
}

// The data folder's disk filled up while the program recorded: a recording fails and the store
// stays sound; deleting a period then runs all the same, and gives the disk room back, enough
// to record again and to keep the room for the next deletion.
TEST(DeletionCommandsTest, OnAFullDiskADeletionRunsAndFreesSpace) {
  // 96 MiB, or 100,663,296 bytes. It is declared before the harness so that TMPDIR is set when the
  // harness makes its folder, and so that the disk outlives the harness.
  OnASmallDisk disk(96u << 20);
  if (!disk) GTEST_SKIP() << "no file system can be mounted here";
  CommandHarness h;
  const fs::path data = h.state().data_dir;
  // If the data lay elsewhere, the test would fill one disk and measure another.
  ASSERT_TRUE(data.string().starts_with(disk.path().string())) << data;
  // As the start does.
  ASSERT_EQ(keep_space_reserve(data), kSpaceReserveBytes);

  std::string words;
  // The step of 7919 spreads the words over the range: w = 13 gives 102,947, which becomes
  // "word2947". No two of the 500 are alike, so each event brings a long text to store.
  for (int w = 0; w < 500; ++w) words += "word" + std::to_string(w * 7919 % 100000) + " ";
  auto file_event = [&](int i) {
    Event e = vellumark::testing::file_event(kT0 + i * 15min, EventType::modified,
                                             "/home/u/Documents/f" + std::to_string(i) + ".txt");
    e.extracted_text = words + "number" + std::to_string(i);
    return e;
  };
  {
    auto engine = h.engine();
    ASSERT_TRUE(engine->store().conn().exec("BEGIN"));
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(engine->store().insert_event(file_event(i)));
    ASSERT_TRUE(engine->store().conn().exec("COMMIT"));
  }
  // The filler takes what is left of the disk, so the next insert finds no room to grow the store.
  vellumark::testing::fill_file_system(disk.path() / "filler");
  ASSERT_EQ(disk.free_bytes(), 0u);
  {
    auto engine = h.engine();
    auto recorded = engine->store().insert_event(file_event(5000));
    ASSERT_FALSE(recorded);
    EXPECT_NE(to_string(recorded.error()).find("full"), std::string::npos);
  }
  EXPECT_EQ(integrity(h), "ok");
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM events"), 2000);
  const std::uint64_t store_before = store_bytes(data);

  // Events stand 15 minutes apart, so the period holds numbers 0 to 999. Number 1000 starts
  // exactly at the end and stays, which gives 1000 removed and 1000 left.
  auto r = h.call("delete_range", OrderedJson{{"startMs", to_ms(kT0)},
                                              {"endMs", to_ms(kT0 + 1000 * 15min)}}.dump());
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, "1000");
  // The space comes back with the compaction, which runs after the answer.
  h.wait_for_compaction();
  EXPECT_EQ(count_of(h, "SELECT count(*) FROM events"), 1000);
  EXPECT_EQ(integrity(h), "ok");
  // Half of the events are gone, so the store with its log must be below 60 percent of its former
  // size; the margin leaves room for what does not shrink in step.
  EXPECT_LT(store_bytes(data), store_before * 6 / 10);
  EXPECT_GT(disk.free_bytes(), store_before / 4) << "the room given back";
  struct stat st {};
  ASSERT_EQ(::stat((data / kSpaceReserveName).c_str(), &st), 0);
  // st_blocks counts units of 512 bytes that are really allocated. The file's length alone would
  // not do, as a sparse file can have the full length and hold no room.
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_blocks) * 512, kSpaceReserveBytes)
      << "the room for the next deletion is kept again";
  {
    auto engine = h.engine();
    auto recorded = engine->store().insert_event(file_event(5001));
    EXPECT_TRUE(recorded) << to_string(recorded.error());
  }
}

}  // namespace
}  // namespace vellumark::app
