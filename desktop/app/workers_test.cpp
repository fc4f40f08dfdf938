// The four workers on a real encrypted store, with the clock and the sleeps under the test's
// control.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/testing/eventually.h"
#include "core/record/redact.h"
#include "core/store/bit_index.h"
#include "core/store/event_vectors.h"
#include "core/store/store_readers.h"
#include "core/testing/event_builders.h"
#include "core/testing/faulty_vfs.h"
#include "core/testing/hash_embedder.h"
#include "core/testing/log_lines.h"
#include "core/text/text.h"
#include "desktop/app/enrich_worker.h"
#include "desktop/app/grab_card.h"
#include "desktop/app/ingest_worker.h"
#include "desktop/app/library_worker.h"
#include "desktop/app/maintenance_worker.h"
#include "desktop/platform/linux/system_clock.h"
#include "desktop/state/app_harness_test.h"

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace vellumark::app {
namespace {

using vellumark::testing::at;
using vellumark::testing::file_event;
using vellumark::testing::make_event;
using vellumark::testing::page_visit;

std::int64_t count(testing::TestApp& t, const std::string& sql) {
  auto e = t.state().engine->lock();
  return e->store().conn().query_int(sql).value().value_or(-1);
}

Event screenshot(DateTime when, const std::string& path) {
  Event e = make_event(SourceType::screenshot, EventType::captured, when);
  e.file_path = path;
  e.screenshot_reference = path;
  return e;
}

// ---- ingest ----

TEST(IngestTest, RecordsEverythingQueuedAndAFailingEventCostsOnlyItself) {
  testing::TestApp t;
  {
    auto e = t.state().engine->lock();
    ASSERT_TRUE(e->store().conn().exec(
        "CREATE TEMP TRIGGER poison BEFORE INSERT ON events WHEN NEW.title = 'poison' "
        "BEGIN SELECT RAISE(ABORT, 'poisoned row'); END;"));
  }
  auto [tx, rx] = make_channel<Event>();
  auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
  const DateTime t0 = at("2026-03-07T09:00:00Z");
  for (int i = 0; i < 450; ++i) {
    DateTime when = t0 + seconds(i);
    if (i % 100 == 7) {
      tx.send(screenshot(when, "/shots/s" + std::to_string(i) + ".png"));
    } else {
      tx.send(page_visit(when, "https://site.example/p" + std::to_string(i),
                         i == 250 ? "poison" : "Page " + std::to_string(i)));
    }
  }
  EXPECT_EQ(ingest_batch(*rx.recv(), rx, t.state().engine, jobs_tx, t.clock), 200u)
      << "one transaction takes at most 200 events";
  { auto done = std::move(tx); }
  ingest_loop(rx, t.state().engine, jobs_tx, t.clock);
  EXPECT_EQ(count(t, "SELECT count(*) FROM events"), 449);
  EXPECT_EQ(count(t, "SELECT count(*) FROM events WHERE title = 'poison'"), 0);
  std::vector<EnrichJob> jobs;
  while (auto j = jobs_rx.try_recv()) jobs.push_back(*j);
  ASSERT_EQ(jobs.size(), 5u);
  for (const auto& j : jobs) {
    EXPECT_EQ(j.kind, EnrichKind::PictureText);
    EXPECT_EQ(count(t, "SELECT count(*) FROM events WHERE id = " + std::to_string(j.event_id)), 1)
        << "a job names a committed row";
  }
  EXPECT_EQ(jobs[0].path, "/shots/s7.png");
}

TEST(IngestTest, EventsAfterALostTransactionAreRecordedOnTheirOwn) {
  // A failure that makes SQLite roll the whole transaction back must not lose the events
  // recorded before it in the same batch.
  testing::TestApp t;
  {
    auto e = t.state().engine->lock();
    ASSERT_TRUE(e->store().conn().exec(
        "CREATE TEMP TRIGGER poison BEFORE INSERT ON events WHEN NEW.title = 'poison' "
        "BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END;"));
  }
  auto [tx, rx] = make_channel<Event>();
  auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
  const DateTime t0 = at("2026-03-07T09:00:00Z");
  for (int i = 0; i < 10; ++i)
    tx.send(page_visit(t0 + seconds(i), "https://a.example/" + std::to_string(i),
                       i == 5 ? "poison" : "ok"));
  { auto done = std::move(tx); }
  ingest_loop(rx, t.state().engine, jobs_tx, t.clock);
  EXPECT_EQ(count(t, "SELECT count(*) FROM events"), 9);
}

// The disk fills up or fails while a batch is recorded, at every write in turn. A fault that
// passes costs no event: the batch is recorded again event by event. A disk that stays full
// costs what comes while it is full, and no more once there is space again. Each failure is told in
// the log in the failure's words, the events of earlier batches stay, and the store opens sound.
TEST(IngestTest, AFailingDiskLosesNothingThatCouldBeWrittenAndLeavesTheStoreSound) {
  using namespace vellumark::testing;
  const DateTime t0 = at("2026-03-07T09:00:00Z");
  for_each_fault_place(
      {kDiskFull, kWriteFailsOnce, kWriteCutShort}, [&](FaultyVfs& vfs, const auto& arm) {
        testing::TestApp t;
        auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
        auto ingest = [&](int first, int count) {
          auto [tx, rx] = make_channel<Event>();
          for (int i = first; i < first + count; ++i)
            tx.send(page_visit(t0 + seconds(i), "https://a.example/" + std::to_string(i), "ok"));
          { auto done = std::move(tx); }
          ingest_loop(rx, t.state().engine, jobs_tx, t.clock);
        };
        ingest(0, 5);
        LogLines log("vellumark_app::worker");
        arm();
        ingest(5, 20);
        vfs.heal();
        ingest(25, 3);  // space again: what comes now is recorded
        auto between = [&](int first, int end) {
          return count(t, "SELECT count(*) FROM events WHERE ts_start >= " +
                              std::to_string(to_ms(t0 + seconds(first))) + " AND ts_start < " +
                              std::to_string(to_ms(t0 + seconds(end))));
        };
        EXPECT_EQ(between(0, 5), 5);
        EXPECT_EQ(between(25, 28), 3);
        const auto recorded = count(t, "SELECT count(*) FROM events");
        if (!vfs.fault_persists()) EXPECT_EQ(recorded, 28);
        for (const std::string& line : log.lines())
          EXPECT_TRUE(line.starts_with("ingest failed: ") && line.find("disk") != std::string::npos)
              << line;
        if (vfs.fired()) EXPECT_FALSE(log.lines().empty()) << "the failure is told";
        t.state().engine.reset();
        EXPECT_EQ(reopened_integrity(t.ts.dir.path()), "ok");
        auto reopened = Store::open(t.ts.dir.path(), test_key());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->conn().query_int("SELECT count(*) FROM events").value(), recorded)
            << "what was recorded is what the next start finds";
      });
}

// What the word index finds for `term`, as event ids.
std::vector<std::int64_t> word_matches(testing::TestApp& t, const std::string& term) {
  auto e = t.state().engine->lock();
  auto stmt = e->store().conn().prepare(
      "SELECT rowid FROM events_fts WHERE events_fts MATCH ?1 ORDER BY rowid");
  std::vector<std::int64_t> ids;
  if (!stmt || !stmt->bind(1, term)) return ids;
  while (stmt->step().value_or(false)) ids.push_back(stmt->int64(0));
  return ids;
}

std::vector<std::int64_t> row_ids(testing::TestApp& t, const std::string& where) {
  auto e = t.state().engine->lock();
  auto stmt = e->store().conn().prepare("SELECT id FROM events WHERE " + where + " ORDER BY id");
  std::vector<std::int64_t> ids;
  while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->int64(0));
  return ids;
}

// The word index of what a drain recorded, its entries written at each batch's end, holds
// exactly the rows: an event that fails after its row was written leaves neither row nor
// words, and a batch whose word entries cannot be written is recorded again event by event.
TEST(IngestTest, TheWordIndexHoldsExactlyTheRecordedRows) {
  for (const bool entries_fail : {false, true}) {
    SCOPED_TRACE(entries_fail ? "the batch's word entries fail" : "plain drain");
    testing::TestApp t;
    {
      auto e = t.state().engine->lock();
      // The host is recorded after the row: failing there fails the event half-way.
      ASSERT_TRUE(e->store().conn().exec(
          "CREATE TEMP TRIGGER poison BEFORE INSERT ON event_domains WHEN NEW.domain = "
          "'poison.example' BEGIN SELECT RAISE(ABORT, 'poisoned host'); END;"));
      if (entries_fail)
        ASSERT_TRUE(
            e->store().conn().exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON fts_deferred BEGIN "
                                   "SELECT RAISE(ABORT, 'disk full'); END;"));
    }
    auto [tx, rx] = make_channel<Event>();
    auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
    const DateTime t0 = at("2026-03-07T09:00:00Z");
    for (int i = 0; i < 300; ++i) {
      // Every third visit returns to a page of a few events before (a merge that renames it).
      const int page = i % 3 == 2 ? i - 2 : i;
      const std::string host = i == 151 ? "poison.example" : "site.example";
      tx.send(page_visit(t0 + seconds(i), "https://" + host + "/p" + std::to_string(page),
                         (i % 2 ? "Heron " : "Egret ") + std::to_string(i)));
    }
    { auto done = std::move(tx); }
    ingest_loop(rx, t.state().engine, jobs_tx, t.clock);

    EXPECT_EQ(count(t, "SELECT count(*) FROM events"), 199) << "300 visits, 100 of them merged";
    EXPECT_EQ(count(t, "SELECT count(*) FROM events WHERE domain = 'poison.example'"), 0);
    EXPECT_EQ(count(t, "SELECT count(*) FROM fts_deferred"), 0);
    EXPECT_EQ(word_matches(t, "poison"), std::vector<std::int64_t>{});
    EXPECT_EQ(word_matches(t, "heron"), row_ids(t, "title LIKE 'Heron%'"));
    EXPECT_EQ(word_matches(t, "egret"), row_ids(t, "title LIKE 'Egret%'"));
    auto e = t.state().engine->lock();
    EXPECT_TRUE(e->store().conn().exec(
        "INSERT INTO events_fts(events_fts, rank) VALUES ('integrity-check', 1)"));
  }
}

// ---- enrich ----

struct EnrichFixture {
  testing::TestApp t;
  std::vector<std::string> tool_calls;
  std::string words = "Invoice total 42";
  EnrichTools tools;
  std::int64_t id = 0;

  EnrichFixture() {
    tools.make_thumbnail = [this](const fs::path& from, const fs::path& to) -> Result<void> {
      tool_calls.push_back("thumb " + from.string() + " " + to.filename().string());
      return {};
    };
    tools.read_words = [this](const fs::path& p) -> Result<PictureWords> {
      tool_calls.push_back("read " + p.string());
      if (words == "<fail>") return fail("unreadable picture");
      PictureWords w;
      w.text = words;
      w.lines = Json::array({{{"text", words}, {"x", 0.1}, {"y", 0.2}, {"w", 0.5}, {"h", 0.1}}});
      return w;
    };
    auto e = t.state().engine->lock();
    id = e->store().insert_event(screenshot(t.clock.now_utc(), "/shots/a.png")).value();
  }
  void run() {
    run_enrich_job(EnrichJob{EnrichKind::PictureText, id, "/shots/a.png"}, t.app, tools);
  }
  std::optional<std::string> text() {
    auto e = t.state().engine->lock();
    auto s = e->store().conn().prepare("SELECT text FROM events WHERE id = ?");
    (void)s->bind(1, id);
    (void)s->step();
    return s->optional_text(0);
  }
};

TEST(EnrichTest, APictureGetsItsThumbnailWordsLinesAndCard) {
  EnrichFixture f;
  f.t.shell.primary = Monitor{0, 0, 1920, 1080, 1.0};
  f.run();
  EXPECT_EQ(f.tool_calls,
            (std::vector<std::string>{"thumb /shots/a.png " + std::to_string(f.id) + ".jpg",
                                      "read /shots/a.png"}));
  EXPECT_EQ(f.text(), "Invoice total 42");
  EXPECT_EQ(count(f.t, "SELECT embedded FROM events"), 0) << "new text is embedded again";
  EXPECT_EQ(count(f.t, "SELECT json_array_length(metadata, '$.ocr_lines') FROM events"), 1);
  EXPECT_EQ(f.t.shell.calls(),
            (std::vector<std::string>{"emit memory-updated " + std::to_string(f.id),
                                      "create_window grab-card hidden",
                                      "move_window grab-card 1556 858", "show_window grab-card"}));
  EXPECT_EQ(f.t.sleeper.sleeps(), std::vector<milliseconds>{milliseconds(600)});
  auto spec = f.t.shell.window_spec("grab-card");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->page, "grab-card.html?id=" + std::to_string(f.id));
  EXPECT_FALSE(spec->decorations);
  EXPECT_FALSE(spec->focus);
  EXPECT_TRUE(spec->always_on_top);

  f.run();  // a second screenshot replaces the card
  EXPECT_EQ(f.t.shell.calls_starting("close_window"),
            std::vector<std::string>{"close_window grab-card"});
}

TEST(EnrichTest, CardRulesAndFailures) {
  struct Case {
    const char* name;
    std::string words;
    bool grab_card = true;
    bool paused = false;
    bool memory_updated;
    bool card;
  };
  const Case cases[] = {
      {"no words", "", true, false, true, false},
      {"one word", "Invoice", true, false, true, false},
      {"two words on two lines", "Invoice\nTotal", true, false, true, true},
      {"card switched off", "two words", false, false, true, false},
      {"memory paused", "two words", true, true, true, false},
      {"recognition failed", "<fail>", true, false, false, false},
  };
  for (const auto& c : cases) {
    EnrichFixture f;
    f.words = c.words;
    PrivacySettings s = f.t.settings();
    s.grab_card = c.grab_card;
    if (c.paused) s.paused_until = f.t.clock.now_utc() + hours(1);
    f.t.save(s);
    f.run();
    EXPECT_EQ(!f.t.shell.calls_starting("emit memory-updated").empty(), c.memory_updated) << c.name;
    EXPECT_EQ(f.t.shell.window_exists("grab-card"), c.card) << c.name;
    if (c.words == "" || c.words == "<fail>") {
      EXPECT_EQ(f.text(), std::nullopt) << "no words, or none read, leave the text as it was";
    }
  }
}

// The thumbnail's folder is made again below the data folder, but a data folder that is gone
// (an uninstall removed it while the job slept) is not brought back: the job makes no
// thumbnail and still reads the words.
TEST(EnrichTest, TheThumbnailGoesOnlyIntoADataFolderThatIsThere) {
  EnrichFixture f;
  const fs::path data = f.t.state().data_dir;
  fs::remove_all(data / "artifacts" / "thumbs");
  f.run();
  EXPECT_EQ(f.tool_calls.size(), 2u);
  EXPECT_TRUE(fs::is_directory(data / "artifacts" / "thumbs"));

  fs::remove_all(data);
  f.tool_calls.clear();
  f.run();
  EXPECT_EQ(f.tool_calls, std::vector<std::string>{"read /shots/a.png"});
  EXPECT_FALSE(fs::exists(data));
}

TEST(EnrichTest, DocumentsAreReadUnlessOnlyInTheCloudAndJobsArePaced) {
  testing::TestApp t;
  std::int64_t id;
  {
    auto e = t.state().engine->lock();
    id = e->store()
             .insert_event(file_event(t.clock.now_utc(), EventType::created, "/d/a.txt"))
             .value();
  }
  EnrichTools tools;
  std::vector<std::string> read;
  tools.extract_text = [&](const fs::path& p) {
    read.push_back(p.string());
    return Extraction{std::string("quarterly   report")};
  };
  t.folders.cloud_only = {"/d/cloud.pdf"};
  t.power.battery = true;
  auto [tx, rx] = make_channel<EnrichJob>();
  tx.send({EnrichKind::DocumentText, id, "/d/cloud.pdf"});
  tx.send({EnrichKind::DocumentText, id, ""});
  tx.send({EnrichKind::DocumentText, id, "/d/a.txt"});
  { auto done = std::move(tx); }
  enrich_loop(rx, t.app, tools);
  EXPECT_EQ(read, std::vector<std::string>{"/d/a.txt"});
  EXPECT_EQ(count(t, "SELECT text = 'quarterly report' FROM events"), 1);
  EXPECT_EQ(t.sleeper.sleeps(), std::vector<milliseconds>(3, milliseconds(1500)));
  EXPECT_TRUE(t.shell.calls().empty()) << "no event for extracted text";
}

// A document that stopped the PDF reader is marked, and the same file gets no further job.
TEST(EnrichTest, ADocumentThatStoppedTheReaderIsMarkedAndNotQueuedAgain) {
  testing::TestApp t;
  const std::string path = "/d/hostile.pdf";
  std::int64_t id;
  {
    auto e = t.state().engine->lock();
    auto outcome =
        e->record(file_event(t.clock.now_utc(), EventType::created, path), t.clock.now_utc());
    ASSERT_TRUE(outcome && outcome->stored() && outcome->stored()->job);
    id = outcome->stored()->id;
  }
  EnrichTools tools;
  tools.extract_text = [](const fs::path&) { return Extraction{std::nullopt, true}; };
  run_enrich_job({EnrichKind::DocumentText, id, path}, t.app, tools);

  EXPECT_EQ(count(t, "SELECT json_extract(metadata, '$.text_extraction') = 'stopped' FROM events"),
            1);
  auto e = t.state().engine->lock();
  auto again =
      e->record(file_event(t.clock.now_utc() + std::chrono::hours(2), EventType::opened, path),
                t.clock.now_utc() + std::chrono::hours(2));
  ASSERT_TRUE(again && again->stored());
  EXPECT_NE(again->stored()->id, id);
  EXPECT_FALSE(again->stored()->job) << "the file is not queued again";
}

TEST(GrabCardTest, PositionKeepsItsMarginsOnScaledAndOffsetMonitors) {
  EXPECT_EQ(grab_card_position({0, 0, 1920, 1080, 1.0}), std::make_pair(1556, 858));
  EXPECT_EQ(grab_card_position({1920, 0, 2880, 1800, 2.0}),
            std::make_pair(1920 + 2880 - 728, 1800 - 444));
  EXPECT_EQ(grab_card_position({0, 0, 100, 100, std::nan("")}), std::make_pair(100, 100));
}

// ---- maintenance ----

// Fails any batch that holds a text with "broken" in it; otherwise the hash embedder.
class FlakyEmbedder : public Embedder {
 public:
  int dim() const override { return kEmbeddingDim; }
  Result<std::vector<std::vector<float>>> embed(const std::vector<std::string>& texts) override {
    ++calls;
    for (const auto& t : texts)
      if (dead || t.find("broken") != std::string::npos) return fail("the model refused");
    return inner.embed(texts);
  }
  vellumark::testing::HashEmbedder inner;
  int calls = 0;
  bool dead = false;
};

TEST(MaintenanceTest, EmbeddingGivesVectorsAndSetsAsideWhatHasNoText) {
  auto model = std::make_unique<FlakyEmbedder>();
  FlakyEmbedder* flaky = model.get();
  testing::TestApp t(std::move(model));
  const DateTime t0 = at("2026-03-01T09:00:00Z");
  {
    auto e = t.state().engine->lock();
    Store& s = e->store();
    s.insert_event(page_visit(t0, "https://news.example/story", "A long story")).value();
    Event blank = make_event(SourceType::application, EventType::switched, t0 + seconds(1));
    blank.window_title = "ab";  // two bytes: nothing worth embedding
    s.insert_event(blank).value();
    Event wide = make_event(SourceType::application, EventType::switched, t0 + seconds(2));
    wide.window_title = "\u4e2d";  // one character of three bytes is embedded
    s.insert_event(wide).value();
    s.insert_event(make_event(SourceType::system, EventType::locked, t0 + seconds(3))).value();
    s.bit_index() = std::make_shared<BitIndex>();
  }
  EmbedStep step;
  {
    auto e = t.state().engine->lock();
    step = embed_step(*e, kEmbedBatch);
  }
  EXPECT_FALSE(step.idle);
  EXPECT_EQ(step.embedded, 2);
  EXPECT_EQ(step.set_aside, 1);
  EXPECT_EQ(count(t, "SELECT count(*) FROM vec_events"), 2);
  EXPECT_EQ(count(t, "SELECT count(*) FROM vec_bits"), 2);
  EXPECT_EQ(count(t, "SELECT embedded FROM events WHERE source = 'system'"), 0);
  EXPECT_EQ(
      count(t, "SELECT group_concat(embedded, '') FROM (SELECT embedded FROM events ORDER BY id)"),
      1210);
  {
    auto e = t.state().engine->lock();
    EXPECT_EQ(e->store().bit_index()->size(), 2u);
    // New text puts an event back in the queue; the next pass replaces its rows.
    ASSERT_TRUE(set_event_text(e->store(), 1, "now with words"));
    step = embed_step(*e, kEmbedBatch);
  }
  EXPECT_EQ(step.embedded, 1);
  EXPECT_EQ(count(t, "SELECT count(*) FROM vec_events"), 2);
  (void)flaky;
}

TEST(MaintenanceTest, AFailingEventNoLongerStallsEmbeddingAndADeadModelSetsNothingAside) {
  auto model = std::make_unique<FlakyEmbedder>();
  FlakyEmbedder* flaky = model.get();
  testing::TestApp t(std::move(model));
  const DateTime t0 = at("2026-03-01T09:00:00Z");
  {
    auto e = t.state().engine->lock();
    for (int i = 0; i < 20; ++i)
      e->store()
          .insert_event(page_visit(t0 + seconds(i), "https://x.example/" + std::to_string(i),
                                   i == 0 ? "broken page" : "good page " + std::to_string(i)))
          .value();
  }
  {
    auto e = t.state().engine->lock();
    auto step = embed_step(*e, kEmbedBatch);
    EXPECT_EQ(step.embedded, 15);
    EXPECT_EQ(step.set_aside, 1);
    step = embed_step(*e, kEmbedBatch);
    EXPECT_EQ(step.embedded, 4) << "the batch after the failing event moves on";
  }
  EXPECT_EQ(count(t, "SELECT embedded FROM events WHERE title = 'broken page'"), 2);

  {
    auto e = t.state().engine->lock();
    e->store()
        .insert_event(page_visit(t0 + hours(1), "https://x.example/new", "fresh page"))
        .value();
    flaky->dead = true;
    auto step = embed_step(*e, kEmbedBatch);
    EXPECT_TRUE(step.idle);
    EXPECT_EQ(step.set_aside, 0);
  }
  EXPECT_EQ(count(t, "SELECT embedded FROM events WHERE title = 'fresh page'"), 0);
}

// What the worker embeds is read back by the meaning search's parallel readers, which read
// only the plain vector table: the extension's table is emptied first, so a vector written
// there alone would not be found.
TEST(MaintenanceTest, VectorsTheWorkerEmbedsAreReadByTheParallelReaders) {
  testing::TestApp t(std::make_unique<vellumark::testing::HashEmbedder>());
  const DateTime t0 = at("2026-03-01T09:00:00Z");
  std::vector<std::int64_t> ids;
  std::map<std::int64_t, std::vector<float>> expected;
  auto e = t.state().engine->lock();
  Store& store = e->store();
  vellumark::testing::HashEmbedder model;
  for (int i = 0; i < 100; ++i) {
    Event page = page_visit(t0 + seconds(i), "https://x.example/" + std::to_string(i),
                            "page number " + std::to_string(i));
    ids.push_back(store.insert_event(page).value());
    expected[ids.back()] = model.embed({embed_input(embed_text(page))}).value().at(0);
  }
  for (;;) {
    auto step = embed_step(*e, kEmbedBatch);
    if (step.idle) break;
  }
  ASSERT_TRUE(store.conn().exec("DELETE FROM vec_events"));
  ASSERT_GT(store.readers().count(), 0u);
  ASSERT_TRUE(store.readers().ready()) << "the reads below must go to the readers";
  std::map<std::int64_t, std::vector<float>> got;
  ASSERT_TRUE(read_event_vectors(store, ids, [&](std::int64_t id, std::span<const float> v) {
    got[id] = std::vector<float>(v.begin(), v.end());
  }));
  EXPECT_EQ(got.size(), ids.size());
  EXPECT_TRUE(got == expected);
}

// A store whose vectors an older build embedded has them copied by the loop, a step a pass,
// without waiting the idle pause between steps.
TEST(MaintenanceTest, TheLoopCopiesTheVectorsOfAnOlderStore) {
  testing::TestApp t(std::make_unique<vellumark::testing::HashEmbedder>());
  {
    auto e = t.state().engine->lock();
    Store& store = e->store();
    std::vector<float> v(kEmbeddingDim, 0.5f);
    for (int i = 0; i < 3; ++i) {
      const std::int64_t id =
          store
              .insert_event(page_visit(t.clock.now_utc() - hours(1) + seconds(i),
                                       "https://a.example/" + std::to_string(i), "page words"))
              .value();
      ASSERT_TRUE(store.conn().execute("UPDATE events SET embedded = 1 WHERE id = ?", id));
      ASSERT_TRUE(store.conn().execute(
          "INSERT INTO vec_events(rowid, embedding) VALUES (?, ?)", id,
          Blob{{reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(float)}}));
    }
  }
  int passes = 0;
  t.sleeper.on_sleep([&](milliseconds) {
    if (++passes == 3) t.state().quitting->store(true);
  });
  maintenance_loop(t.app, nullptr);
  auto sleeps = t.sleeper.sleeps();
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0], milliseconds(400)) << "a step copied vectors";
  EXPECT_EQ(sleeps[1], milliseconds(20'000)) << "nothing left to copy or embed";
  EXPECT_EQ(count(t, "SELECT count(*) FROM event_vectors"), 3);
  auto e = t.state().engine->lock();
  EXPECT_EQ(e->store().kv_get("upgrade:event_vectors").value(), "done");
}

TEST(MaintenanceTest, RetentionRunsOnceADayAndOnlyDeletesWhatIsTooOld) {
  struct Case {
    const char* name;
    Retention retention;
    std::optional<std::chrono::hours> last_run_ago;
    int left;
    bool rewritten;
  };
  const Case cases[] = {
      {"year, ran 23 hours ago", Retention::year1, hours(23), 3, false},
      {"year, ran 25 hours ago", Retention::year1, hours(25), 2, true},
      {"never ran", Retention::days30, std::nullopt, 1, true},
      {"forever", Retention::forever, hours(25), 3, true},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    const DateTime now = t.clock.now_utc();
    {
      auto e = t.state().engine->lock();
      Store& s = e->store();
      s.insert_event(page_visit(now - hours(24 * 400), "https://old.example/", "old")).value();
      s.insert_event(page_visit(now - hours(24 * 40), "https://mid.example/", "mid")).value();
      s.insert_event(page_visit(now - hours(1), "https://new.example/", "new")).value();
      if (c.last_run_ago) {
        ASSERT_TRUE(s.kv_set("last_retention_run", format_rfc3339(now - *c.last_run_ago)));
      }
    }
    PrivacySettings s = t.settings();
    s.retention = c.retention;
    t.save(s);
    retention_step(t.state(), now);
    EXPECT_EQ(count(t, "SELECT count(*) FROM events"), c.left) << c.name;
    auto e = t.state().engine->lock();
    EXPECT_EQ(e->store().kv_get("last_retention_run").value() == format_rfc3339(now), c.rewritten)
        << c.name;
  }
}

// A compaction that quitting cut short runs again at the next start.
TEST(MaintenanceTest, ACompactionLeftDueRunsAtTheFirstPass) {
  testing::TestApp t;
  {
    auto e = t.state().engine->lock();
    ASSERT_TRUE(e->store().kv_set("compaction_due", "1"));
  }
  t.sleeper.on_sleep([&](milliseconds) {
    vellumark::testing::eventually([&] { return !t.state().compaction->busy(); }, seconds(60));
    t.state().quitting->store(true);
  });
  maintenance_loop(t.app, nullptr);
  t.state().threads->join(StopStage::makers, std::chrono::steady_clock::now() + seconds(60));
  auto e = t.state().engine->lock();
  EXPECT_EQ(e->store().kv_get("compaction_due").value(), std::nullopt);
}

TEST(MaintenanceTest, LoopRebuildsThreadsEveryFiveMinutesAndSleepsByWhatItDid) {
  testing::TestApp t(std::make_unique<vellumark::testing::HashEmbedder>());
  {
    auto e = t.state().engine->lock();
    for (int i = 0; i < 20; ++i)
      e->store()
          .insert_event(page_visit(t.clock.now_utc() - hours(1) + seconds(i),
                                   "https://a.example/" + std::to_string(i), "page words"))
          .value();
  }
  int passes = 0;
  t.sleeper.on_sleep([&](milliseconds) {
    if (++passes == 20) t.state().quitting->store(true);
  });
  maintenance_loop(t.app, nullptr);
  auto sleeps = t.sleeper.sleeps();
  ASSERT_EQ(sleeps.size(), 20u);
  EXPECT_EQ(sleeps[0], milliseconds(400));
  EXPECT_EQ(sleeps[1], milliseconds(400));
  EXPECT_EQ(sleeps[2], milliseconds(20'000)) << "nothing left to embed";
  // 2 x 400 ms + 18 x 20 s = 360.8 s: the first pass and one more rebuild.
  EXPECT_EQ(t.shell.calls_starting("emit threads-updated").size(), 2u);
  EXPECT_EQ(count(t, "SELECT count(*) FROM vec_events"), 20);
  {
    auto e = t.state().engine->lock();
    EXPECT_TRUE(e->store().kv_get("last_retention_run").value());
  }
}

TEST(MaintenanceTest, TheScanOfExistingFilesStartsOnlyWhenFoldersWaitAndCaptureRuns) {
  testing::TestApp t;
  vellumark::testing::TempDir home;
  fs::create_directories(home.path() / "Desktop");
  fs::create_directories(home.path() / "Documents");
  t.folders.folders = {home.path() / "Desktop", home.path() / "Documents",
                       home.path() / "Downloads" /* missing */, home.path() / "Desktop" / "Shots"};
  t.kv_set("indexed_folder:" + (home.path() / "Documents").string(), "2026-03-01T00:00:00Z");
  EXPECT_EQ(folders_to_scan(t.app), std::vector<std::string>{(home.path() / "Desktop").string()});

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> scans;
  ExistingScan scan = [&](const AppHandle&, std::vector<std::string> folders) {
    std::lock_guard lock(m);
    scans.push_back(folders);
    // scan_started stays set, as it does while a real scan runs: clearing it here would
    // let later passes start more detached scans that outlive this test's locals.
    cv.notify_all();
  };
  int passes = 0;
  t.sleeper.on_sleep([&](milliseconds) {
    if (++passes == 3) t.state().quitting->store(true);
  });
  maintenance_loop(t.app, scan);
  EXPECT_TRUE(scans.empty()) << "capture is off";

  t.state().capturing->store(true);
  t.state().quitting->store(false);
  passes = 0;
  maintenance_loop(t.app, scan);
  std::unique_lock lock(m);
  cv.wait_for(lock, seconds(10), [&] { return !scans.empty(); });
  ASSERT_FALSE(scans.empty());
  EXPECT_EQ(scans[0], std::vector<std::string>{(home.path() / "Desktop").string()});

  PrivacySettings s = t.settings();
  s.index_existing_files = false;
  t.save(s);
  EXPECT_TRUE(folders_to_scan(t.app).empty());
}

// ---- library ----

TEST(LibraryTest, PassesRunQuicklyWhileBusyAndAnnounceWhenCaughtUp) {
  struct Case {
    const char* name;
    std::size_t files;
    bool battery;
    std::vector<std::size_t> batches;
    std::vector<int> emitted_after;  // pass numbers (1-based) after which "library-updated" came
  };
  const Case cases[] = {
      {"1,000 files", 1000, false, {400, 400, 200, 0}, {4}},
      {"4,000 files",
       4000,
       false,
       {400, 400, 400, 400, 400, 400, 400, 400, 400, 400, 0},
       {4, 8, 11}},
      {"empty memory", 0, false, {0, 0}, {}},
      {"on battery", 100, true, {60, 40, 0}, {3}},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    t.power.battery = c.battery;
    std::size_t left = c.files;
    std::vector<std::size_t> batches;
    int pass_no = 0;
    std::vector<int> emitted;
    LibraryPass pass = [&](const WithStore&, std::size_t batch, std::span<const fs::path>) {
      batches.push_back(batch);
      std::size_t n = std::min(batch, left);
      left -= n;
      return n;
    };
    t.sleeper.on_sleep([&](milliseconds) {
      ++pass_no;
      if (!t.shell.calls_starting("emit library-updated").empty()) {
        emitted.push_back(pass_no);
        t.shell.clear_calls();
      }
      if (pass_no == static_cast<int>(c.batches.size())) t.state().quitting->store(true);
    });
    library_loop(t.app, pass);
    std::vector<std::size_t> handled;
    std::size_t remaining = c.files;
    for (auto b : batches) {
      std::size_t n = std::min(b, remaining);
      remaining -= n;
      handled.push_back(n);
    }
    EXPECT_EQ(handled, c.batches) << c.name;
    EXPECT_EQ(emitted, c.emitted_after) << c.name;
    auto sleeps = t.sleeper.sleeps();
    const milliseconds busy = c.battery ? milliseconds(2500) : milliseconds(250);
    for (size_t i = 0; i < sleeps.size(); ++i)
      EXPECT_EQ(sleeps[i], c.batches[i] ? busy : milliseconds(60'000)) << c.name << " pass " << i;
  }
}

TEST(LibraryTest, SwitchedOffTheLibraryAnnouncesWhatWasLeftAndRests) {
  testing::TestApp t;
  std::size_t calls = 0;
  LibraryPass pass = [&](const WithStore&, std::size_t, std::span<const fs::path>) {
    ++calls;
    return std::size_t{300};
  };
  t.sleeper.on_sleep([&](milliseconds) {
    if (calls == 1) {
      PrivacySettings s = t.settings();
      s.library_on = false;
      t.save(s);
    }
    if (t.sleeper.sleeps().size() == 2) t.state().quitting->store(true);
  });
  library_loop(t.app, pass);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(t.shell.calls_starting("emit library-updated").size(), 1u);
  EXPECT_EQ(t.sleeper.sleeps(),
            (std::vector<milliseconds>{milliseconds(250), milliseconds(60'000)}));
}

// A file recorded while the library rests wakes it: the pass that reads the file comes a few
// seconds after the file settled, not at the end of the minute's rest. On the real clock and
// the real sleeps; the deadline is well below that minute.
TEST(LibraryTest, ARecordedFileEndsTheRestOnceItSettles) {
  testing::TestApp t;
  SystemClock clock;
  SystemSleeper sleeper;
  t.platform.clock = &clock;
  t.platform.sleeper = &sleeper;
  std::mutex m;
  std::condition_variable changed;
  int passes = 0;
  LibraryPass pass = [&](const WithStore&, std::size_t, std::span<const fs::path>) {
    std::lock_guard lock(m);
    ++passes;
    changed.notify_all();
    return std::size_t{0};
  };
  std::thread loop([&] { library_loop(t.app, pass); });
  const auto passes_reach = [&](int n) {
    std::unique_lock lock(m);
    return changed.wait_for(lock, seconds(40), [&] { return passes >= n; });
  };
  ASSERT_TRUE(passes_reach(1));

  // A page visit is no file: recorded through the ingest worker, it wakes nothing.
  auto [tx, rx] = make_channel<Event>();
  auto [jobs_tx, jobs_rx] = make_channel<EnrichJob>();
  const auto files_recorded = [&] { note_new_files(*t.state().library_wake, clock, sleeper); };
  tx.send(page_visit(clock.now_utc(), "https://a.test/"));
  ingest_batch(*rx.recv(), rx, t.state().engine, jobs_tx, clock, files_recorded);
  EXPECT_FALSE(t.state().library_wake->due());
  tx.send(file_event(clock.now_utc(), EventType::created, "/home/u/Downloads/invoice.pdf"));
  ingest_batch(*rx.recv(), rx, t.state().engine, jobs_tx, clock, files_recorded);
  EXPECT_TRUE(passes_reach(2)) << "the new file was read before the rest ended";

  t.state().quitting->store(true);
  sleeper.interrupt();
  loop.join();
}

}  // namespace
}  // namespace vellumark::app
