#pragma once
// The content hash of a file, cached in its file information.
//
// Runs on the caller's thread on the store's connection (the caller holds the engine's
// mutex).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace vellumark {

class Store;

// The SHA-256 digest of the file's content as 64 lower-case hexadecimal digits. The digest
// cached in file_info is used without reading the file while the row's cached size equals
// `size` and its cached time the file's modification time; otherwise the file is read (256
// KiB at a time) and the digest cached in its row, when it has one. Fails with the error of
// the database, of opening or reading the file, or of the cache update, and for a path that
// is not a regular file (a pipe or a device is never read).
Result<std::string> content_hash(Store& store, const std::filesystem::path& path,
                                 std::uint64_t size);

// The parts of content_hash, for a caller that reads the file without holding the store:
// the digest cached for the path while its cached size and time are these (none otherwise;
// the database's failure), the digest of the file's bytes, which touches no store (only a
// regular file is read), and the caching of a digest in the path's row, when it has one.
Result<std::optional<std::string>> cached_content_hash(Store& store,
                                                       const std::filesystem::path& path,
                                                       std::uint64_t size, std::int64_t mtime);
Result<std::string> file_sha256(const std::filesystem::path& path);
Result<void> cache_content_hash(Store& store, const std::filesystem::path& path,
                                std::uint64_t size, std::int64_t mtime, const std::string& hash);

}  // namespace vellumark
