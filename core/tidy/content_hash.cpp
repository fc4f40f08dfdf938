/*
 * Computes a file's SHA-256 and remembers it in the file's file_info row, keyed by path and valid
 * for one size and modification time. content_hash joins the three steps: look up, read the file
 * on a miss, store the result. The reading step uses no store, so it can also run apart from the
 * other two.
 */
#include "core/tidy/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/base/digest.h"
#include "core/store/store.h"
#include "core/tidy/file_ops.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadSize = 262'144;

// Closes the descriptor on every way out of file_sha256, including the error returns.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> file_sha256(const fs::path& path) {
  // Without O_NONBLOCK a pipe put in the file's place would block the open for ever; only
  // a regular file has an end that reading reaches.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("could not open " + file_name_text(path) + ": " + std::strerror(errno));
  FileCloser closer{fd};
  struct stat st {};
  // Asks about the open descriptor and not the path, so the check covers the very file that will
  // be read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0)
    return fail("could not read " + file_name_text(path) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(file_name_text(path) + " is not a regular file");

  Sha256 digest;
  auto buffer = std::make_unique<char[]>(kReadSize);
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kReadSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not read " + file_name_text(path) + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    // Only the `n` bytes just read are hashed, as a read may fill less than the buffer.
    digest.update(std::string_view(buffer.get(), static_cast<size_t>(n)));
  }
  return hex_lower(digest.finish());
}

Result<std::optional<std::string>> cached_content_hash(Store& store, const fs::path& path,
                                                       std::uint64_t size, std::int64_t mtime) {
  auto stmt =
      store.conn().prepare_cached("SELECT hash, hash_size, hash_mtime FROM file_info WHERE path = ?1");
  if (!stmt) return fail("could not read the cached hash", stmt.error());
  if (auto b = (*stmt)->bind(1, path_text(path)); !b) return fail(b.error());
  auto row = (*stmt)->step();
  if (!row) return fail("could not read the cached hash", row.error());
  // A row can exist before any hash was cached, so all three columns must be set before they are
  // compared.
  if (*row && !(*stmt)->is_null(0) && !(*stmt)->is_null(1) && !(*stmt)->is_null(2) &&
      (*stmt)->int64(1) == static_cast<std::int64_t>(size) && (*stmt)->int64(2) == mtime)
    return std::optional<std::string>((*stmt)->text(0));
  return std::optional<std::string>();
}

Result<void> cache_content_hash(Store& store, const fs::path& path, std::uint64_t size,
                                std::int64_t mtime, const std::string& hash) {
  // An update only: for a path without a row it changes nothing and still succeeds.
  auto updated = store.conn().execute(
      "UPDATE file_info SET hash = ?1, hash_size = ?2, hash_mtime = ?3 WHERE path = ?4", hash,
      static_cast<std::int64_t>(size), mtime, path_text(path));
  if (!updated) return fail("could not cache the hash", updated.error());
  return {};
}

Result<std::string> content_hash(Store& store, const fs::path& path, std::uint64_t size) {
  // The time is taken before the file is read. If the file is modified during the read and its
  // time moves on, the digest is stored under the older time and the next lookup misses.
  const std::int64_t mtime = file_mtime_secs(path);
  auto cached = cached_content_hash(store, path, size, mtime);
  if (!cached) return fail(cached.error());
  if (*cached) return std::move(**cached);

  auto hash = file_sha256(path);
  if (!hash) return hash;
  if (auto kept = cache_content_hash(store, path, size, mtime, *hash); !kept)
    return fail(kept.error());
  return hash;
}

}  // namespace vellumark
