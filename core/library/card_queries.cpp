/*
 * Runs the read queries behind the library's cards, over file_info for files and over threads,
 * thread_events and events for projects. Apart from the single count, they share one path:
 * prepare, bind what the query takes, step until no row is left, and copy the columns out before
 * the next step. Lists grow in a local vector, so an error on a late row drops the earlier ones
 * too. each_library_file keeps no list and hands each row to its callback, so rows already passed
 * on are not taken back when a later one fails.
 */
#include "core/library/card_queries.h"

namespace vellumark {

// Aggregating every thread before keeping the latest 24 reads each thread's events (a whole
// memory of them); so the latest threads that have an event are found first, and only their
// events are counted. The cards are the same; threads that end at the same instant (which
// real threads do not) come newest id first.
const char* const kLatestProjectsStatement =
    "WITH latest AS (\n"
    "  SELECT t.id, t.title, t.end_ms FROM threads t\n"
    "  WHERE EXISTS (SELECT 1 FROM thread_events te JOIN events e ON e.id = te.event_id\n"
    "                WHERE te.thread_id = t.id)\n"
    "  ORDER BY t.end_ms DESC, t.id DESC LIMIT ?1)\n"
    "SELECT l.id, l.title, l.end_ms,\n"
    "       count(e.id),\n"
    "       sum(CASE WHEN e.source = 'browser' THEN 1 ELSE 0 END),\n"
    "       sum(CASE WHEN e.source IN ('file','download','document') THEN 1 ELSE 0 END),\n"
    "       sum(CASE WHEN e.source = 'screenshot' THEN 1 ELSE 0 END),\n"
    "       sum(CASE WHEN e.source IN ('note','clipboard') THEN 1 ELSE 0 END)\n"
    "  FROM latest l JOIN thread_events te ON te.thread_id = l.id\n"
    "  JOIN events e ON e.id = te.event_id\n"
    "  GROUP BY l.id ORDER BY l.end_ms DESC, l.id DESC";

Result<std::int64_t> category_file_count(Store& store, std::string_view category) {
  auto count = store.conn().query_int(
      "SELECT count(*) FROM file_info WHERE category = ?1 AND size >= 0", std::string(category));
  if (!count) return fail(count.error());
  return count->value_or(0);
}

Result<std::vector<CategoryFile>> latest_category_files(Store& store, std::string_view category,
                                                        int limit) {
  // With no second sort key, files of equal mtime come in no fixed order.
  auto stmt = store.conn().prepare(
      "SELECT event_id, path FROM file_info WHERE category = ?1 ORDER BY mtime DESC LIMIT ?2");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(std::string(category), limit); !b) return fail(b.error());
  std::vector<CategoryFile> out;
  for (;;) {
    // A step has three outcomes: an error, false once the rows have run out, or true with a row to
    // read. The error must be tested first, since only a successful result holds the flag.
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto event_id = stmt->checked_int64(0);
    if (!event_id) return fail(event_id.error());
    out.push_back({*event_id, stmt->text(1)});
  }
}

Result<std::vector<HostFiles>> files_by_host(Store& store) {
  // Null and empty hosts are both dropped before grouping: rows with hosts a, a, '' and null give
  // the single entry {a, 2}.
  auto stmt = store.conn().prepare(
      "SELECT host, count(*) FROM file_info WHERE host IS NOT NULL AND host != '' GROUP BY host");
  if (!stmt) return fail(stmt.error());
  std::vector<HostFiles> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto count = stmt->checked_int64(1);
    if (!count) return fail(count.error());
    out.push_back({stmt->text(0), *count});
  }
}

Result<std::vector<ProjectCounts>> latest_projects(Store& store, std::int64_t limit) {
  auto stmt = store.conn().prepare(kLatestProjectsStatement);
  if (!stmt) return fail(stmt.error());
  // The limit sits inside the statement's first part, so it bounds threads and not events: the
  // counts of a listed thread still cover all its events.
  if (auto b = stmt->bind(1, limit); !b) return fail(b.error());
  std::vector<ProjectCounts> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    // The sums are null for a thread none of whose events has one of the sources.
    ProjectCounts p;
    p.title = stmt->text(1);
    // Pairs each numeric column of kLatestProjectsStatement with its field; column 1 is the title,
    // read above. A change to the select list must be made here too. The pointers lead into this
    // row's `p`, so they must be used before it is moved into the list. For three browser events
    // and one clipboard event the row gives items 4, pages 3 and notes 1.
    const std::pair<int, std::int64_t*> numbers[] = {
        {0, &p.thread_id}, {2, &p.last_ms}, {3, &p.items},       {4, &p.pages},
        {5, &p.files},     {6, &p.screenshots}, {7, &p.notes},
    };
    for (const auto& [column, into] : numbers) {
      auto value = stmt->checked_optional_int64(column);
      if (!value) return fail(value.error());
      *into = value->value_or(0);
    }
    out.push_back(std::move(p));
  }
}

Result<std::vector<ProjectItem>> project_items(Store& store, std::int64_t thread_id,
                                               std::int64_t limit) {
  // Clipboard events are not listed, although latest_projects counts them among the notes: a
  // thread with two notes and three copied texts has notes 5 but lists only the two notes.
  auto stmt = store.conn().prepare(
      "SELECT e.id, e.file_path, e.url, e.title, e.file_name, e.file_ext, e.ts_start, e.text, "
      "e.source FROM events e\n"
      "       JOIN thread_events te ON te.event_id = e.id WHERE te.thread_id = ?1 AND e.source IN "
      "('browser','file','download','document','screenshot','note')\n"
      "       ORDER BY e.ts_start DESC LIMIT ?2");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(thread_id, limit); !b) return fail(b.error());
  std::vector<ProjectItem> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto id = stmt->checked_int64(0);
    auto ts = stmt->checked_int64(6);
    if (!id) return fail(id.error());
    if (!ts) return fail(ts.error());
    ProjectItem item;
    item.event_id = *id;
    item.ts_ms = *ts;
    // Columns that may be null stay optional, so null and an empty text remain distinct. The
    // source needs no such care, because the IN list lets no null through.
    item.path = stmt->optional_text(1);
    item.url = stmt->optional_text(2);
    item.title = stmt->optional_text(3);
    item.file_name = stmt->optional_text(4);
    item.ext = stmt->optional_text(5);
    item.text = stmt->optional_text(7);
    item.source = stmt->text(8);
    out.push_back(std::move(item));
  }
}

Result<void> each_library_file(Store& store, const LibraryFileQuery& query,
                               const std::function<Result<bool>(LibraryFile&)>& each) {
  // The condition 1=1 is there so that each filter below can simply append its own AND.
  std::string sql =
      "SELECT f.event_id, f.path, f.name, f.ext, f.category, f.host, f.mtime, f.size FROM "
      "file_info f WHERE 1=1";
  // The plain "?" marks are numbered as they appear in the text, so values must be added in the
  // order their clauses are. With a category, changed_since and a limit of 20, the values are
  // category, time, 20; with_host adds a clause but no value.
  std::vector<SqlValue> params;
  if (query.category) {
    sql += " AND f.category = ?";
    params.emplace_back(*query.category);
  }
  if (query.with_host) sql += " AND f.host IS NOT NULL";
  if (query.changed_since) {
    sql += " AND f.mtime >= ?";
    params.emplace_back(*query.changed_since);
  }
  sql += query.biggest_first ? " ORDER BY f.size DESC" : " ORDER BY f.mtime DESC";
  sql += " LIMIT ?";
  // The query's default limit of 0 yields no rows, so a caller has to set one; SQLite reads a
  // negative limit as no bound.
  params.emplace_back(query.limit);
  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_values(params); !b) return fail(b.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    auto event_id = stmt->checked_int64(0);
    auto mtime = stmt->checked_int64(6);
    auto size = stmt->checked_int64(7);
    if (!event_id) return fail(event_id.error());
    if (!mtime) return fail(mtime.error());
    if (!size) return fail(size.error());
    LibraryFile file{*event_id,           stmt->text(1),        stmt->text(2), stmt->text(3),
                     stmt->optional_text(4), stmt->optional_text(5), *mtime,        *size};
    // The select is still open during this call, so a callback that changed file_info could affect
    // which rows come next. `file` is built anew for each row, so the callback may move its
    // strings out.
    auto more = each(file);
    if (!more) return fail(more.error());
    // Stopping early is a success, the same result as running out of rows.
    if (!*more) return {};
  }
}

}  // namespace vellumark
