#pragma once
// What the store's reads share for lists of ids: the marks that bind a list one value per
// item, and the reading of the ids a statement selects.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

// "?,?,?" for a list bound one value per item; empty for none.
std::string marks(std::size_t n);

// Steps `stmt` to its end, appending its first column of each row to `ids`. On a failure
// `ids` holds the rows read before it.
Result<void> append_ids(Statement& stmt, std::vector<std::int64_t>& ids);

}  // namespace vellumark
