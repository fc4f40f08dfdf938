#include "desktop/commands/memory/memory_stats.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/sqlite.h"
#include "core/testing/event_builders.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using vellumark::testing::app_switch;
using vellumark::testing::at;
using vellumark::testing::file_event;
using vellumark::testing::make_event;
using vellumark::testing::page_visit;
using vellumark::testing::system_event;

const DateTime kT0 = at("2026-03-07T08:00:00Z");

// The sizes of these files of the data folder, those that exist.
std::uintmax_t sizes_of(const std::filesystem::path& dir, std::initializer_list<const char*> names) {
  std::uintmax_t total = 0;
  for (const char* name : names) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / name, ec);
    if (!ec) total += size;
  }
  return total;
}

void insert(CommandHarness& h, const Event& e) {
  auto engine = h.engine();
  auto id = engine->store().insert_event(e);
  ASSERT_TRUE(id) << to_string(id.error());
}

TEST(MemorySourcesTest, AnEmptyMemory) {
  CommandHarness h;
  EXPECT_EQ(h.call("memory_sources").json, R"({"apps":[],"domains":[]})");
  auto s = h.call("stats");
  ASSERT_TRUE(s.ok) << s.json;
  const auto bytes =
      sizes_of(h.state().data_dir, {"memory.sqlite", "memory.sqlite-wal", "memory.sqlite-shm"});
  EXPECT_EQ(s.json, R"({"events":0,"threads":0,"screenshots":0,"web_pages":0,"files":0,)"
                    R"("first_event":null,"db_bytes":)" +
                        std::to_string(bytes) + R"(,"freeing_space":false})");
}

// 201 applications and 301 domains, the last of each with the fewest events; the one with
// the most events comes first however late it was recorded.
TEST(MemorySourcesTest, MostEventsFirstAndNoMoreThanTheListsHold) {
  CommandHarness h;
  {
    auto engine = h.engine();
    auto tx = Transaction::begin(engine->store().conn());
    ASSERT_TRUE(tx);
    auto add = [&](const Event& e) { ASSERT_TRUE(engine->store().insert_event(e)); };
    for (int app = 0; app < 201; ++app)
      for (int n = 0; n < (app == 200 ? 1 : 2); ++n)
        add(app_switch(kT0 + n * 1s, "app." + std::to_string(app), "App " + std::to_string(app),
                       ""));
    for (int d = 0; d < 301; ++d)
      for (int n = 0; n < (d == 300 ? 1 : 2); ++n) {
        Event e = page_visit(kT0 + n * 1s, "https://d" + std::to_string(d) + ".test/");
        e.application_key.reset();
        add(e);
      }
    // The most events, with names that differ: the greatest name in byte order is shown.
    for (const char* name : {"Zeta", "alpha", "Mid"}) add(app_switch(kT0, "app.top", name, ""));
    // Events that carry a key but no name anywhere: the key stands for the name.
    for (int n = 0; n < 3; ++n) {
      Event e = make_event(SourceType::application, EventType::opened, kT0);
      e.application_key = "app.nameless";
      add(e);
    }
    ASSERT_TRUE(tx->commit());
  }
  auto r = h.call("memory_sources");
  ASSERT_TRUE(r.ok) << r.json;
  const OrderedJson& apps = r.value["apps"];
  const OrderedJson& domains = r.value["domains"];
  ASSERT_EQ(apps.size(), 200u);
  ASSERT_EQ(domains.size(), 300u);
  const std::set<OrderedJson> firsts = {apps[0], apps[1]};
  EXPECT_EQ(firsts,
            (std::set<OrderedJson>{OrderedJson::array({"app.top", "alpha", 3}),
                                   OrderedJson::array({"app.nameless", "app.nameless", 3})}));
  for (const auto& a : apps) EXPECT_NE(a[0], "app.200");
  for (const auto& d : domains) EXPECT_NE(d[0], "d300.test");
  EXPECT_EQ(domains[0][1], 2);
  EXPECT_EQ(domains[0].size(), 2u);
}

TEST(StatsTest, CountsBySourceAndTheOldestStartWhateverItsSource) {
  CommandHarness h;
  insert(h, system_event(at("2026-01-01T00:00:00.250Z"), EventType::wake));
  insert(h, page_visit(kT0, "https://a.test/"));
  insert(h, page_visit(kT0 + 1min, "https://b.test/"));
  insert(h, make_event(SourceType::screenshot, EventType::captured, kT0 + 2min));
  insert(h, file_event(kT0 + 3min, EventType::modified, "/home/u/a.txt"));
  insert(h, make_event(SourceType::document, EventType::opened, kT0 + 4min));
  insert(h, make_event(SourceType::download, EventType::downloaded, kT0 + 5min));
  insert(h, make_event(SourceType::clipboard, EventType::copied, kT0 + 6min));
  insert(h, make_event(SourceType::note, EventType::modified, kT0 + 7min));
  {
    auto engine = h.engine();
    ASSERT_TRUE(engine->store().conn().exec(
        "INSERT INTO threads (id, title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES (1, 'T', 0, 1, '{}', '[]', '[]', '[]', 0.5)"));
  }
  auto r = h.call("stats");
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.value["events"], 8);
  EXPECT_EQ(r.value["threads"], 1);
  EXPECT_EQ(r.value["screenshots"], 1);
  EXPECT_EQ(r.value["web_pages"], 2);
  EXPECT_EQ(r.value["files"], 3);
  EXPECT_EQ(r.value["first_event"], "2026-01-01T00:00:00.250Z");
  EXPECT_GT(r.value["db_bytes"].get<std::uint64_t>(), 0u);
}

// The size on disk is the whole memory: the store, its log and the pictures beside it, not
// the store's main file alone (which a young memory keeps nearly empty, its pages in the
// log). A link out of the folder is not followed.
TEST(StatsTest, TheSizeCountsTheStoreItsLogAndThePictures) {
  CommandHarness h;
  insert(h, page_visit(kT0, "https://a.test/"));
  const auto dir = h.state().data_dir;
  vellumark::testing::TempDir elsewhere;
  vellumark::testing::write_file(elsewhere / "big.bin", std::string(500'000, 'b'));
  vellumark::testing::write_file(dir / "artifacts/thumbs/1.jpg", std::string(100'000, 't'));
  vellumark::testing::write_file(dir / "artifacts/clipboard/2.png", std::string(30'000, 'c'));
  std::filesystem::create_symlink(elsewhere / "big.bin", dir / "artifacts/thumbs/link.jpg");
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "artifacts/away");
  auto r = h.call("stats");
  ASSERT_TRUE(r.ok) << r.json;
  const auto store = sizes_of(dir, {"memory.sqlite", "memory.sqlite-wal", "memory.sqlite-shm"});
  EXPECT_GT(sizes_of(dir, {"memory.sqlite-wal"}), 0u) << "the log holds the newest pages";
  EXPECT_EQ(r.value["db_bytes"], store + 130'000);
}

// A start that no date-time can hold (written by an older build, or damaged) shows as the
// platform clock's now, not the system's.
TEST(StatsTest, AnOldestStartOutOfRangeShowsAsTheClocksNow) {
  const std::string now = "2031-05-02T03:04:05.678Z";
  const std::pair<const char*, std::string> cases[] = {
      {"253402300799999", "9999-12-31T23:59:59.999Z"},
      {"-62167219200000", "0000-01-01T00:00:00Z"},
      {"253402300800000", now},
      {"-62167219200001", now},
      {"9223372036854775807", now},
      {"-9223372036854775808", now},
  };
  for (const auto& [ms, expected] : cases) {
    CommandHarness h;
    h.clock.set_utc(at("2031-05-02T03:04:05.678Z"));
    insert(h, page_visit(kT0, "https://a.test/"));
    {
      auto engine = h.engine();
      ASSERT_TRUE(engine->store().conn().exec(std::string("UPDATE events SET ts_start = ") + ms));
    }
    auto r = h.call("stats");
    ASSERT_TRUE(r.ok) << ms << ": " << r.json;
    EXPECT_EQ(r.value["first_event"], expected) << ms;
  }
}

TEST(StatsTest, AMissingDatabaseFileIsNoErrorButABrokenQueryIs) {
  CommandHarness h;
  insert(h, page_visit(kT0, "https://a.test/"));
  // The open connection keeps working after the file's name is gone.
  std::filesystem::rename(h.state().data_dir / "memory.sqlite", h.state().data_dir / "moved");
  auto r = h.call("stats");
  ASSERT_TRUE(r.ok) << r.json;
  // What is still in the data folder is counted, the moved file among it.
  EXPECT_EQ(r.value["db_bytes"],
            sizes_of(h.state().data_dir, {"moved", "memory.sqlite-wal", "memory.sqlite-shm"}));
  EXPECT_EQ(r.value["first_event"], "2026-03-07T08:00:00Z");
  {
    auto engine = h.engine();
    ASSERT_TRUE(engine->store().conn().exec("DROP TABLE thread_events; DROP TABLE threads"));
  }
  auto broken = h.call("stats");
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.text().find("threads"), std::string::npos) << broken.text();
}

}  // namespace
}  // namespace vellumark::app
