/*
 * Answers whether the store knows a path or anything below a folder, and counts files seen against
 * files described. The two look-ups hand a list of queries to one shared helper, which runs them
 * in turn and stops at the first row; the progress figures are two separate counts. A failed
 * prepare, bind or step ends the work and is returned as the error, so a false result means that
 * the queries ran and found nothing.
 */
#include "core/library/memory_paths.h"

#include <array>
#include <string>

namespace vellumark {
namespace {

// Whether one of `queries`, bound to `params`, gives a row.
template <std::size_t N, class... Params>
Result<bool> any_row(Store& store, const std::array<std::string_view, N>& queries,
                     const Params&... params) {
  // Each query gets the same parameters, so all the queries of one list must use the same
  // placeholders. The order affects the cost, not the answer, since a row from an earlier query
  // spares the later ones.
  for (std::string_view sql : queries) {
    auto stmt = store.conn().prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto b = stmt->bind_all(params...); !b) return fail(b.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row) return true;
  }
  return false;
}

}  // namespace

Result<bool> memory_holds_path(Store& store, std::string_view path) {
  static constexpr std::array<std::string_view, 3> kQueries = {
      "SELECT 1 FROM file_info WHERE path = ?1",
      "SELECT 1 FROM events WHERE file_path = ?1 LIMIT 1",
      "SELECT 1 FROM events WHERE source = 'clipboard' AND screenshot = ?1 LIMIT 1",
  };
  return any_row(store, kQueries, std::string(path));
}

Result<bool> memory_holds_inside(Store& store, std::string_view folder, bool events_only) {
  // The paths inside the folder are those from "folder/" up to, not including, "folder0"
  // ('0' follows '/'), a range the indexes of paths answer.
  std::string inside(folder);
  if (!inside.ends_with('/')) inside += '/';
  // For "/a/b" the range runs from "/a/b/" to "/a/b0". "/a/b/c" falls within it, while "/a/bc"
  // sorts above it and "/a/b" itself below it, so the folder's own path does not count. Changing
  // the last character relies on the "/" ensured just before.
  std::string after = inside;
  after.back() = '0';
  static constexpr std::array<std::string_view, 1> kEvents = {
      "SELECT 1 FROM events WHERE file_path >= ?1 AND file_path < ?2 LIMIT 1",
  };
  static constexpr std::array<std::string_view, 2> kAll = {
      "SELECT 1 FROM file_info WHERE path >= ?1 AND path < ?2 LIMIT 1",
      kEvents[0],
  };
  return events_only ? any_row(store, kEvents, inside, after) : any_row(store, kAll, inside, after);
}

Result<LibraryProgress> library_progress(Store& store) {
  Connection& db = store.conn();
  // DISTINCT makes a file with several events count once. The described rows are counted without
  // regard to these events, so neither figure is a bound on the other.
  auto seen = db.query_int(
      "SELECT count(DISTINCT file_path) FROM events WHERE file_path IS NOT NULL AND source IN "
      "('file','download','screenshot','document')");
  if (!seen) return fail(seen.error());
  auto described = db.query_int("SELECT count(*) FROM file_info");
  if (!described) return fail(described.error());
  return LibraryProgress{seen->value_or(0), described->value_or(0)};
}

}  // namespace vellumark
