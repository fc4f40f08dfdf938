/*
 * Opens SQLite connections in two steps, a bare open and a keyed one built on it that returns only
 * after a first read succeeds, and formats and erases key text.
 */
#include "core/store/store_connection.h"

namespace vellumark {

Result<Connection> open_store_connection(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);  // closes the handle on every early return
  // SQLite usually hands back a handle even on failure, so the message is read before conn closes
  // it.
  if (rc != SQLITE_OK) return fail("open " + path.string(), sqlite_error(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return conn;
}

Result<Connection> open_extra_connection(const std::filesystem::path& path,
                                         const std::string& key_text, std::string_view settings,
                                         std::string_view what) {
  auto conn = open_store_connection(path, SQLITE_OPEN_READWRITE);
  if (!conn) return fail("open " + std::string(what), conn.error());
  sqlite3* raw = conn->handle();
  if (!key_text.empty()) {
    const int keyed =
        sqlite3_key_v2(raw, "main", key_text.data(), static_cast<int>(key_text.size()));
    if (keyed != SQLITE_OK) return fail("key " + std::string(what), sqlite_error(raw, keyed));
  }
  if (auto r = conn->exec(settings); !r) return fail(r.error());
  // Setting a key does not check it; this first page read does.
  if (auto r = conn->query_int("SELECT count(*) FROM sqlite_master"); !r) return fail(r.error());
  return conn;
}

std::string raw_key_text(std::string_view key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Exact size, 67 for a 32-byte key, so no regrowth leaves partial key text in freed memory.
  text.reserve(3 + 2 * key.size());
  text += "x'";
  // Unsigned, so 0xAB gives indexes 10 and 11, never a negative one.
  for (unsigned char b : key) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  text += '\'';
  return text;
}

void wipe_secret(std::string& secret) {
  // Volatile keeps the compiler from dropping these writes as dead stores.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace vellumark
