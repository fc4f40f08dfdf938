#pragma once
// How this layer opens a connection to the store's file and handles the key's text: the
// store's own connection and its extra readers open the same way.

#include <filesystem>
#include <string>

#include "core/base/error.h"
#include "core/base/sqlite.h"

namespace vellumark {

// Opens `path` with `flags` (SQLITE_OPEN_NOMUTEX is added), with extended result codes, a
// 5 s wait on a busy file and SQLCipher's own log quiet. Closing it does not checkpoint, so a
// connection whose key is not yet proved never copies a write-ahead log it cannot read into
// the database; a caller that may checkpoint turns that back on. A failure closes the handle.
Result<Connection> open_store_connection(const std::filesystem::path& path, int flags);

// Overwrites a buffer that held key material before it is released.
void wipe_secret(std::string& secret);

}  // namespace vellumark
