/*
 * Keeps the undo rows of file actions in tidy_actions and repoints the other tables once a file
 * has a new path. A caller draws one group id, records each action under it, and can delete a row
 * again if its change did not take place. For an undo, the group id leads to the ids of its open
 * rows, and each id to the full row. The path rewrite does not touch those rows; it spans several
 * tables and so runs inside one savepoint.
 */
#include "core/tidy/actions.h"

#include <sys/random.h>

#include <cerrno>
#include <random>
#include <vector>

#include "core/base/sqlite.h"
#include "core/library/paths.h"
#include "core/record/deletion.h"
#include "core/store/store.h"
#include "core/tidy/file_ops.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

// Loops because getrandom may deliver fewer bytes than asked or be interrupted by a signal.
// `filled` counts the bytes already in place, so a retry and the fallback both continue from there
// and keep what was drawn.
void random_bytes(unsigned char* out, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<size_t>(n);
  }
  if (filled < size) {
    // Only a kernel without getrandom gets here; the id must still be unique.
    std::random_device device;
    for (; filled < size; ++filled) out[filled] = static_cast<unsigned char>(device());
  }
}

}  // namespace

std::string new_tidy_group_id(std::string_view kind) {
  unsigned char uuid[16];
  random_bytes(uuid, sizeof uuid);
  // Only the top four bits are replaced: 0xAB becomes 0x4B and prints as "4b".
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so 0xFF turns into 0xBF and 0x00 into 0x80.
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(kind);
  id.push_back('-');
  for (unsigned char byte : uuid) {
    id.push_back(kHex[byte >> 4]);
    id.push_back(kHex[byte & 0xF]);
  }
  return id;
}

Result<std::int64_t> record_tidy_action(Store& store, std::string_view group_id,
                                        std::string_view kind, const fs::path& old_path,
                                        const std::optional<fs::path>& new_path, std::int64_t size,
                                        std::int64_t mtime, const std::optional<std::string>& hash,
                                        std::string_view summary, DateTime now) {
  // Stays empty for an action without a new path, so that the row records an absence and not an
  // empty text.
  std::optional<std::string> new_text;
  if (new_path) new_text = path_text(*new_path);
  // The undone column is not listed and takes the table's default; open_tidy_actions finds the row
  // only while that column is 0.
  auto inserted = store.conn().execute(
      "INSERT INTO tidy_actions (group_id, kind, old_path, new_path, ts, size, mtime, hash, "
      "summary) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)",
      group_id, kind, path_text(old_path), new_text, to_ms(now), size, mtime, hash, summary);
  if (!inserted) return fail("could not record the action", inserted.error());
  // Must be read before anything else is inserted, since the connection remembers only its latest
  // row id.
  return store.conn().last_insert_rowid();
}

Result<std::int64_t> forget_file_info(Store& store, const fs::path& path) {
  return store.conn().execute("DELETE FROM file_info WHERE path = ?1", path_text(path));
}

Json tidy_move_mark(std::string_view was, const std::optional<std::string>& from, DateTime at) {
  Json mark = Json::object();
  mark["kind"] = "move";
  mark["was"] = std::string(was);
  // The member is written even without a folder, as an explicit null, so every move mark has the
  // same four members.
  mark["from"] = from ? Json(*from) : Json(nullptr);
  mark["at"] = to_ms(at);
  return Json{{"tidy", std::move(mark)}};
}

Json tidy_rename_mark(std::string_view was, DateTime at) {
  Json mark = Json::object();
  mark["kind"] = "rename";
  mark["was"] = std::string(was);
  mark["at"] = to_ms(at);
  return Json{{"tidy", std::move(mark)}};
}

Result<void> rewrite_moved_path(Store& store, const fs::path& old_path, const fs::path& new_path,
                                const Json& mark) {
  Connection& conn = store.conn();
  const std::string old_text = path_text(old_path);
  const std::string new_text = path_text(new_path);
  const std::string new_name = file_name_text(new_path);
  const std::string new_ext = path_file_ext(new_text);

  auto savepoint = Savepoint::begin(conn);
  if (!savepoint) return fail(savepoint.error());

  // The ids are gathered before any update: once the paths are rewritten, nothing matches the old
  // path and the events to mark could no longer be found. An event matching through both columns
  // is still listed once.
  std::vector<std::int64_t> ids;
  {
    auto stmt = conn.prepare("SELECT id FROM events WHERE file_path = ?1 OR screenshot = ?1");
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind(1, old_text); !b) return fail(b.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      ids.push_back(stmt->int64(0));
    }
  }
  // The two columns are updated separately because an event may match through only one of them.
  // One that matches only by its screenshot keeps its file name and extension.
  if (auto r = conn.execute(
          "UPDATE events SET file_path = ?2, file_name = ?3, file_ext = ?4 WHERE file_path = ?1",
          old_text, new_text, new_name, new_ext);
      !r)
    return fail(r.error());
  if (auto r = conn.execute("UPDATE events SET screenshot = ?2 WHERE screenshot = ?1", old_text,
                            new_text);
      !r)
    return fail(r.error());
  // Has to come before the next update. It clears a leftover row so that two rows do not claim the
  // new path; run afterwards, it would delete the row that had just been moved there.
  if (auto r = forget_file_info(store, new_path); !r) return fail(r.error());
  // Only the path, name and extension change, so a content hash cached in this row travels with
  // the file.
  if (auto r = conn.execute("UPDATE file_info SET path = ?2, name = ?3, ext = ?4 WHERE path = ?1",
                            old_text, new_text, new_name, new_ext);
      !r)
    return fail(r.error());
  if (auto r = conn.execute("UPDATE file_dates SET source_ref = ?2 WHERE source_ref = ?1", old_text,
                            new_text);
      !r)
    return fail(r.error());
  for (std::int64_t id : ids)
    if (auto r = merge_event_metadata(store, id, mark); !r) return fail(r.error());
  // Every earlier return leaves the savepoint unreleased, which is what the all-or-nothing promise
  // rests on.
  return savepoint->release();
}

Result<std::optional<TidyAction>> tidy_action(Store& store, std::int64_t id) {
  auto stmt = store.conn().prepare(
      "SELECT id, group_id, kind, old_path, new_path, ts, size, mtime, hash, undone, summary "
      "FROM tidy_actions WHERE id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, id); !b) return fail(b.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  // An unknown id is a success holding no action, which callers must tell apart from a failed
  // read.
  if (!*row) return std::optional<TidyAction>{};
  TidyAction action;
  action.id = stmt->int64(0);
  action.group_id = stmt->text(1);
  action.kind = stmt->text(2);
  action.old_path = stmt->text(3);
  action.new_path = stmt->optional_text(4);
  action.ts = stmt->int64(5);
  // The null checks keep an unrecorded size or time distinct from a real 0.
  if (!stmt->is_null(6)) action.size = stmt->int64(6);
  if (!stmt->is_null(7)) action.mtime = stmt->int64(7);
  action.hash = stmt->optional_text(8);
  action.undone = stmt->int64(9) != 0;
  action.summary = stmt->optional_text(10);
  return std::optional<TidyAction>(std::move(action));
}

Result<void> forget_tidy_action(Store& store, std::int64_t id) {
  auto r = store.conn().execute("DELETE FROM tidy_actions WHERE id = ?1", id);
  if (!r) return fail(r.error());
  return {};
}

// Newest first matters when one file was changed twice: after a to b and then b to c, c must go
// back to b before b can go back to a.
Result<std::vector<std::int64_t>> open_tidy_actions(Store& store, std::string_view group_id) {
  auto stmt = store.conn().prepare(
      "SELECT id FROM tidy_actions WHERE group_id = ?1 AND undone = 0 ORDER BY id DESC");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, std::string(group_id)); !b) return fail(b.error());
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    // A group that is unknown or fully undone ends here with an empty list, not an error.
    if (!*row) return ids;
    auto id = stmt->checked_int64(0);
    if (!id) return fail(id.error());
    ids.push_back(*id);
  }
}

}  // namespace vellumark
