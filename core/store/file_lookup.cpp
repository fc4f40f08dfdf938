#include "core/store/file_lookup.h"

#include "core/base/log.h"
#include "core/store/store_connection.h"

namespace vellumark {
namespace {

// A handful of index pages is all a question reads.
constexpr std::string_view kLookupSettings =
    "PRAGMA query_only = ON;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = -1024;";

// Each branch reads one index: the file records' key, the events' path index, and the
// indexes of copied pictures and of screenshots by their file (the condition on the source
// lets SQLite use those partial indexes).
constexpr std::string_view kListsFile =
    "SELECT 1 FROM file_info WHERE path = ?1 "
    "UNION ALL SELECT 1 FROM events WHERE file_path = ?1 "
    "UNION ALL SELECT 1 FROM events WHERE source = 'clipboard' AND screenshot = ?1 "
    "UNION ALL SELECT 1 FROM events WHERE source = 'screenshot' AND screenshot = ?1 "
    "LIMIT 1";

}  // namespace

FileLookup::FileLookup(std::filesystem::path db_path, std::string key_text)
    : db_path_(std::move(db_path)), key_text_(std::move(key_text)) {}

FileLookup::~FileLookup() {
  wipe_secret(key_text_);
}

Result<Connection*> FileLookup::connection() {
  if (conn_) return &*conn_;
  if (broken_) return fail("the memory's file look-up could not be opened");
  auto opened = open_extra_connection(db_path_, key_text_, kLookupSettings, "the file look-up");
  wipe_secret(key_text_);
  if (!opened) {
    broken_ = true;
    logger("vellumark_core::store")
        ->warn("the file look-up is unavailable: {}", to_string(opened.error()));
    return fail(opened.error());
  }
  conn_.emplace(std::move(*opened));
  return &*conn_;
}

Result<bool> FileLookup::lists_file(std::string_view path) {
  std::lock_guard lock(mutex_);
  auto conn = connection();
  if (!conn) return fail(conn.error());
  auto stmt = (*conn)->prepare_cached(kListsFile);
  if (!stmt) return fail(stmt.error());
  if (auto b = (*stmt)->bind(1, path); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail(row.error());
  return *row;
}

}  // namespace vellumark
