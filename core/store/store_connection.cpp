#include "core/store/store_connection.h"

namespace vellumark {

Result<Connection> open_store_connection(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);  // closes the handle on every early return
  if (rc != SQLITE_OK) return fail("open " + path.string(), sqlite_error(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // SQLCipher would print its own line to stderr for a wrong key; the failure is returned
  // to the caller instead.
  (void)conn.exec("PRAGMA cipher_log_level = NONE;");
  return conn;
}

void wipe_secret(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace vellumark
