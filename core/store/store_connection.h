#pragma once
// How this layer opens a connection to the store's file and handles the key's text: the
// store's own connection and its extra readers open the same way.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

// Opens `path` with `flags` (SQLITE_OPEN_NOMUTEX is added), with extended result codes, a
// 5 s wait on a busy file and SQLCipher's own log quiet. Closing it does not checkpoint, so a
// connection whose key is not yet proved never copies a write-ahead log it cannot read into
// the database; a caller that may checkpoint turns that back on. A failure closes the handle.
Result<Connection> open_store_connection(const std::filesystem::path& path, int flags);

// Another connection to the store's file beside the store's own: opened read-write (a
// reader of a database in write-ahead mode takes its read locks in the shared-memory file,
// which a read-only handle may be unable to map), keyed with `key_text` (the raw-key form
// below; empty for an unencrypted store), with `settings` run, and the schema read, which
// proves the key as the store's own open did and opens the log. It never checkpoints on
// close: the store's own connection does. `what` names it in a failure.
Result<Connection> open_extra_connection(const std::filesystem::path& path,
                                         const std::string& key_text, std::string_view settings,
                                         std::string_view what);

// The raw-key form of a key: x'…' with the bytes in lower-case hexadecimal, which makes
// SQLCipher use them as the page key directly, without a passphrase derivation.
std::string raw_key_text(std::string_view key);

// Overwrites a buffer that held key material before it is released.
void wipe_secret(std::string& secret);

}  // namespace vellumark
