/*
 * Builds the placeholders for a list of ids and collects the ids a statement selects.
 */
#include "core/store/id_lists.h"

namespace vellumark {

std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

// Existing entries of `ids` stay in front of the new ones.
Result<void> append_ids(Statement& stmt, std::vector<std::int64_t>& ids) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    ids.push_back(stmt.int64(0));
  }
}

}  // namespace vellumark
