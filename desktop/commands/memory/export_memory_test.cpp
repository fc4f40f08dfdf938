/*
 * Runs the export against a real store, mostly through the command and once through write_export
 * directly, and reads the resulting file back. ExportWorld supplies a temporary Downloads folder
 * and a fixed clock, so the file's name and "exported_at" can be compared as literals. Tests seed
 * the store, export, and compare bytes, ids or the folder's listing. Seeding keeps its engine
 * handle inside a helper or an inner block, so the handle is gone before the export locks the
 * engine itself.
 */
#include "desktop/commands/memory/export_memory.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/base/path_text.h"
#include "core/base/sqlite.h"
#include "core/testing/command.h"
#include "core/testing/event_builders.h"
#include "core/testing/faulty_vfs.h"
#include "core/testing/temp_dir.h"
#include "core/testing/test_store.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandHarness;
using vellumark::testing::at;
using vellumark::testing::make_event;
using vellumark::testing::page_visit;
using vellumark::testing::read_file;
using vellumark::testing::system_event;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// The harness with a Downloads folder, the clock at 09:05 local time (UTC+1) on 3 March 2025.
struct ExportWorld {
  CommandHarness h;
  TempDir home;
  // Must stay below `home`: members are initialised in the order they are declared, and this one
  // uses the folder's path.
  fs::path downloads = home.path() / "Downloads";
  ExportWorld() {
    fs::create_directories(downloads);
    h.folders.folders.downloads = downloads;
    // The seconds and the fraction appear in "exported_at" but not in the file's name, which stops
    // at the minute.
    h.clock.set_utc(at("2025-03-03T08:05:30.500Z"));
    h.clock.set_offset(1h);
  }
  // A failed insert is recorded as a test failure and yields 0; the test itself goes on.
  std::int64_t insert(const Event& e) {
    auto engine = h.engine();
    auto id = engine->store().insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return id.value_or(0);
  }
  // Writes the rows directly, so a test can choose a thread's id and end. The summary's keys are
  // stored out of order on purpose of the check: the export has to write them sorted.
  void add_thread(std::int64_t id, std::int64_t end_ms, const std::vector<std::int64_t>& events) {
    auto engine = h.engine();
    auto& conn = engine->store().conn();
    ASSERT_TRUE(conn.execute(
        "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES (?, ?, 0, ?, ?, '[\"tax\"]', '[\"a.test\"]', '[]', ?)",
        id, "Thread \"" + std::to_string(id) + "\"", end_ms,
        R"({"web_pages":2,"screenshots":0,"documents":1,"downloads":0,"files_modified":0,)"
        R"("searches":0,"app_switches":3,"active_minutes":12,"kind":"research"})",
        static_cast<double>(0.85f)));
    for (std::int64_t e : events)
      ASSERT_TRUE(
          conn.execute("INSERT INTO thread_events (thread_id, event_id) VALUES (?, ?)", id, e));
  }
  OrderedJson export_now() {
    auto r = h.call("export_memory");
    EXPECT_TRUE(r.ok) << r.json;
    return r.value;
  }
  // The listing includes hidden names, so a partial file left behind would show up. It is sorted
  // because a directory is read in no particular order.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::vector<std::int64_t> ids_of(const Json& events) {
  std::vector<std::int64_t> ids;
  for (const auto& e : events) ids.push_back(e["id"].get<std::int64_t>());
  return ids;
}

TEST(ExportMemoryTest, WritesEveryEventButTheSystemsAndTheThreadsAsAPrivateSortedFile) {
  ExportWorld w;
  const DateTime now = w.h.clock.now_utc();
  // The accents, quotes and line feed in the title each take a different way through the string
  // escaping.
  Event page = page_visit(now - 2h, "https://a.test/x?q=1", "Taxes \u00e9t\u00e9 \"2025\"\n");
  // 06:05:30.500 plus 1.5 seconds is 06:05:32 exactly, which must be written without a fraction.
  page.timestamp_end = now - 2h + 1500ms;
  // Keys out of order at both levels, and an object inside an array, exercise the sorting and the
  // moving in of nested lines.
  page.metadata = Json::parse(R"({"zeta": [1, {"b": 2, "a": null}], "alpha": "x"})");
  // The space after \x01 ends the escape; without it the "e" of "end" would be read as another hex
  // digit.
  page.extracted_text = std::string("tab\there \x01 end");
  const std::int64_t p = w.insert(page);
  Event note = make_event(SourceType::note, EventType::modified, now - 1h);
  note.window_title = "Shopping list";
  note.sensitivity_flags = kFlagNote;
  const std::int64_t n = w.insert(note);
  // Its id is not kept, as the event must not appear in the file.
  w.insert(system_event(now - 30min, EventType::locked));
  // A clock that was ahead: up to one day in the future is still exported, past it not.
  const std::int64_t ahead = w.insert(page_visit(now + 23h, "https://ahead.test/"));
  w.insert(page_visit(now + 25h, "https://far-ahead.test/"));
  w.add_thread(5, to_ms(now), {p, n});
  // Ends one millisecond after thread 5, which is enough to put it first.
  w.add_thread(6, to_ms(now) + 1, {});

  const OrderedJson reply = w.export_now();
  const fs::path file = w.downloads / "Vellumark export 2025-03-03 0905.json";
  EXPECT_EQ(reply, path_text(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(w.files(), std::vector<std::string>{"Vellumark export 2025-03-03 0905.json"})
      << "nothing else is left in Downloads";

  // The bytes are those of the generic JSON writer: keys in byte order, two spaces per level.
  const std::string text = read_file(file);
  const Json doc = Json::parse(text);
  // Parsing and writing again gives the library's own layout, so a wrong comma, indent, key order
  // or number format shows up as a difference in bytes.
  EXPECT_EQ(text, doc.dump(2));
  EXPECT_EQ(ids_of(doc["events"]), (std::vector<std::int64_t>{p, n, ahead}));
  EXPECT_EQ(doc["exported_at"], "2025-03-03T08:05:30.500Z");
  const Json& e = doc["events"][0];
  EXPECT_EQ(e["window_title"], "Taxes \u00e9t\u00e9 \"2025\"\n");
  EXPECT_EQ(e["extracted_text"], "tab\there \x01 end");
  EXPECT_EQ(e["metadata"], page.metadata);
  EXPECT_EQ(e["timestamp_end"], "2025-03-03T06:05:32Z");
  EXPECT_EQ(e["source_type"], "browser");
  EXPECT_EQ(doc["events"][1]["sensitivity_flags"], kFlagNote);
  EXPECT_TRUE(doc["events"][1]["timestamp_end"].is_null());

  ASSERT_EQ(doc["threads"].size(), 2u);
  EXPECT_EQ(doc["threads"][0]["id"], 6) << "newest end first";
  const Json& t = doc["threads"][1];
  EXPECT_EQ(t["event_ids"], Json::array({p, n}));
  EXPECT_EQ(t["title"], "Thread \"5\"");
  EXPECT_EQ(t["summary"]["active_minutes"], 12);
  EXPECT_EQ(t["summary"]["kind"], "research");
  // The stored float, widened: not the shortest text of 0.85.
  EXPECT_NE(text.find("\"confidence\": 0.8500000238418579"), std::string::npos);

  // Python's reader agrees, and finds every object's keys sorted.
  const fs::path check = w.home.path() / "check.py";
  write_file(check,
             "import json, sys\n"
             "def hook(pairs):\n"
             "    keys = [k.encode() for k, _ in pairs]\n"
             "    assert keys == sorted(keys), keys\n"
             "    return dict(pairs)\n"
             "json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=hook)\n"
             "print('sorted')\n");
  const auto py = vellumark::testing::run_command({"python3", check.string(), file.string()});
  EXPECT_EQ(py.exit_code, 0) << py.output;
  EXPECT_EQ(py.output, "sorted\n");
}

TEST(ExportMemoryTest, AnEmptyMemoryAndASecondExportInTheSameMinute) {
  ExportWorld w;
  const OrderedJson first = w.export_now();
  const std::string empty = read_file(path_from_text(first.get<std::string>()));
  // Compared as a literal to pin the empty case: both arrays stay on one line and no line feed
  // follows the last brace.
  EXPECT_EQ(empty,
            "{\n  \"events\": [],\n  \"exported_at\": \"2025-03-03T08:05:30.500Z\",\n"
            "  \"threads\": []\n}");
  w.insert(page_visit(w.h.clock.now_utc() - 1h, "https://later.test/"));
  // From 09:05:30.5 to 09:05:50.5 local time: the same minute, so the same name, and the second
  // export must replace the first.
  w.h.clock.advance(20s);
  const OrderedJson second = w.export_now();
  EXPECT_EQ(second, first);
  EXPECT_EQ(
      ids_of(Json::parse(read_file(path_from_text(second.get<std::string>())))["events"]).size(),
      1u);
  EXPECT_EQ(w.files().size(), 1u);
}

// Across the pages the export reads in: events of one start time on both sides of a page's
// end, and more threads than one page holds; and with no time for more than one event per
// hold of the mutex, a page ending among events of one start.
TEST(ExportMemoryTest, EveryEventAndThreadOnceAcrossPages) {
  ExportWorld w;
  const DateTime t0 = w.h.clock.now_utc() - 5h;
  std::vector<std::int64_t> expected;
  {
    auto engine = w.h.engine();
    // One transaction for all 2,007 inserts, which would otherwise each be committed on their own.
    auto tx = Transaction::begin(engine->store().conn());
    ASSERT_TRUE(tx);
    for (std::size_t i = 0; i < kExportEventPage + 7; ++i) {
      // The first 1,997 events start a millisecond apart and the last 10 share one start. A full
      // first page of 2,000 thus ends after three of those ten, and the cursor has to go on by id.
      const DateTime start = i < kExportEventPage - 3 ? t0 + static_cast<int>(i) * 1ms : t0 + 1h;
      auto id =
          engine->store().insert_event(page_visit(start, "https://p.test/" + std::to_string(i)));
      ASSERT_TRUE(id);
      expected.push_back(*id);
    }
    ASSERT_TRUE(tx->commit());
  }
  // 53 threads share just two ends, 20 and 10, so ties also reach across the page of 50. Their
  // order is not checked, only that 53 entries carry 53 different ids.
  for (std::size_t i = 0; i < kExportThreadPage + 3; ++i)
    w.add_thread(static_cast<std::int64_t>(100 + i), i % 2 ? 10 : 20, {});
  const Json doc = Json::parse(read_file(path_from_text(w.export_now().get<std::string>())));
  EXPECT_EQ(ids_of(doc["events"]), expected);
  ASSERT_EQ(doc["threads"].size(), kExportThreadPage + 3);
  std::set<std::int64_t> threads;
  for (const auto& t : doc["threads"]) threads.insert(t["id"].get<std::int64_t>());
  EXPECT_EQ(threads.size(), kExportThreadPage + 3);

  // A budget of zero leaves each hold with a single event. The clock value is a minute later, so
  // this export is named 0906 and does not replace the first.
  auto one_by_one = write_export(*w.h.state().engine, w.downloads, w.h.clock.now_utc() + 1min, 1h,
                                 std::chrono::nanoseconds(0));
  ASSERT_TRUE(one_by_one) << to_string(one_by_one.error());
  EXPECT_EQ(ids_of(Json::parse(read_file(*one_by_one))["events"]), expected);
}

// A thread that goes on while the export runs (its end moves ahead of every other) is still
// written, once. The change comes from a second connection, as capture's would between two
// holds of the mutex, at the moment the export reads the events of its first threads.
TEST(ExportMemoryTest, AThreadThatGoesOnDuringTheExportIsWrittenOnce) {
  ExportWorld w;
  // 105 threads make pages of 50, 50 and 5. Thread 100 has the earliest end, so it is due last, on
  // the third page.
  const std::int64_t count = 2 * kExportThreadPage + 5;
  for (std::int64_t i = 0; i < count; ++i) w.add_thread(100 + i, 1'000 + i, {});
  auto other = Store::open(w.h.state().data_dir, vellumark::testing::test_key());
  ASSERT_TRUE(other) << to_string(other.error());
  // SQLite's callback is a plain function pointer and its lambda cannot capture, so its state
  // travels through the context pointer.
  struct GoesOn {
    Store* other;
    bool done = false;
  } goes_on{&*other};
  // The engine handle is a temporary that ends with this statement; only the connection pointer is
  // kept, so the export can take the lock.
  sqlite3* db = w.h.engine()->store().conn().handle();
  sqlite3_trace_v2(
      db, SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) {
        auto* g = static_cast<GoesOn*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // By the time a statement on thread_events starts, the list of ids has been read. `done`
        // lets the change happen only once, though later pages run such statements too.
        if (!g->done && sql && std::string_view(sql).find("thread_events") != std::string::npos) {
          g->done = true;
          // The oldest thread, on the last page, becomes the newest.
          EXPECT_TRUE(g->other->conn().exec("UPDATE threads SET end_ms = 999999 WHERE id = 100"));
        }
        return 0;
      },
      &goes_on);
  const OrderedJson path = w.export_now();
  // Stops the trace while `goes_on` still exists, since the connection holds a pointer to it.
  sqlite3_trace_v2(db, 0, nullptr, nullptr);
  ASSERT_TRUE(goes_on.done);

  const Json doc = Json::parse(read_file(path_from_text(path.get<std::string>())));
  // A multiset keeps repeats: 105 entries and, below, 105 distinct ids together show that no
  // thread is missing and none is written twice.
  std::multiset<std::int64_t> ids;
  for (const auto& t : doc["threads"]) ids.insert(t["id"].get<std::int64_t>());
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(ids.count(100), 1u);
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), static_cast<std::size_t>(count));
}

TEST(ExportMemoryTest, AFailedExportLeavesNoPartialFileAndTheEarlierExportWhole) {
  ExportWorld w;
  w.insert(page_visit(w.h.clock.now_utc() - 1h, "https://a.test/"));
  const fs::path earlier = path_from_text(w.export_now().get<std::string>());
  const std::string before = read_file(earlier);
  {
    auto engine = w.h.engine();
    // The events stay readable, so the export gets past them and fails at the thread ids, when its
    // partial file already exists.
    ASSERT_TRUE(engine->store().conn().exec("DROP TABLE thread_events; DROP TABLE threads"));
  }
  auto failed = w.h.call("export_memory");
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.text().find("threads"), std::string::npos) << failed.text();
  EXPECT_EQ(read_file(earlier), before);
  EXPECT_EQ(w.files(), std::vector<std::string>{earlier.filename()});
}

TEST(ExportMemoryTest, ADownloadsThatIsAFileIsTheSystemsErrorAndWritesNothing) {
  ExportWorld w;
  // With a regular file in the folder's place, creating a file beneath it fails with ENOTDIR,
  // which is 20 on Linux. The clean-up before it passes over the same problem silently, so this is
  // the error the user gets.
  fs::remove(w.downloads);
  write_file(w.downloads, "not a folder");
  auto r = w.h.call("export_memory");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.text(), "Not a directory (os error 20)");
  EXPECT_EQ(read_file(w.downloads), "not a folder");
}

TEST(ExportMemoryTest, WithoutDownloadsTheFileGoesToTheTemporaryFolder) {
  ExportWorld w;
  w.h.folders.folders.downloads.reset();
  const OrderedJson r = w.export_now();
  const fs::path expected = fs::path(g_get_tmp_dir()) / "Vellumark export 2025-03-03 0905.json";
  EXPECT_EQ(r, path_text(expected));
  EXPECT_TRUE(fs::exists(expected));
  // The system's temporary folder outlives the test, unlike the harness's own, so the file is
  // removed by hand.
  fs::remove(expected);
}

// Reading the memory fails at every read in turn: the export is refused in the failure's
// words and leaves no file, and the memory is untouched and sound. A read error is never
// an export of less than the memory holds.
TEST(ExportMemoryTest, AFailingReadIsRefusedInWordsAndWritesNoFile) {
  using namespace vellumark::testing;
  for_each_fault_place({kReadFails}, [&](FaultyVfs& vfs, const auto& arm) {
    // Built anew for each fault place, so a failed run leaves nothing behind for the next.
    ExportWorld w;
    const DateTime now = w.h.clock.now_utc();
    std::vector<std::int64_t> ids;
    // Forty titles of 2,000 characters spread the events over many database pages, which gives the
    // export many separate reads to fail at.
    for (int i = 0; i < 40; ++i)
      ids.push_back(
          w.insert(page_visit(now - std::chrono::minutes(i), "https://a.test/" + std::to_string(i),
                              std::string(2000, 'a' + i % 26))));
    w.add_thread(5, to_ms(now), {ids[0], ids[1]});
    // What was just written is read from the file, not from the connection's page cache.
    sqlite3_db_release_memory(w.h.engine()->store().conn().handle());
    // Armed only after seeding, so the fault falls on the export's reads and not on the inserts.
    arm();
    const auto answer = w.h.call("export_memory");
    // Healed before the checks, because closing and reopening the store below must be able to
    // read.
    vfs.heal();
    ASSERT_TRUE(answer.answered);
    // If the fault never fired, the export ran undisturbed and must hold all 40 events; a shorter
    // file would be a failure hidden from the user.
    if (vfs.fired()) {
      EXPECT_FALSE(answer.ok) << "a read that failed must not give a file";
      EXPECT_TRUE(answer.text().starts_with("disk I/O error")) << answer.text();
      EXPECT_TRUE(w.files().empty());
    } else {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(Json::parse(read_file(answer.value.get<std::string>()))["events"].size(), 40u);
    }
    // The store is closed first, so the integrity check opens the files afresh and not through the
    // connection that met the fault.
    w.h.close_memory();
    EXPECT_EQ(reopened_integrity(w.h.ts.dir.path()), "ok");
  });
}

}  // namespace
}  // namespace vellumark::app
