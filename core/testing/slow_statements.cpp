/*
 * Hooks SQLite's profile trace on the store's connection while the given work runs; SQLite then
 * calls back with each statement's time in nanoseconds, and those under 2 ms are dropped.
 */
#include "core/testing/slow_statements.h"

#include <sqlite3.h>

#include <cstdio>

namespace vellumark::testing {
namespace {

int print_if_slow(unsigned type, void*, void* stmt, void* nanoseconds) {
  if (type != SQLITE_TRACE_PROFILE) return 0;
  const double ms = static_cast<double>(*static_cast<sqlite3_int64*>(nanoseconds)) / 1e6;
  if (ms < 2) return 0;
  // The expanded text has bound values filled in and belongs to the caller, hence the
  // sqlite3_free, which accepts null.
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  std::fprintf(stderr, "%8.1f ms  %.240s\n", ms, sql != nullptr ? sql : "?");
  sqlite3_free(sql);
  return 0;
}

}  // namespace

void print_slow_statements(Store& store, const std::function<void()>& work) {
  sqlite3_trace_v2(store.conn().handle(), SQLITE_TRACE_PROFILE, print_if_slow, nullptr);
  work();
  sqlite3_trace_v2(store.conn().handle(), 0, nullptr, nullptr);
}

}  // namespace vellumark::testing
