#include "core/record/deletion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/store/bit_index.h"
#include "core/store/event_filter.h"
#include "core/store/event_vectors.h"
#include "core/store/store.h"
#include "core/store/write_gate.h"
#include "core/testing/test_store.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class DeletionTest : public ::testing::Test {
 protected:
  Store& store() { return t_.store; }
  Connection& conn() { return t_.store.conn(); }
  fs::path dir() const { return t_.dir.path(); }

  std::int64_t add_event(SourceType source, std::optional<std::string> file_path = {},
                         std::optional<std::string> screenshot = {},
                         std::optional<Json> metadata = {}) {
    Event e;
    e.timestamp_start = DateTime(std::chrono::milliseconds(1'770'000'000'000LL + next_++));
    e.source_type = source;
    e.window_title = "title " + std::to_string(next_);
    e.file_path = std::move(file_path);
    e.screenshot_reference = std::move(screenshot);
    e.metadata = std::move(metadata);
    auto id = store().insert_event(e);
    EXPECT_TRUE(id) << to_string(id.error());
    return *id;
  }

  // Vectors, sign bits, a found date and a thumbnail for an event.
  void attach(std::int64_t id, float value = 0.5f) {
    std::vector<float> v(384, value);
    v[id % 384] = -value;  // each event its own sign bits
    ASSERT_TRUE(store_event_vector(store(), id, v));
    ASSERT_TRUE(
        conn().execute("INSERT OR IGNORE INTO file_dates(source_ref, event_id, label, date, "
                       "snippet) VALUES (?, ?, "
                       "'due', "
                       "'2026-04-01', 's')",
                       "ref" + std::to_string(id), id));
    write_file(thumb_path(dir(), id), "jpeg");
  }

  std::int64_t add_thread(const std::vector<std::int64_t>& events) {
    auto added = conn().execute(
        "INSERT INTO threads(title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES ('t', 0, 1, '{}', '[]', '[]', '[]', 0.5)");
    EXPECT_TRUE(added);
    std::int64_t thread = conn().last_insert_rowid();
    for (std::int64_t e : events)
      EXPECT_TRUE(conn().execute("INSERT INTO thread_events(thread_id, event_id) VALUES (?, ?)",
                                 thread, e));
    return thread;
  }

  void add_file_info(const std::string& path, std::int64_t event_id) {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO file_info(path, event_id, name, ext, scanned_ms) VALUES (?, ?, 'n', 'e', 0)",
        path, event_id));
  }

  std::int64_t count(const std::string& sql) {
    auto n = conn().query_int(sql);
    EXPECT_TRUE(n) << sql;
    return n && *n ? **n : -1;
  }

  // Loads the stored bits into the store's bit-index slot, as the first search would.
  void load_bit_index_slot() {
    auto loaded = load_bit_index(store());
    ASSERT_TRUE(loaded) << to_string(loaded.error());
    std::lock_guard lock(store().bit_index_mutex());
    store().bit_index() = std::make_shared<BitIndex>(std::move(*loaded));
  }
  // The ids the slot holds, or none when it is empty.
  std::optional<std::set<std::int64_t>> indexed_ids() {
    std::lock_guard lock(store().bit_index_mutex());
    if (!store().bit_index()) return std::nullopt;
    const auto ids = store().bit_index()->ids();
    return std::set<std::int64_t>(ids.begin(), ids.end());
  }

  testing::TestStore t_;
  int next_ = 0;
};

// Counts the statements run on the connection by their text, with the number of "?" in each.
struct StatementLog {
  std::vector<std::pair<std::string, int>> statements;
  static int on_trace(unsigned, void* self, void*, void* text) {
    std::string sql = static_cast<const char*>(text);
    if (sql.starts_with("--")) return 0;  // a trigger subprogram of the statement before
    int marks = 0;
    for (char c : sql) marks += c == '?';
    static_cast<StatementLog*>(self)->statements.emplace_back(sql, marks);
    return 0;
  }
  std::vector<int> marks_of(std::string_view prefix) const {
    std::vector<int> out;
    for (const auto& [sql, marks] : statements)
      if (sql.starts_with(prefix)) out.push_back(marks);
    return out;
  }
};

TEST_F(DeletionTest, DeletesInChunksOfFiveHundred) {
  std::vector<std::int64_t> ids;
  ASSERT_TRUE(conn().exec("BEGIN"));
  for (int i = 0; i < 1201; ++i) ids.push_back(add_event(SourceType::browser));
  ASSERT_TRUE(conn().exec("COMMIT"));
  attach(ids.front());
  attach(ids.back());
  add_event(SourceType::file);  // a survivor

  StatementLog log;
  sqlite3_trace_v2(conn().handle(), SQLITE_TRACE_STMT, &StatementLog::on_trace, &log);
  auto deleted = delete_where(store(), EventCriteria{.source = SourceType::browser});
  sqlite3_trace_v2(conn().handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(deleted) << to_string(deleted.error());
  EXPECT_EQ(*deleted, 1201u);

  const std::vector<int> chunks = {500, 500, 201};
  for (const char* head :
       {"DELETE FROM vec_events WHERE rowid IN", "DELETE FROM vec_bits WHERE rowid IN",
        "DELETE FROM event_vectors WHERE id IN", "DELETE FROM thread_events WHERE event_id IN",
        "DELETE FROM file_dates WHERE event_id IN", "DELETE FROM events WHERE id IN"})
    EXPECT_EQ(log.marks_of(head), chunks) << head;

  EXPECT_EQ(count("SELECT count(*) FROM events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vec_events"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM vec_bits"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM event_vectors"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM events_fts WHERE events_fts MATCH 'title'"), 1);
  EXPECT_FALSE(fs::exists(thumb_path(dir(), ids.front())));
  EXPECT_FALSE(fs::exists(thumb_path(dir(), ids.back())));
}

TEST_F(DeletionTest, RemovesOrphanedThreadsAndFileRecordsOnly) {
  std::int64_t a = add_event(SourceType::file, "/docs/a.pdf");
  std::int64_t b = add_event(SourceType::file, "/docs/b.pdf");
  std::int64_t c = add_event(SourceType::file, "/docs/c.pdf");
  std::int64_t only_a = add_thread({a});
  std::int64_t a_and_b = add_thread({a, b});
  std::int64_t only_c = add_thread({c});
  add_file_info("/docs/a.pdf", a);
  add_file_info("/docs/c.pdf", c);
  add_file_info("/docs/gone-long-ago.pdf", 999);  // no event refers to it any more

  auto deleted = delete_where(store(), EventCriteria{.id = a});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1u);

  auto thread_exists = [&](std::int64_t id) {
    return count("SELECT count(*) FROM threads WHERE id = " + std::to_string(id)) == 1;
  };
  EXPECT_FALSE(thread_exists(only_a));
  EXPECT_TRUE(thread_exists(a_and_b));
  EXPECT_TRUE(thread_exists(only_c));
  EXPECT_EQ(
      count("SELECT count(*) FROM thread_events WHERE thread_id = " + std::to_string(a_and_b)), 1);
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM file_info WHERE path = '/docs/c.pdf'"), 1);
}

TEST_F(DeletionTest, AConditionMatchingNothingStillClearsOrphans) {
  std::int64_t a = add_event(SourceType::file, "/docs/a.pdf");
  add_file_info("/docs/orphan.pdf", 5);
  add_thread({});
  attach(a);
  load_bit_index_slot();
  auto deleted = delete_where(store(), EventCriteria{.id = a + 100});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 0u);
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM threads"), 0);
  EXPECT_EQ(indexed_ids(), std::set<std::int64_t>{a});
}

TEST_F(DeletionTest, RemovesOnlyPicturesInsideTheArtifactsFolder) {
  const fs::path artifacts = artifacts_dir(dir());
  const fs::path kept_by_app = artifacts / "clipboard" / "copied.png";
  const fs::path users_own = dir() / "Desktop" / "Screenshot 1.png";
  const fs::path database = dir() / "memory.sqlite";
  const fs::path escaping = artifacts / "clipboard" / ".." / ".." / "memory.sqlite";
  const fs::path sibling = dir() / "artifacts-old" / "x.png";
  for (const auto& p : {kept_by_app, users_own, sibling}) write_file(p, "png");

  std::int64_t a = add_event(SourceType::clipboard, {}, kept_by_app.string());
  std::int64_t b = add_event(SourceType::screenshot, {}, users_own.string());
  add_event(SourceType::screenshot, {}, escaping.string());
  add_event(SourceType::screenshot, {}, sibling.string());
  write_file(thumb_path(dir(), b), "jpeg");

  auto deleted = delete_where(store(), EventCriteria{});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 4u);
  EXPECT_FALSE(fs::exists(kept_by_app));
  EXPECT_FALSE(fs::exists(thumb_path(dir(), b)));
  EXPECT_TRUE(fs::exists(users_own));
  EXPECT_TRUE(fs::exists(sibling));
  EXPECT_TRUE(fs::exists(database));  // a stored path with ".." never reaches outside
  (void)a;
}

// Links planted under the artifacts folder must never lead a removal out of the data folder:
// a linked folder is not entered and a linked file goes itself, never its target.
TEST_F(DeletionTest, LinksUnderTheArtifactsFolderNeverLeadARemovalOutside) {
  enum class Plant { ThumbsFolder, FolderInClipboard, FileInClipboard, ArtifactsFolder };
  struct Case {
    const char* name;
    Plant plant;
    bool everything;  // delete_all rather than delete_where
  } cases[] = {
      {"thumbs linked to another folder", Plant::ThumbsFolder, false},
      {"thumbs linked to another folder, all erased", Plant::ThumbsFolder, true},
      {"a linked folder inside clipboard", Plant::FolderInClipboard, false},
      {"a linked folder inside clipboard, all erased", Plant::FolderInClipboard, true},
      {"a linked file inside clipboard", Plant::FileInClipboard, false},
      {"a linked file inside clipboard, all erased", Plant::FileInClipboard, true},
      {"the artifacts folder itself linked", Plant::ArtifactsFolder, false},
      {"the artifacts folder itself linked, all erased", Plant::ArtifactsFolder, true},
  };
  for (const Case& c : cases) {
    testing::TempDir outside;
    testing::TestStore t;
    const fs::path artifacts = artifacts_dir(t.dir.path());
    const fs::path precious = outside / "precious.jpg";
    write_file(precious, "the user's own");
    write_file(outside / "x", "the user's own");
    Event e;
    e.timestamp_start = DateTime(std::chrono::milliseconds(1'770'000'000'000LL));
    e.source_type = SourceType::clipboard;
    auto id = t.store.insert_event(e);
    ASSERT_TRUE(id);
    fs::path link;
    switch (c.plant) {
      case Plant::ThumbsFolder:
        fs::create_directories(artifacts);
        fs::remove_all(artifacts / "thumbs");
        fs::create_directory_symlink(outside.path(), artifacts / "thumbs");
        fs::rename(precious, thumb_path(t.dir.path(), *id));  // the thumbnail's name, outside
        link = artifacts / "thumbs";
        break;
      case Plant::FolderInClipboard:
        fs::create_directories(artifacts / "clipboard");
        fs::create_directory_symlink(outside.path(), artifacts / "clipboard" / "link");
        fs::rename(outside / "x", precious);
        ASSERT_TRUE(t.store.conn().execute(
            "UPDATE events SET screenshot = ? WHERE id = ?",
            (artifacts / "clipboard" / "link" / "precious.jpg").string(), *id));
        link = artifacts / "clipboard" / "link";
        break;
      case Plant::FileInClipboard:
        fs::create_directories(artifacts / "clipboard");
        fs::create_symlink(precious, artifacts / "clipboard" / "copy.png");
        ASSERT_TRUE(t.store.conn().execute("UPDATE events SET screenshot = ? WHERE id = ?",
                                           (artifacts / "clipboard" / "copy.png").string(), *id));
        link = artifacts / "clipboard" / "copy.png";
        break;
      case Plant::ArtifactsFolder:
        fs::remove_all(artifacts);
        fs::create_directories(outside / "thumbs");
        fs::create_directories(outside / "clipboard");
        fs::create_directory_symlink(outside.path(), artifacts);
        fs::rename(precious, thumb_path(t.dir.path(), *id));
        write_file(outside / "clipboard" / "precious.jpg", "the user's own");
        link = artifacts;
        break;
    }
    const auto files_outside = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::recursive_directory_iterator(outside.path()))
        if (!entry.is_directory()) names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = files_outside();
    ASSERT_FALSE(before.empty()) << c.name;
    if (c.everything)
      ASSERT_TRUE(delete_all(t.store)) << c.name;
    else
      ASSERT_EQ(delete_where(t.store, EventCriteria{}).value_or(0), 1u) << c.name;
    EXPECT_EQ(files_outside(), before) << c.name;
    // A link is removed itself where a file of its name would be (a picture of a deleted
    // event, or anything in a folder that erasing everything empties); the artifacts folder
    // and its own folders are never removed, whatever they are.
    const bool link_removed =
        c.plant == Plant::FileInClipboard || (c.plant == Plant::FolderInClipboard && c.everything);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(link)), !link_removed) << c.name;
  }
}

TEST_F(DeletionTest, AFailedDeletionRollsBackAndRemovesNoFile) {
  std::int64_t a = add_event(SourceType::browser);
  attach(a);
  std::int64_t thread = add_thread({a});
  load_bit_index_slot();
  // The last of the deletes fails, after the vectors and links are already gone.
  ASSERT_TRUE(conn().exec(
      "CREATE TEMP TRIGGER refuse BEFORE DELETE ON events BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END;"));
  auto deleted = delete_where(store(), EventCriteria{.id = a});
  ASSERT_FALSE(deleted);
  EXPECT_NE(to_string(deleted.error()).find("refused"), std::string::npos);
  EXPECT_EQ(count("SELECT count(*) FROM events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vec_events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vec_bits"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM thread_events WHERE thread_id = " + std::to_string(thread)),
            1);
  EXPECT_TRUE(fs::exists(thumb_path(dir(), a)));
  EXPECT_EQ(indexed_ids(), std::set<std::int64_t>{a});  // nothing was deleted
}

// The loaded index is kept current in place: after deletions and new or replaced vectors it
// holds exactly what a fresh load of the table gives, so a search needs no reload.
TEST_F(DeletionTest, TheLoadedBitIndexFollowsDeletionsAndNewVectors) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(add_event(i % 3 == 0 ? SourceType::clipboard : SourceType::browser));
    attach(ids.back());
  }
  load_bit_index_slot();
  auto deleted =
      delete_where(store(), EventCriteria{.source = SourceType::clipboard});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 14u);
  std::int64_t added = add_event(SourceType::browser);
  attach(added);
  attach(ids[1], -0.25f);  // a vector written again replaces the bits
  ASSERT_TRUE(delete_where(store(), EventCriteria{.id = ids[2]}));

  auto fresh = load_bit_index(store());
  ASSERT_TRUE(fresh);
  std::lock_guard lock(store().bit_index_mutex());
  ASSERT_TRUE(store().bit_index());
  const BitIndex& kept = *store().bit_index();
  ASSERT_EQ(kept.size(), fresh->size());
  EXPECT_EQ(kept.size(), 40u - 14u + 1u - 1u);
  for (std::int64_t id : fresh->ids()) EXPECT_EQ(kept.find(id), fresh->find(id)) << id;
  EXPECT_FALSE(kept.find(ids[0]));
  EXPECT_TRUE(kept.find(added));
}

TEST_F(DeletionTest, DeleteNoteMatchesBothTheApplicationAndTheNoteId) {
  auto note = [&](const char* app, const char* id) {
    return add_event(SourceType::note, {}, {}, Json{{"notes_app", app}, {"note_id", id}});
  };
  note("notes", "n1");
  note("notes", "n1");
  std::int64_t other_note = note("notes", "n2");
  std::int64_t other_app = note("journal", "n1");
  std::int64_t not_a_note =
      add_event(SourceType::file, {}, {}, Json{{"notes_app", "notes"}, {"note_id", "n1"}});

  auto deleted = delete_note(store(), "notes", "n1");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 2u);
  for (std::int64_t id : {other_note, other_app, not_a_note})
    EXPECT_EQ(count("SELECT count(*) FROM events WHERE id = " + std::to_string(id)), 1) << id;
}

TEST_F(DeletionTest, DeleteAllErasesTheMemoryAndKeepsTheSettings) {
  std::int64_t a = add_event(SourceType::browser);
  attach(a);
  add_thread({a});
  add_file_info("/docs/a.pdf", a);
  ASSERT_TRUE(conn().exec(
      "INSERT INTO search_log(ts, results) VALUES (1, 2);"
      "INSERT INTO search_found(ts, rank, ms, is_file) VALUES (1, 1, 5, 0);"
      "INSERT INTO search_feedback(ts, found) VALUES (1, 1);"
      "INSERT INTO tidy_actions(group_id, kind, old_path, ts) VALUES ('g', 'move', '/a', 1);"
      "INSERT INTO tidy_hidden(key, kind) VALUES ('k', 'dup');"));
  for (const char* key :
       {"privacy_settings", "app:last_run_version", "app:upgraded_to", "send_selection",
        "lib:tidy_count", "lib:found:2026-03-07", "quick_learned"})
    ASSERT_TRUE(store().kv_set(key, "1"));
  const fs::path artifacts = artifacts_dir(dir());
  for (const char* folder : {"thumbs", "clipboard", "lib-thumbs"})
    write_file(artifacts / folder / "x.jpg", "jpeg");
  fs::create_directories(artifacts / "clipboard" / "sub");
  write_file(dir() / "memory.sqlite.bak-2.0.0", "old copy of everything");
  load_bit_index_slot();

  ASSERT_TRUE(delete_all(store()));

  for (const char* table : {"events", "threads", "thread_events", "vec_events", "vec_bits",
                            "event_vectors", "file_info", "file_paths", "file_dates", "search_log",
                            "search_found", "search_feedback", "tidy_actions", "tidy_hidden"})
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  EXPECT_EQ(count("SELECT count(*) FROM events_fts WHERE events_fts MATCH 'title'"), 0);
  std::map<std::string, bool> kept = {{"privacy_settings", true}, {"app:last_run_version", true},
                                      {"app:upgraded_to", true},  {"send_selection", true},
                                      {"lib:tidy_count", false},  {"lib:found:2026-03-07", false},
                                      {"quick_learned", false}};
  for (const auto& [key, present] : kept) {
    auto value = store().kv_get(key);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->has_value(), present) << key;
  }
  for (const char* folder : {"thumbs", "clipboard", "lib-thumbs"}) {
    EXPECT_TRUE(fs::is_directory(artifacts / folder)) << folder;
    EXPECT_FALSE(fs::exists(artifacts / folder / "x.jpg")) << folder;
  }
  EXPECT_FALSE(fs::exists(dir() / "memory.sqlite.bak-2.0.0"));
  EXPECT_EQ(indexed_ids(), std::set<std::int64_t>{});  // loaded, and empty
}

TEST_F(DeletionTest, MergeEventMetadataReplacesAndAddsMembers) {
  struct Case {
    std::optional<std::string> stored;  // raw column text
    Json patch;
    Json expected;
  } cases[] = {
      {R"({"b":0,"c":3})", Json{{"a", 1}, {"b", 2}}, Json{{"a", 1}, {"b", 2}, {"c", 3}}},
      {std::nullopt, Json{{"a", 1}, {"b", 2}}, Json{{"a", 1}, {"b", 2}}},
      {"not json", Json{{"a", 1}}, Json{{"a", 1}}},
      {"[1,2]", Json{{"a", 1}}, Json{{"a", 1}}},
      {R"({"keep":true})", Json::array({1}), Json{{"keep", true}}},
  };
  for (const auto& c : cases) {
    std::int64_t id = add_event(SourceType::browser);
    ASSERT_TRUE(conn().execute("UPDATE events SET metadata = ? WHERE id = ?", c.stored, id));
    ASSERT_TRUE(merge_event_metadata(store(), id, c.patch));
    auto stmt = conn().prepare("SELECT metadata FROM events WHERE id = ?");
    ASSERT_TRUE(stmt && stmt->bind(1, id) && stmt->step().value_or(false));
    EXPECT_EQ(*parse_json(stmt->text(0)), c.expected) << c.stored.value_or("NULL");
  }
  EXPECT_TRUE(merge_event_metadata(store(), 424242, Json{{"a", 1}}));  // no such event

  // The pages that service filters look up follow the merge: the page a patch names is found
  // by its host, and the page it replaced no longer is.
  const std::int64_t download = add_event(SourceType::download);
  ASSERT_TRUE(merge_event_metadata(store(), download, Json{{"referrer", "https://old.example/"}}));
  ASSERT_TRUE(merge_event_metadata(store(), download, Json{{"referrer", "https://Mail.Example/"}}));
  auto found_by = [&](const char* host) {
    FilterCheck check(store(), EventFilter{.domains = {host}});
    auto ids = check.domain_ids();
    return ids && *ids && std::count((*ids)->begin(), (*ids)->end(), download) == 1;
  };
  EXPECT_TRUE(found_by("mail.example"));
  EXPECT_FALSE(found_by("old.example"));
}

TEST(LiesInside, ComparesWholeComponentsAndRefusesParentSteps) {
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"/data/artifacts/thumbs/1.jpg", true},
      {"/data/artifacts/./clipboard/a.png", true},
      {"/data/artifacts", false},
      {"/data/artifacts/", false},
      {"/data/artifacts-old/a.png", false},
      {"/data/artifacts/../memory.sqlite", false},
      {"/data/artifacts/x/../y.png", false},
      {"data/artifacts/a.png", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lies_inside(c.path, "/data/artifacts/"), c.inside) << c.path;
}

// ---- In short holds ----

// Holds of the store that count themselves and run `between` before each after the first, as
// the recorder would write while a deletion in steps has let go of the engine's mutex.
class CountingHolds final : public StoreHolds {
 public:
  CountingHolds(Store& store, std::function<void(Store&)> between = {})
      : store_(store), between_(std::move(between)) {}
  Result<void> hold(const std::function<Result<void>(Store&)>& work) override {
    if (holds_++ > 0 && between_) between_(store_);
    return work(store_);
  }
  int holds() const { return holds_; }

 private:
  Store& store_;
  std::function<void(Store&)> between_;
  int holds_ = 0;
};

TEST_F(DeletionTest, InStepsDeletesWhatMatchedWhenItBeganWithAllThatHangsOnIt) {
  std::vector<std::int64_t> ids;
  ASSERT_TRUE(conn().exec("BEGIN"));
  for (int i = 0; i < 700; ++i) ids.push_back(add_event(SourceType::file, "/docs/f.pdf"));
  ASSERT_TRUE(conn().exec("COMMIT"));
  const std::int64_t kept = add_event(SourceType::browser);
  for (std::int64_t id : {ids.front(), ids[350], ids.back()}) attach(id);
  attach(kept);
  add_thread({ids.front(), ids.back()});
  const std::int64_t shared = add_thread({ids[350], kept});
  add_file_info("/docs/f.pdf", ids.front());
  load_bit_index_slot();

  std::vector<std::int64_t> recorded;
  CountingHolds holds(store(), [&](Store&) {
    if (recorded.empty()) recorded.push_back(add_event(SourceType::file, "/docs/f.pdf"));
  });
  auto deleted = delete_where_in_steps(holds, EventCriteria{.source = SourceType::file});
  ASSERT_TRUE(deleted) << to_string(deleted.error());
  EXPECT_EQ(*deleted, 700u);
  EXPECT_GE(holds.holds(), 2);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM events"), 2) << "the event recorded meanwhile stays";
  EXPECT_EQ(count("SELECT count(*) FROM events WHERE id = " + std::to_string(recorded[0])), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vec_events"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM event_vectors"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM file_dates"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM threads"), 1);
  EXPECT_EQ(count("SELECT thread_id FROM thread_events"), shared);
  EXPECT_EQ(count("SELECT count(*) FROM file_info"), 1) << "its path is still recorded";
  EXPECT_EQ(indexed_ids(), (std::set<std::int64_t>{kept}));
  EXPECT_FALSE(fs::exists(thumb_path(dir(), ids[350])));
  EXPECT_TRUE(fs::exists(thumb_path(dir(), kept)));
}

// `count` words of a page's text, the same on every page.
std::string page_words(int count) {
  std::string words;
  for (int w = 0; w < count; ++w) words += "word" + std::to_string(w * 7919 % 100000) + " ";
  return words;
}

// The `i`th page of the plain stores below: a forgotten one has its own site and title.
Event visited_page(const std::string& words, int i, bool forgotten) {
  Event e;
  e.timestamp_start = DateTime(std::chrono::milliseconds(1'770'000'000'000LL + i * 60'000));
  e.source_type = SourceType::browser;
  e.event_type = EventType::visited;
  e.url = forgotten ? "https://forget-me.example.net/p/" + std::to_string(i)
                    : "https://kept.example.org/p/" + std::to_string(i);
  e.window_title = forgotten ? "zqxforgotten" : "kept page";
  e.extracted_text = words + "number" + std::to_string(i);
  return e;
}

// On a plain store, whose bytes can be read: once the compaction has run, nothing of a
// forgotten page is left in the file or its log, neither its address nor a word of it, and
// the file has given its free pages back.
TEST(CompactionInSteps, LeavesNoByteOfAForgottenPageInTheFileOrItsLog) {
  testing::TempDir dir;
  auto store = Store::open(dir.path(), "");
  ASSERT_TRUE(store) << to_string(store.error());
  const std::string words = page_words(300);
  auto page = [&](int i, bool forgotten) {
    ASSERT_TRUE(store->insert_event(visited_page(words, i, forgotten)));
  };
  ASSERT_TRUE(store->conn().exec("BEGIN"));
  for (int i = 0; i < 3000; ++i) page(i, i % 100 == 7);
  ASSERT_TRUE(store->conn().exec("COMMIT"));
  // Recorded a batch at a time, as the recorder does: the index in many segments.
  for (int batch = 0; batch < 20; ++batch) {
    ASSERT_TRUE(store->conn().exec("BEGIN"));
    for (int i = 0; i < 20; ++i) page(3000 + batch * 20 + i, i == 3);
    ASSERT_TRUE(store->conn().exec("COMMIT"));
  }
  const fs::path file = dir.path() / "memory.sqlite";
  const fs::path log = dir.path() / "memory.sqlite-wal";
  auto bytes = [&] {
    std::string all = testing::read_file(file);
    if (fs::exists(log)) all += testing::read_file(log);
    return all;
  };
  for (const char* trace : {"forget-me.example.net", "zqxforgotten"})
    ASSERT_NE(bytes().find(trace), std::string::npos) << "before: " << trace;
  const auto size_before = fs::file_size(file) + (fs::exists(log) ? fs::file_size(log) : 0);

  CountingHolds holds(*store);
  auto deleted =
      delete_where_in_steps(holds, EventCriteria{.domain = std::string("forget-me.example.net")});
  ASSERT_TRUE(deleted) << to_string(deleted.error());
  EXPECT_EQ(*deleted, 50u);
  // Half the memory goes too, so that there is space to give back.
  ASSERT_TRUE(delete_where_in_steps(holds, EventCriteria{.up_to_id = 1700}));
  ASSERT_TRUE(compact_in_steps(holds));
  for (const char* trace : {"forget-me.example.net", "zqxforgotten"})
    EXPECT_EQ(bytes().find(trace), std::string::npos) << "after: " << trace;
  EXPECT_EQ(store->conn().query_int("PRAGMA freelist_count").value_or(std::nullopt), 0);
  EXPECT_LT(fs::file_size(file) + (fs::exists(log) ? fs::file_size(log) : 0),
            size_before * 7 / 10);
  EXPECT_GT(holds.holds(), 3);
  auto kept = store->conn().query_int(
      "SELECT count(*) FROM events_fts WHERE events_fts MATCH 'kept AND number2000'");
  EXPECT_EQ(kept.value_or(std::nullopt), 1) << "a page after those deleted is kept";
  auto stmt = store->conn().prepare("PRAGMA integrity_check");
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  EXPECT_EQ(stmt->text(0), "ok");
}

// Holds as the application's are: a user of the store passes a gate before it takes the lock,
// and the compaction's merge runs beside the lock through that gate. Counts the merge's calls.
class GatedHolds final : public StoreHolds {
 public:
  explicit GatedHolds(Store& store) : store_(store) {}
  Result<void> hold(const std::function<Result<void>(Store&)>& work) override {
    gate_.enter();
    Result<void> done;
    {
      std::lock_guard lock(mutex_);
      done = work(store_);
    }
    gate_.leave();
    return done;
  }
  bool works_beside() override { return true; }
  bool beside(const std::function<void()>& write) override {
    ++besides_;
    return gate_.alone(write, {});
  }
  int besides() const { return besides_; }

 private:
  Store& store_;
  WriteGate gate_;
  std::mutex mutex_;
  std::atomic<int> besides_{0};
};

// Counts the times the store's connection found the file's write lock taken, and tries again
// as its busy timeout would.
int count_busy(void* waits, int) {
  ++*static_cast<std::atomic<int>*>(waits);
  std::this_thread::yield();
  return 1;
}

// The merge runs on a connection of its own while pages are recorded in holds of the store's:
// the recordings never meet its write lock (so never wait for it holding the lock), every one
// is kept, and nothing of the forgotten pages is left in the file or its log.
TEST(CompactionInSteps, BesideTheLockRecordingGoesOnAndNothingForgottenIsLeft) {
  testing::TempDir dir;
  auto store = Store::open(dir.path(), "");
  ASSERT_TRUE(store) << to_string(store.error());
  const std::string words = page_words(200);
  auto page = [&](Store& s, int i, bool forgotten) {
    return s.insert_event(visited_page(words, i, forgotten));
  };
  // A batch at a time, as the recorder writes: the index in many segments to merge.
  for (int batch = 0; batch < 60; ++batch) {
    ASSERT_TRUE(store->conn().exec("BEGIN"));
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(page(*store, batch * 25 + i, i == 3));
    ASSERT_TRUE(store->conn().exec("COMMIT"));
  }
  GatedHolds holds(*store);
  ASSERT_TRUE(
      delete_where_in_steps(holds, EventCriteria{.domain = std::string("forget-me.example.net")}));

  std::atomic<int> busy{0};
  sqlite3_busy_handler(store->conn().handle(), &count_busy, &busy);
  std::atomic<bool> compacted{false};
  std::vector<std::int64_t> recorded;
  // A page after each of the merge's calls, as a busy recorder would (each a segment more to
  // merge), and a few hundred at most, so that the merge gets to its end.
  std::thread recorder([&] {
    for (int i = 0, calls = 0; (!compacted && i < 300) || i < 20; ++i) {
      while (!compacted && holds.besides() == calls) std::this_thread::yield();
      calls = holds.besides();
      auto r = holds.hold([&](Store& s) -> Result<void> {
        auto id = page(s, 10'000 + i, false);
        if (!id) return fail(id.error());
        recorded.push_back(*id);
        return {};
      });
      ASSERT_TRUE(r) << to_string(r.error());
    }
  });
  auto done = compact_in_steps(holds);
  compacted = true;
  recorder.join();
  ASSERT_TRUE(done) << to_string(done.error());
  EXPECT_GT(holds.besides(), 0) << "the merge ran beside the lock";
  EXPECT_EQ(busy.load(), 0) << "a recording met the merge's write lock";

  const fs::path file = dir.path() / "memory.sqlite";
  const fs::path log = dir.path() / "memory.sqlite-wal";
  std::string bytes = testing::read_file(file);
  if (fs::exists(log)) bytes += testing::read_file(log);
  for (const char* trace : {"forget-me.example.net", "zqxforgotten"})
    EXPECT_EQ(bytes.find(trace), std::string::npos) << trace;
  EXPECT_EQ(
      store->conn()
          .query_int("SELECT count(*) FROM events WHERE id >= " + std::to_string(recorded.front()))
          .value_or(std::nullopt),
      static_cast<std::int64_t>(recorded.size()));
  auto found = store->conn().query_int(
      "SELECT count(*) FROM events_fts WHERE events_fts MATCH 'kept AND number10000'");
  EXPECT_EQ(found.value_or(std::nullopt), 1) << "a page recorded meanwhile is found";
  auto stmt = store->conn().prepare("PRAGMA integrity_check");
  ASSERT_TRUE(stmt && stmt->step().value_or(false));
  EXPECT_EQ(stmt->text(0), "ok");
}

// ---- A full disk ----

// A store on a small disk of its own, filled with `events` events of about 4 KB of text
// each (in one transaction, its log then copied into the file as the store's own copying
// does), and the disk then filled up to `room` free bytes.
class FullDisk {
 public:
  static std::unique_ptr<FullDisk> make(std::uint64_t disk_bytes, int events, std::uint64_t room) {
    auto disk = testing::SmallFileSystem::mount(disk_bytes);
    if (!disk) return nullptr;
    std::unique_ptr<FullDisk> full(new FullDisk(std::move(disk)));
    Store& store = full->t_->store;
    std::string words;
    for (int w = 0; w < 500; ++w) words += "word" + std::to_string(w * 7919 % 100000) + " ";
    EXPECT_TRUE(store.conn().exec("BEGIN"));
    for (int i = 0; i < events; ++i) {
      Event e;
      e.timestamp_start = DateTime(std::chrono::milliseconds(1'770'000'000'000LL + i * 60'000));
      e.source_type = SourceType::file;
      e.file_path = "/home/u/Documents/f" + std::to_string(i) + ".txt";
      e.extracted_text = words + "number" + std::to_string(i);
      EXPECT_TRUE(store.insert_event(e));
    }
    EXPECT_TRUE(store.conn().exec("COMMIT"));
    EXPECT_TRUE(store.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    const fs::path filler = full->disk_->path() / "filler";
    testing::fill_file_system(filler);
    fs::resize_file(filler, fs::file_size(filler) - room);
    return full;
  }

  Store& store() { return t_->store; }
  fs::path db() const { return t_->dir.path() / "memory.sqlite"; }
  std::uint64_t free_bytes() const { return fs::space(disk_->path()).available; }
  std::int64_t count(std::string_view sql) {
    return store().conn().query_int(sql).value_or(std::nullopt).value_or(-1);
  }
  std::string integrity() {
    auto stmt = store().conn().prepare("PRAGMA integrity_check");
    if (!stmt || !stmt->step().value_or(false)) return "no answer";
    return stmt->text(0);
  }

 private:
  explicit FullDisk(std::unique_ptr<testing::SmallFileSystem> disk)
      : disk_(std::move(disk)), t_(std::make_unique<testing::TestStore>(disk_->path())) {}
  std::unique_ptr<testing::SmallFileSystem> disk_;
  std::unique_ptr<testing::TestStore> t_;
};

// What is left of a FullDisk of 3000 events once the first half went and the store was
// compacted: the file shrank and the disk got the room back.
void expect_the_first_half_gone(FullDisk& full, std::uint64_t file_before,
                                std::uint64_t free_before) {
  EXPECT_LT(fs::file_size(full.db()), file_before * 6 / 10);
  EXPECT_GT(full.free_bytes(), free_before + file_before / 3);
  EXPECT_EQ(full.count("SELECT count(*) FROM events"), 1500);
  EXPECT_EQ(full.count("SELECT min(id) FROM events"), 1501);
  EXPECT_EQ(full.count("SELECT count(*) FROM events_fts WHERE events_fts MATCH 'number2999'"), 1);
  EXPECT_EQ(full.count("SELECT count(*) FROM events_fts WHERE events_fts MATCH 'number1499'"), 0);
  EXPECT_EQ(full.integrity(), "ok");
}

// Deleting half of a store of some 30 MB with 4 MiB free: the deletion does not fit in one
// transaction, nor does VACUUM (it writes the whole store anew); the events go in pieces and
// the file shrinks in steps, so the disk gets the room back.
TEST(DeletionOnAFullDisk, GoesInPiecesAndTheStoreShrinksInSteps) {
  auto full = FullDisk::make(64u << 20, 3000, 4u << 20);
  if (!full) GTEST_SKIP() << "no file system can be mounted here";
  const std::uint64_t file_before = fs::file_size(full->db());
  const std::uint64_t free_before = full->free_bytes();
  auto deleted = delete_where(full->store(), EventCriteria{.up_to_id = 1500});
  ASSERT_TRUE(deleted) << to_string(deleted.error());
  EXPECT_EQ(*deleted, 1500u);
  auto compacted = optimize(full->store());
  ASSERT_TRUE(compacted) << to_string(compacted.error());
  expect_the_first_half_gone(*full, file_before, free_before);
}

// The same in short holds, as the application deletes: the pieces, sized by the time they
// take, fit on the full disk too. With the merge beside the lock, as the application compacts,
// a merge call the disk has no room for goes on in holds, where the log can be emptied.
TEST(DeletionOnAFullDisk, GoesInShortHoldsAndTheStoreShrinksInSteps) {
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "the merge beside the lock" : "the merge in holds");
    auto full = FullDisk::make(64u << 20, 3000, 4u << 20);
    if (!full) GTEST_SKIP() << "no file system can be mounted here";
    const std::uint64_t file_before = fs::file_size(full->db());
    const std::uint64_t free_before = full->free_bytes();
    CountingHolds counting(full->store());
    GatedHolds gated(full->store());
    StoreHolds& holds = beside ? static_cast<StoreHolds&>(gated) : counting;
    auto deleted = delete_where_in_steps(holds, EventCriteria{.up_to_id = 1500});
    ASSERT_TRUE(deleted) << to_string(deleted.error());
    EXPECT_EQ(*deleted, 1500u);
    auto compacted = compact_in_steps(holds);
    ASSERT_TRUE(compacted) << to_string(compacted.error());
    if (beside) EXPECT_GT(gated.besides(), 0);
    expect_the_first_half_gone(*full, file_before, free_before);
  }
}

// The store as on a slow disk: each look at the clock finds it more than a hold's budget later,
// so every step overruns the budget and the steps shrink to their smallest, one per hold.
class SlowDiskHolds final : public StoreHolds {
 public:
  explicit SlowDiskHolds(Store& store) : store_(store) {}
  Result<void> hold(const std::function<Result<void>(Store&)>& work) override {
    return work(store_);
  }
  std::chrono::steady_clock::time_point now() override {
    return now_ += kHoldBudget + std::chrono::milliseconds(1);
  }

 private:
  Store& store_;
  std::chrono::steady_clock::time_point now_{};
};

// With pieces of one event, the full-text index merges its segments every few dozen pieces,
// megabytes at a time whatever the piece's size: more than the full disk has beside an empty
// log. The room is there in the file, in the pages of the events already deleted.
TEST(DeletionOnAFullDisk, GoesInPiecesOfOneEventOnASlowDisk) {
  auto full = FullDisk::make(64u << 20, 3000, 4u << 20);
  if (!full) GTEST_SKIP() << "no file system can be mounted here";
  const std::uint64_t file_before = fs::file_size(full->db());
  const std::uint64_t free_before = full->free_bytes();
  SlowDiskHolds holds(full->store());
  auto deleted = delete_where_in_steps(holds, EventCriteria{.up_to_id = 1500});
  ASSERT_TRUE(deleted) << to_string(deleted.error());
  EXPECT_EQ(*deleted, 1500u);
  auto compacted = optimize(full->store());
  ASSERT_TRUE(compacted) << to_string(compacted.error());
  expect_the_first_half_gone(*full, file_before, free_before);
}

TEST(DeletionOnAFullDisk, EverythingCanBeErased) {
  auto full = FullDisk::make(64u << 20, 3000, 4u << 20);
  if (!full) GTEST_SKIP() << "no file system can be mounted here";
  const std::uint64_t file_before = fs::file_size(full->db());
  auto erased = delete_all(full->store());
  ASSERT_TRUE(erased) << to_string(erased.error());
  EXPECT_EQ(full->count("SELECT count(*) FROM events"), 0);
  EXPECT_LT(fs::file_size(full->db()), file_before / 5);
  EXPECT_EQ(full->integrity(), "ok");
}

// A store made before stores could shrink in steps becomes one at its next start.
TEST(StoreUpgrade, AStoreMadeBeforeCanShrinkInStepsAfterItsNextStart) {
  testing::TempDir dir;
  {
    auto store = Store::open(dir.path(), testing::test_key());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->conn().query_int("PRAGMA auto_vacuum").value_or(std::nullopt), 2)
        << "a new store";
    ASSERT_TRUE(store->conn().exec("PRAGMA auto_vacuum = NONE; VACUUM;"));
    ASSERT_EQ(store->conn().query_int("PRAGMA auto_vacuum").value_or(std::nullopt), 0);
  }
  auto store = Store::open(dir.path(), testing::test_key());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->conn().query_int("PRAGMA auto_vacuum").value_or(std::nullopt), 2);
}

}  // namespace
}  // namespace vellumark
