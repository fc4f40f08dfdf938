#include "core/store/store.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/base/private_files.h"
#include "core/base/program_layout.h"
#include "core/store/bit_index.h"
#include "core/store/event_hosts.h"
#include "core/store/file_lookup.h"
#include "core/store/fts_scores.h"
#include "core/store/log_checkpointer.h"
#include "core/store/space_reserve.h"
#include "core/store/store_connection.h"
#include "core/store/store_readers.h"
#include "core/store/thread_id_cache.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

// The size of the write-ahead log, in pages, at which it is copied into the database file.
constexpr int kCheckpointPages = 10'000;
// The pages of a log that size must fit in the room a deletion is given (4 KiB pages).
static_assert(kCheckpointPages * std::uint64_t{4096} < kSpaceReserveBytes);

constexpr std::string_view kConnectionSettings =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA secure_delete = ON;"
    "PRAGMA temp_store = MEMORY;";

// vec_events is read one vector at a time (the exact cosine of pre-selected ids), never
// scanned: small chunks keep each read to a few pages instead of a walk through a chunk
// blob of 1,024 vectors.
constexpr std::string_view kSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY,
  ts_start INTEGER NOT NULL,
  ts_end INTEGER,
  source TEXT NOT NULL,
  event TEXT NOT NULL,
  platform TEXT NOT NULL,
  app_key TEXT,
  app_name TEXT,
  title TEXT,
  url TEXT,
  domain TEXT,
  file_path TEXT,
  file_name TEXT,
  file_ext TEXT,
  text TEXT,
  screenshot TEXT,
  metadata TEXT,
  flags INTEGER NOT NULL DEFAULT 0,
  embedded INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_events_ts ON events(ts_start);
CREATE INDEX IF NOT EXISTS idx_events_domain ON events(domain);
CREATE INDEX IF NOT EXISTS idx_events_app ON events(app_key);
CREATE INDEX IF NOT EXISTS idx_events_source ON events(source, ts_start);
CREATE INDEX IF NOT EXISTS idx_events_file ON events(file_path);
CREATE INDEX IF NOT EXISTS idx_events_embedded ON events(embedded) WHERE embedded = 0;
CREATE VIRTUAL TABLE IF NOT EXISTS events_fts USING fts5(
  title, url, file_name, app_name, text,
  content='events', content_rowid='id',
  tokenize='porter unicode61 remove_diacritics 2'
);
CREATE TRIGGER IF NOT EXISTS events_ai AFTER INSERT ON events BEGIN
  INSERT INTO events_fts(rowid, title, url, file_name, app_name, text)
  VALUES (new.id, new.title, new.url, new.file_name, new.app_name, new.text);
END;
CREATE TRIGGER IF NOT EXISTS events_ad AFTER DELETE ON events BEGIN
  INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text)
  VALUES ('delete', old.id, old.title, old.url, old.file_name, old.app_name, old.text);
END;
CREATE TRIGGER IF NOT EXISTS events_au AFTER UPDATE OF title, url, file_name, app_name, text ON events BEGIN
  INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text)
  VALUES ('delete', old.id, old.title, old.url, old.file_name, old.app_name, old.text);
  INSERT INTO events_fts(rowid, title, url, file_name, app_name, text)
  VALUES (new.id, new.title, new.url, new.file_name, new.app_name, new.text);
END;
CREATE VIRTUAL TABLE IF NOT EXISTS vec_events USING vec0(embedding float[384] distance_metric=cosine, chunk_size=8);
CREATE TABLE IF NOT EXISTS threads (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  summary TEXT NOT NULL,
  keywords TEXT NOT NULL,
  domains TEXT NOT NULL,
  apps TEXT NOT NULL,
  confidence REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_threads_time ON threads(start_ms, end_ms);
CREATE TABLE IF NOT EXISTS thread_events (
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  event_id INTEGER NOT NULL,
  PRIMARY KEY (thread_id, event_id)
);
CREATE INDEX IF NOT EXISTS idx_thread_events_event ON thread_events(event_id);
CREATE TABLE IF NOT EXISTS kv (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
PRAGMA user_version = 1;
)sql";

constexpr std::string_view kSchemaV2 = R"sql(
CREATE TABLE IF NOT EXISTS file_info (
  path TEXT PRIMARY KEY,
  event_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  category TEXT,
  confidence REAL,
  size INTEGER NOT NULL DEFAULT 0,
  mtime INTEGER NOT NULL DEFAULT 0,
  host TEXT,
  has_text INTEGER NOT NULL DEFAULT 0,
  sensitive TEXT,
  hash TEXT,
  hash_size INTEGER,
  hash_mtime INTEGER,
  scanned_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_file_info_cat ON file_info(category, mtime);
CREATE INDEX IF NOT EXISTS idx_file_info_host ON file_info(host);
CREATE INDEX IF NOT EXISTS idx_file_info_size ON file_info(size);
CREATE TABLE IF NOT EXISTS file_dates (
  id INTEGER PRIMARY KEY,
  source_ref TEXT NOT NULL,
  event_id INTEGER,
  label TEXT NOT NULL,
  date TEXT NOT NULL,
  amount TEXT,
  snippet TEXT NOT NULL,
  UNIQUE(source_ref, date, label)
);
CREATE INDEX IF NOT EXISTS idx_file_dates_date ON file_dates(date);
CREATE TABLE IF NOT EXISTS tidy_actions (
  id INTEGER PRIMARY KEY,
  group_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  old_path TEXT NOT NULL,
  new_path TEXT,
  ts INTEGER NOT NULL,
  size INTEGER,
  mtime INTEGER,
  hash TEXT,
  undone INTEGER NOT NULL DEFAULT 0,
  summary TEXT
);
CREATE INDEX IF NOT EXISTS idx_tidy_actions_ts ON tidy_actions(ts);
CREATE TABLE IF NOT EXISTS tidy_hidden (
  key TEXT PRIMARY KEY,
  kind TEXT NOT NULL
);
PRAGMA user_version = 2;
)sql";

constexpr std::string_view kSchemaV3Table =
    "CREATE VIRTUAL TABLE IF NOT EXISTS vec_bits USING vec0(embedding bit[384]);";

constexpr std::string_view kSchemaV4 = R"sql(
CREATE TABLE IF NOT EXISTS search_log (
  id INTEGER PRIMARY KEY,
  ts INTEGER NOT NULL,
  results INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_search_log_ts ON search_log(ts);
CREATE TABLE IF NOT EXISTS search_found (
  id INTEGER PRIMARY KEY,
  ts INTEGER NOT NULL,
  search_id INTEGER,
  rank INTEGER NOT NULL,
  ms INTEGER NOT NULL,
  is_file INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_search_found_ts ON search_found(ts);
CREATE TABLE IF NOT EXISTS search_feedback (
  id INTEGER PRIMARY KEY,
  ts INTEGER NOT NULL,
  found INTEGER NOT NULL
);
PRAGMA user_version = 4;
)sql";

// Added for search at a large scale; every part is new, so older builds keep reading the store.
// - idx_events_filter holds, keyed by event id, every column and expression the search
//   filter's condition reads (written exactly as that condition writes them, so SQLite reads
//   their values from the index): checking candidates against a filter then reads this
//   compact index instead of the events' rows, whose texts spill over several pages.
// - event_vectors holds each event's vector as one plain row, which the exact cosine reads in
//   one page (the vector extension walks a chunk of vectors through overflow pages).
// - file_paths and its trigram index answer substring matches of file paths; the paths are
//   kept by triggers from file_info, under ids of their own that VACUUM leaves alone.
constexpr std::string_view kSchemaV5 = R"sql(
CREATE INDEX IF NOT EXISTS idx_events_filter ON events(id, source, ts_start, file_ext, app_key,
  flags, lower(coalesce(domain,'')),
  lower(coalesce(CASE WHEN json_valid(metadata) THEN json_extract(metadata,'$.source_url') END,'')),
  lower(coalesce(CASE WHEN json_valid(metadata) THEN json_extract(metadata,'$.referrer') END,'')));
CREATE TABLE IF NOT EXISTS event_vectors (
  id INTEGER PRIMARY KEY,
  embedding BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS file_paths (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE
);
CREATE VIRTUAL TABLE IF NOT EXISTS file_paths_fts USING fts5(
  path, content='file_paths', content_rowid='id', tokenize='trigram'
);
CREATE TRIGGER IF NOT EXISTS file_paths_ai AFTER INSERT ON file_paths BEGIN
  INSERT INTO file_paths_fts(rowid, path) VALUES (new.id, new.path);
END;
CREATE TRIGGER IF NOT EXISTS file_paths_ad AFTER DELETE ON file_paths BEGIN
  INSERT INTO file_paths_fts(file_paths_fts, rowid, path) VALUES ('delete', old.id, old.path);
END;
CREATE TRIGGER IF NOT EXISTS file_info_path_ai AFTER INSERT ON file_info BEGIN
  INSERT INTO file_paths(path) SELECT new.path
    WHERE NOT EXISTS (SELECT 1 FROM file_paths WHERE path = new.path);
END;
CREATE TRIGGER IF NOT EXISTS file_info_path_ad AFTER DELETE ON file_info BEGIN
  DELETE FROM file_paths WHERE path = old.path;
END;
CREATE TRIGGER IF NOT EXISTS file_info_path_au AFTER UPDATE OF path ON file_info BEGIN
  DELETE FROM file_paths WHERE path = old.path;
  INSERT INTO file_paths(path) SELECT new.path
    WHERE NOT EXISTS (SELECT 1 FROM file_paths WHERE path = new.path);
END;
INSERT INTO file_paths(path) SELECT path FROM file_info WHERE true ON CONFLICT DO NOTHING;
PRAGMA user_version = 5;
)sql";

// Every lookup of a file path's events is answered by the speed index of paths (in this
// version idx_events_file_source, from version 8 on idx_events_file_end), which holds the
// same paths in the same order: the plain path index only cost recording a page written at
// random for every file event.
constexpr std::string_view kSchemaV6 = R"sql(
DROP INDEX IF EXISTS idx_events_file;
PRAGMA user_version = 6;
)sql";

// Added so that a service filter ("from slack") is a lookup rather than a check of every
// full-text match: the filter compares an event's host and the pages a download came from by
// substring, which no ordinary index answers.
// - event_domains holds each distinct host once. Hosts are few, so matching all of them is
//   cheap, and the events of each matching host come from idx_events_domain.
// - event_links holds, for the events whose metadata names a page (downloads), those pages
//   exactly as the filter compares them (lower case, '' when absent).
// The store's writers fill them (core/store/event_hosts.h); deleting an event removes its
// pages, and its host with the last event that had it, so nothing of a deleted memory stays
// behind. The filling from existing events reads only the indexes that already hold these
// values (idx_events_domain, and idx_events_filter's page expressions), not the events' rows.
constexpr std::string_view kSchemaV7 = R"sql(
CREATE TABLE IF NOT EXISTS event_domains (domain TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS event_links (
  event_id INTEGER PRIMARY KEY,
  source_url TEXT NOT NULL,
  referrer TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS event_hosts_ad AFTER DELETE ON events BEGIN
  DELETE FROM event_links WHERE event_id = old.id;
  DELETE FROM event_domains WHERE domain = old.domain
    AND NOT EXISTS (SELECT 1 FROM events WHERE domain = old.domain);
END;
INSERT INTO event_domains(domain) SELECT DISTINCT domain FROM events INDEXED BY idx_events_domain
  WHERE domain IS NOT NULL ON CONFLICT DO NOTHING;
INSERT INTO event_links(event_id, source_url, referrer) SELECT id, s, r FROM (SELECT e.id AS id,
  lower(coalesce(CASE WHEN json_valid(e.metadata) THEN json_extract(e.metadata,'$.source_url') END,'')) AS s,
  lower(coalesce(CASE WHEN json_valid(e.metadata) THEN json_extract(e.metadata,'$.referrer') END,'')) AS r
  FROM events e INDEXED BY idx_events_filter) WHERE s != '' OR r != '' ON CONFLICT DO NOTHING;
PRAGMA user_version = 7;
)sql";

// Lets a batch of recordings write its full-text entries once, at its end (see
// core/store/deferred_full_text.h). Every statement that writes events opens a statement
// journal, and FTS5 writes what it holds in memory as a new segment whenever one opens: with
// the entries made by the row triggers, a batch of 200 events wrote 200 one-event segments,
// and merging them was a quarter of all the work of recording.
// - fts_deferred holds, while a batch defers, the row 0 (the batch is deferring) and the ids
//   of the rows whose entries are to be made from their current columns.
// - fts_deferred_old holds, for rows that had entries before the batch and changed in it,
//   the columns those entries were made from, which removing them needs.
// The triggers act as before when no batch defers, so older builds, which never defer,
// keep the index exact with them; and a batch writes both tables empty again before it
// commits, so no other connection ever sees a row in them.
// The index of file paths by source gives way to idx_events_file_end (a speed index below),
// which holds the same paths in the same order and also each row's end.
constexpr std::string_view kSchemaV8 = R"sql(
CREATE TABLE IF NOT EXISTS fts_deferred (id INTEGER PRIMARY KEY);
CREATE TABLE IF NOT EXISTS fts_deferred_old (
  id INTEGER PRIMARY KEY,
  title TEXT, url TEXT, file_name TEXT, app_name TEXT, text TEXT
);
DROP INDEX IF EXISTS idx_events_file_source;
DROP TRIGGER IF EXISTS events_ai;
DROP TRIGGER IF EXISTS events_ad;
DROP TRIGGER IF EXISTS events_au;
CREATE TRIGGER events_ai AFTER INSERT ON events BEGIN
  INSERT INTO events_fts(rowid, title, url, file_name, app_name, text)
    SELECT new.id, new.title, new.url, new.file_name, new.app_name, new.text
    WHERE NOT EXISTS (SELECT 1 FROM fts_deferred WHERE id = 0);
  INSERT INTO fts_deferred(id) SELECT new.id WHERE EXISTS (SELECT 1 FROM fts_deferred WHERE id = 0);
END;
CREATE TRIGGER events_ad AFTER DELETE ON events BEGIN
  INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text)
    SELECT 'delete', old.id, old.title, old.url, old.file_name, old.app_name, old.text
    WHERE NOT EXISTS (SELECT 1 FROM fts_deferred WHERE id = old.id);
  DELETE FROM fts_deferred WHERE id = old.id;
END;
CREATE TRIGGER events_au AFTER UPDATE OF title, url, file_name, app_name, text ON events BEGIN
  INSERT INTO fts_deferred_old(id, title, url, file_name, app_name, text)
    SELECT old.id, old.title, old.url, old.file_name, old.app_name, old.text
    WHERE EXISTS (SELECT 1 FROM fts_deferred WHERE id = 0)
      AND NOT EXISTS (SELECT 1 FROM fts_deferred WHERE id = old.id)
    ON CONFLICT DO NOTHING;
  INSERT INTO fts_deferred(id) SELECT new.id WHERE EXISTS (SELECT 1 FROM fts_deferred WHERE id = 0)
    ON CONFLICT DO NOTHING;
  INSERT INTO events_fts(events_fts, rowid, title, url, file_name, app_name, text)
    SELECT 'delete', old.id, old.title, old.url, old.file_name, old.app_name, old.text
    WHERE NOT EXISTS (SELECT 1 FROM fts_deferred WHERE id = 0);
  INSERT INTO events_fts(rowid, title, url, file_name, app_name, text)
    SELECT new.id, new.title, new.url, new.file_name, new.app_name, new.text
    WHERE NOT EXISTS (SELECT 1 FROM fts_deferred WHERE id = 0);
END;
PRAGMA user_version = 8;
)sql";

// The number of events of each source, application and web domain, kept by triggers as
// events come and go, so that the storage view shows its figures and lists the most
// frequent applications and domains without counting the whole memory: grouping a million
// events by application took seconds, with a look at each event's row for its name. The
// index of applications now also holds the name, so that the name shown for a key is one
// step in it.
constexpr std::string_view kSchemaV9 = R"sql(
CREATE TABLE IF NOT EXISTS app_event_counts (
  app_key TEXT PRIMARY KEY,
  events INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS domain_event_counts (
  domain TEXT PRIMARY KEY,
  events INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS source_event_counts (
  source TEXT PRIMARY KEY,
  events INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS event_counts_ai AFTER INSERT ON events BEGIN
  INSERT INTO source_event_counts(source, events) SELECT new.source, 1
    WHERE new.source IS NOT NULL ON CONFLICT(source) DO UPDATE SET events = events + 1;
  INSERT INTO app_event_counts(app_key, events) SELECT new.app_key, 1
    WHERE new.app_key IS NOT NULL ON CONFLICT(app_key) DO UPDATE SET events = events + 1;
  INSERT INTO domain_event_counts(domain, events) SELECT new.domain, 1
    WHERE new.domain IS NOT NULL ON CONFLICT(domain) DO UPDATE SET events = events + 1;
END;
CREATE TRIGGER IF NOT EXISTS event_counts_ad AFTER DELETE ON events BEGIN
  UPDATE source_event_counts SET events = events - 1 WHERE source = old.source;
  DELETE FROM source_event_counts WHERE source = old.source AND events <= 0;
  UPDATE app_event_counts SET events = events - 1 WHERE app_key = old.app_key;
  DELETE FROM app_event_counts WHERE app_key = old.app_key AND events <= 0;
  UPDATE domain_event_counts SET events = events - 1 WHERE domain = old.domain;
  DELETE FROM domain_event_counts WHERE domain = old.domain AND events <= 0;
END;
CREATE TRIGGER IF NOT EXISTS event_counts_au AFTER UPDATE OF source, app_key, domain ON events
BEGIN
  UPDATE source_event_counts SET events = events - 1 WHERE source = old.source;
  DELETE FROM source_event_counts WHERE source = old.source AND events <= 0;
  INSERT INTO source_event_counts(source, events) SELECT new.source, 1
    WHERE new.source IS NOT NULL ON CONFLICT(source) DO UPDATE SET events = events + 1;
  UPDATE app_event_counts SET events = events - 1 WHERE app_key = old.app_key;
  DELETE FROM app_event_counts WHERE app_key = old.app_key AND events <= 0;
  UPDATE domain_event_counts SET events = events - 1 WHERE domain = old.domain;
  DELETE FROM domain_event_counts WHERE domain = old.domain AND events <= 0;
  INSERT INTO app_event_counts(app_key, events) SELECT new.app_key, 1
    WHERE new.app_key IS NOT NULL ON CONFLICT(app_key) DO UPDATE SET events = events + 1;
  INSERT INTO domain_event_counts(domain, events) SELECT new.domain, 1
    WHERE new.domain IS NOT NULL ON CONFLICT(domain) DO UPDATE SET events = events + 1;
END;
DROP INDEX IF EXISTS idx_events_app;
CREATE INDEX idx_events_app ON events(app_key, app_name);
DELETE FROM source_event_counts;
DELETE FROM app_event_counts;
DELETE FROM domain_event_counts;
INSERT INTO source_event_counts(source, events) SELECT source, count(*) FROM events
  INDEXED BY idx_events_source GROUP BY source;
INSERT INTO app_event_counts(app_key, events) SELECT app_key, count(*) FROM events
  INDEXED BY idx_events_app WHERE app_key IS NOT NULL GROUP BY app_key;
INSERT INTO domain_event_counts(domain, events) SELECT domain, count(*) FROM events
  INDEXED BY idx_events_domain WHERE domain IS NOT NULL GROUP BY domain;
PRAGMA user_version = 9;
)sql";

// Indexes that only make queries faster. They are not part of any schema version: every
// open of a store of a version this build knows makes sure they exist, and a store of a
// later version is left exactly as it is.
//
// The library pass asks, on every pass, which file paths of events have no file_info row
// yet and which rows without text have an event with text. Answered as merges of these
// sorted indexes (one step per entry) rather than one lookup per event, the question stays
// cheap however many files the memory holds. idx_events_file_end also answers every lookup
// of a file path's events (since version 8 no other index of paths exists), and through
// its last column, the row's end, recording finds the change a new change of the file
// extends among the few rows that end recently, not among every row the file ever had.
//
// Recording a screenshot or a copy looks for the page open around that moment: a browser
// row that ends at most a few minutes before it. idx_events_browser_end finds those rows by
// their end; walking the pages back by their start would read every page of the memory
// whenever none was open lately. It holds browser rows only, so that no search, whose
// conditions on the source are lists, is ever planned through it.
//
// The threads are listed newest end first (the history views, the export); idx_threads_end
// gives them in that order, where each listing sorted every thread of the memory.
//
// Opening a path that a page names asks whether it is the file of a copied picture. Those
// rows have an index of their own by that file, where the source's index would have the
// question read every copy ever made. A picture of a file that a page asks for is made only
// for a file the memory lists, a screenshot's among them: screenshot rows have an index by
// their file too, for the same reason.
//
// Recording a change of a document asks whether an earlier text extraction of that file was
// stopped. Few events ever carry that mark, so their index stays tiny (and is almost never
// written), where the path index would have the question read every event of the path.
constexpr std::string_view kSpeedIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_events_file_end ON events(file_path, source,
  coalesce(ts_end, ts_start)) WHERE file_path IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_events_browser_end ON events(coalesce(ts_end, ts_start))
  WHERE source = 'browser';
CREATE INDEX IF NOT EXISTS idx_events_file_text ON events(file_path)
  WHERE file_path IS NOT NULL AND text IS NOT NULL AND length(text) > 0;
CREATE INDEX IF NOT EXISTS idx_file_info_no_text ON file_info(path) WHERE has_text = 0;
CREATE INDEX IF NOT EXISTS idx_threads_end ON threads(end_ms);
CREATE INDEX IF NOT EXISTS idx_events_extraction_stopped ON events(file_path)
  WHERE CASE WHEN json_valid(metadata) THEN
    json_extract(metadata, '$.text_extraction') = 'stopped' END;
CREATE INDEX IF NOT EXISTS idx_events_clipboard_picture ON events(screenshot)
  WHERE source = 'clipboard' AND screenshot IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_events_screenshot_file ON events(screenshot)
  WHERE source = 'screenshot' AND screenshot IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_events_dated_text ON events(id)
  WHERE file_path IS NULL AND source IN ('browser','note') AND text IS NOT NULL
  AND length(text) > 20;
)sql";

// vec0.so ships among the installed program's internal binaries, and beside the executable
// in the build tree and in an update's program folder; a program of the build tree also knows
// where the pinned npm sources put it. An installed program never looks into a build tree.
void* open_vec_library() {
  std::vector<fs::path> candidates;
  std::error_code ec;
  const auto layout = running_program_layout();
  if (layout) candidates.push_back(layout->helpers / "vec0.so");
#ifdef VELLUMARK_VEC0_BUILD_PATH
  if (!layout || !layout->installed) candidates.emplace_back(VELLUMARK_VEC0_BUILD_PATH);
#endif
  for (const fs::path& path : candidates) {
    if (!fs::exists(path, ec)) continue;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    logger("vellumark_core::store")->warn("could not load {}: {}", path.string(), dlerror());
  }
  return nullptr;
}

void register_vec_extension() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = open_vec_library();
    if (handle == nullptr) {
      logger("vellumark_core::store")
          ->error("sqlite-vec (vec0.so) not found; vector tables will not open");
      return;
    }
    void* init = dlsym(handle, "sqlite3_vec_init");
    if (init == nullptr) return;
    // The extension reaches SQLite only through the routine table it is handed, so it binds
    // to this process's SQLCipher and never to a system libsqlite3.
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(init));
  });
}

Result<void> backfill_sign_bits(Connection& conn) {
  struct Row {
    std::int64_t id;
    std::vector<std::uint8_t> blob;
  };
  std::vector<Row> rows;
  {
    auto stmt = conn.prepare(
        "SELECT rowid, embedding FROM vec_events WHERE rowid NOT IN (SELECT rowid FROM vec_bits)");
    if (!stmt) return fail(stmt.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      rows.push_back({stmt->int64(0), stmt->blob(1)});
    }
  }
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  auto insert = conn.prepare("INSERT INTO vec_bits(rowid, embedding) VALUES (?, vec_bit(?))");
  if (!insert) return fail(insert.error());
  for (const Row& row : rows) {
    size_t count = row.blob.size() / 4;
    std::vector<float> values(count);
    if (count > 0) std::memcpy(values.data(), row.blob.data(), count * 4);  // little-endian host
    std::string bits = sign_bits_blob(values.data(), count);
    insert->reset();
    auto bound = insert->bind_all(
        row.id, Blob{{reinterpret_cast<const std::uint8_t*>(bits.data()), bits.size()}});
    if (!bound) return fail(bound.error());
    if (auto r = insert->run(); !r) return fail(r.error());
  }
  if (auto r = tx->commit(); !r) return fail(r.error());
  return conn.exec("PRAGMA user_version = 3;");
}

Result<void> migrate(Connection& conn) {
  auto version = conn.query_int("PRAGMA user_version");
  if (!version) return fail(version.error());
  std::int64_t v = version->value_or(0);
  if (v > kSchemaVersion) return {};
  if (v <= 0) {
    if (auto r = conn.exec(kSchemaV1); !r) return r;
  }
  if (v <= 1) {
    if (auto r = conn.exec(kSchemaV2); !r) return r;
  }
  if (v <= 2) {
    if (auto r = conn.exec(kSchemaV3Table); !r) return r;
    if (auto r = backfill_sign_bits(conn); !r) return r;
  }
  if (v <= 3) {
    if (auto r = conn.exec(kSchemaV4); !r) return r;
  }
  // All or nothing from version 5 on: an interrupted upgrade runs again at the next start.
  auto in_one_transaction = [&](std::string_view schema) -> Result<void> {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    if (auto r = conn.exec(schema); !r) return r;
    return tx->commit();
  };
  if (v <= 4)
    if (auto r = in_one_transaction(kSchemaV5); !r) return r;
  if (v <= 5)
    if (auto r = in_one_transaction(kSchemaV6); !r) return r;
  if (v <= 6)
    if (auto r = in_one_transaction(kSchemaV7); !r) return r;
  if (v <= 7)
    if (auto r = in_one_transaction(kSchemaV8); !r) return r;
  if (v <= 8)
    if (auto r = in_one_transaction(kSchemaV9); !r) return r;
  if (auto r = conn.exec(kSpeedIndexes); !r) return r;
  // A store made before stores could shrink in steps becomes one, once: the switch takes a
  // VACUUM, which writes the whole store anew, here before anything else uses the store; the
  // compaction after a deletion then never needs one. Without room on the disk for it, the
  // store stays as it is until a later start.
  auto vacuum_mode = conn.query_int("PRAGMA auto_vacuum");
  if (!vacuum_mode) return fail(vacuum_mode.error());
  if (vacuum_mode->value_or(0) != 2)  // 2: incremental
    if (auto r = conn.exec("PRAGMA auto_vacuum = INCREMENTAL; VACUUM;"); !r) {
      if (!is_disk_full(r.error())) return r;
      logger("vellumark_core::store")->warn("no room to make the memory shrink in steps yet");
    }
  // The paths' full-text index is merged by the library pass in small steps of its own
  // (merge_file_paths_index): merged automatically, it merged inside whichever write crossed
  // a merge point, for longer the larger the index. Its writes still merge a level that
  // reaches 16 segments.
  auto automerge = conn.query_int("SELECT v FROM file_paths_fts_config WHERE k = 'automerge'");
  if (!automerge) return fail(automerge.error());
  if (automerge->value_or(-1) != 0)
    return conn.exec("INSERT INTO file_paths_fts(file_paths_fts, rank) VALUES ('automerge', 0);");
  return {};
}

}  // namespace

struct Store::KeyText {
  std::string text;
  ~KeyText() { wipe_secret(text); }
};

Result<Store> Store::open(const fs::path& data_dir, std::string_view key) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return fail("create " + data_dir.string(), Error(ec.message()));
  // The artifacts are plain copies of private content: the user's alone.
  if (auto made = ensure_private_dir(artifacts_dir(data_dir)); !made) return fail(made.error());
  if (auto made = ensure_private_dir(artifacts_dir(data_dir) / "thumbs"); !made)
    return fail(made.error());

  register_vec_extension();

  fs::path db_path = data_dir / "memory.sqlite";
  // Until the key has proved itself, closing does not checkpoint (see open_store_connection):
  // a failed open must not change the file it failed to open.
  auto opened =
      open_store_connection(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
  if (!opened) return fail(opened.error());
  auto conn = std::make_unique<Connection>(std::move(*opened));
  sqlite3* raw = conn->handle();

  // A file that cannot be written opens read-only without a word; say so now rather than at
  // the first write, and never as a key problem.
  if (sqlite3_db_readonly(raw, "main") == 1)
    return fail(std::string(kReadOnlyStoreMessage), Error(db_path.string() + " cannot be written"));

  if (!key.empty()) {
    // The key goes to SQLCipher directly, not inside an SQL statement that SQLite and this
    // layer would copy; the one text that holds it here is wiped once handed over.
    std::string raw_key = raw_key_text(key);
    const int keyed = sqlite3_key_v2(raw, "main", raw_key.data(), static_cast<int>(raw_key.size()));
    wipe_secret(raw_key);
    if (keyed != SQLITE_OK) return fail(sqlite_error(raw, keyed));
  }

  {
    // A folder that cannot be written fails here too (the write-ahead log cannot be made):
    // that is its own failure, which says nothing about the key.
    auto key_failure = [&](Error cause) {
      const int code = sqlite3_extended_errcode(raw) & 0xFF;
      if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM)
        return fail(std::string(kReadOnlyStoreMessage), std::move(cause));
      return fail(std::string(kKeyMismatchMessage), std::move(cause));
    };
    auto check = conn->prepare("SELECT count(*) FROM sqlite_master");
    if (!check) return key_failure(check.error());
    auto row = check->step();
    if (!row) return key_failure(row.error());
    if (!*row) return fail(std::string(kKeyMismatchMessage), Error("no row"));
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

  // A new store is made so that it can shrink in steps, which needs no more room than the
  // pages it moves (see optimize); an older one becomes so at its next VACUUM. Only before
  // the first page is written: the switch to the log writes it.
  if (auto r = conn->exec("PRAGMA auto_vacuum = INCREMENTAL;"); !r) return fail(r.error());
  if (auto r = conn->exec(kConnectionSettings); !r) return fail(r.error());
  // Page decryption dominates reads: a search loads hundreds of candidate rows at random,
  // so a large cache (128 MiB) of decrypted pages keeps repeated searches off the disk.
  (void)conn->exec("PRAGMA cache_size = -131072;");
  // Without them, searches score through the full-text index's own function, slower.
  (void)register_fts_scores(*conn);

  // Readers besides the store's connection, one for each other core up to seven: a read of
  // the meaning search is mostly the check of its page's HMAC, so spreading them over every
  // core divides its wait. The store's connection is the caller's own.
  const std::size_t readers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8) - 1;
  Store store;
  store.readers_ = std::make_unique<StoreReaders>(
      db_path, key.empty() ? std::string() : raw_key_text(key), readers);
  // Recording touches the same index and full-text pages in every transaction. Checkpointing
  // every 1,000 pages (SQLite's default) copies those hot pages into the database file, with
  // an fsync, after every few transactions; at 10,000 pages (about 40 MiB of log) each is
  // copied once for many transactions. The copy runs on a thread of its own: inside the
  // commit that crossed the size it held the engine's mutex for 60-340 ms.
  // A checkpoint stays bounded by that size, and the log holds only encrypted pages; erasing
  // the memory (optimize) still truncates it at once.
  store.file_lookup_ =
      std::make_shared<FileLookup>(db_path, key.empty() ? std::string() : raw_key_text(key));
  store.checkpointer_ = std::make_unique<LogCheckpointer>(
      db_path, key.empty() ? std::string() : raw_key_text(key), kCheckpointPages);
  store.checkpointer_->watch(*conn);
  store.key_text_ = std::make_unique<KeyText>();
  if (!key.empty()) store.key_text_->text = raw_key_text(key);
  store.data_dir_ = data_dir;
  store.conn_ = std::move(conn);
  store.bit_mutex_ = std::make_unique<std::mutex>();
  store.bit_index_ = std::make_unique<std::shared_ptr<BitIndex>>();
  store.thread_ids_ = std::make_unique<ThreadIdCache>();
  store.thread_ids_->watch(*store.conn_);
  if (auto r = migrate(*store.conn_); !r) return fail(r.error());
  return store;
}

std::unique_lock<std::mutex> Store::pause_log_checkpoints() {
  return checkpointer_->pause();
}

Result<Connection> Store::open_side_writer() {
  // Merging a common word's list writes thousands of pages in one transaction: a cache of
  // 32 MiB keeps them from spilling into the log before the commit.
  const std::string settings = std::string(kConnectionSettings) + "PRAGMA cache_size = -32768;";
  auto conn = open_extra_connection(db_path(), key_text_->text, settings, "a second writer");
  if (!conn) return fail(conn.error());
  checkpointer_->watch(*conn);
  return conn;
}

Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<std::optional<std::string>> Store::kv_get(std::string_view key) {
  auto stmt = conn_->prepare_cached("SELECT value FROM kv WHERE key = ?");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, key); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>((*stmt)->text(0));
}

Result<void> Store::kv_set(std::string_view key, std::string_view value) {
  auto stmt = conn_->prepare_cached(
      "INSERT INTO kv(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
      "excluded.value");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind_all(key, value); !b) return fail(b.error());
  return (*stmt)->run();
}

Result<void> Store::kv_delete(std::string_view key) {
  auto stmt = conn_->prepare_cached("DELETE FROM kv WHERE key = ?");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, key); !b) return fail(b.error());
  return (*stmt)->run();
}

Result<void> Store::kv_incr(std::string_view key) {
  auto stmt = conn_->prepare_cached(
      "INSERT INTO kv (key, value) VALUES (?1, '1') ON CONFLICT(key) DO UPDATE SET value = "
      "CAST(value AS INTEGER) + 1");
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, key); !b) return fail(b.error());
  return (*stmt)->run();
}

Result<std::int64_t> Store::insert_event(const Event& e) {
  auto stmt = conn_->prepare_cached(
      "INSERT INTO events (ts_start, ts_end, source, event, platform, app_key, app_name, title, "
      "url, domain, file_path, file_name, file_ext, text, screenshot, metadata, flags) VALUES "
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return fail(stmt.error());
  std::optional<std::int64_t> end;
  if (e.timestamp_end) end = to_ms(*e.timestamp_end);
  std::optional<std::string> metadata;
  if (e.metadata && !e.metadata->is_null()) metadata = dump_compact(*e.metadata);
  const std::optional<std::string> domain = e.host();
  auto bound = (*stmt)->bind_all(
      to_ms(e.timestamp_start), end, to_string(e.source_type), to_string(e.event_type),
      to_string(e.platform), e.application_key, e.application_name, e.window_title, e.url, domain,
      e.file_path, e.file_name(), e.file_ext(), e.extracted_text, e.screenshot_reference, metadata,
      static_cast<std::int64_t>(e.sensitivity_flags));
  if (!bound) return fail(bound.error());
  if (auto r = (*stmt)->run(); !r) return fail(r.error());
  const std::int64_t id = conn_->last_insert_rowid();
  if (auto r = record_event_hosts(*conn_, id, domain, metadata); !r) return fail(r.error());
  return id;
}

fs::path artifacts_dir(const fs::path& data_dir) {
  return data_dir / "artifacts";
}

fs::path thumb_path(const fs::path& data_dir, std::int64_t event_id) {
  return artifacts_dir(data_dir) / "thumbs" / (std::to_string(event_id) + ".jpg");
}

Result<void> count_found_today(Store& store, DateTime now) {
  return store.kv_incr("lib:found:" + day_key(now));
}

Result<std::int64_t> sum_day_counters(Store& store, std::string_view prefix, DateTime first_day,
                                      DateTime last_day) {
  std::string from = std::string(prefix) + day_key(first_day);
  std::string to = std::string(prefix) + day_key(last_day);
  auto sum = store.conn().query_int(
      "SELECT coalesce(sum(CAST(value AS INTEGER)), 0) FROM kv WHERE key >= ?1 AND key <= ?2", from,
      to);
  if (!sum) return fail(sum.error());
  return sum->value_or(0);
}

}  // namespace vellumark
