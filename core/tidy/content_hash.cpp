#include "core/tidy/content_hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/store/store.h"
#include "core/tidy/file_ops.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadSize = 262'144;

struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

Result<std::string> sha256_of_file(const fs::path& path) {
  // Without O_NONBLOCK a pipe put in the file's place would block the open for ever; only
  // a regular file has an end that reading reaches.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("could not open " + file_name_text(path) + ": " + std::strerror(errno));
  FileCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return fail("could not read " + file_name_text(path) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail(file_name_text(path) + " is not a regular file");

  DigestContext digest;
  if (digest.ctx == nullptr || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1)
    return fail("SHA-256 is not available");
  auto buffer = std::make_unique<unsigned char[]>(kReadSize);
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kReadSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("could not read " + file_name_text(path) + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(digest.ctx, buffer.get(), static_cast<size_t>(n)) != 1)
      return fail("SHA-256 failed");
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest.ctx, raw.data(), &length) != 1) return fail("SHA-256 failed");

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[raw[i] >> 4]);
    hex.push_back(kHex[raw[i] & 0xF]);
  }
  return hex;
}

}  // namespace

Result<std::string> content_hash(Store& store, const fs::path& path, std::uint64_t size) {
  const std::int64_t mtime = file_mtime_secs(path);
  const std::string key = path_text(path);
  const auto cached_size = static_cast<std::int64_t>(size);
  {
    auto stmt = store.conn().prepare_cached(
        "SELECT hash, hash_size, hash_mtime FROM file_info WHERE path = ?1");
    if (!stmt) return fail("could not read the cached hash", stmt.error());
    if (auto b = (*stmt)->bind(1, key); !b) return fail(b.error());
    auto row = (*stmt)->step();
    if (!row) return fail("could not read the cached hash", row.error());
    if (*row && !(*stmt)->is_null(0) && !(*stmt)->is_null(1) && !(*stmt)->is_null(2) &&
        (*stmt)->int64(1) == cached_size && (*stmt)->int64(2) == mtime)
      return (*stmt)->text(0);
  }

  auto hash = sha256_of_file(path);
  if (!hash) return hash;

  auto updated = store.conn().execute(
      "UPDATE file_info SET hash = ?1, hash_size = ?2, hash_mtime = ?3 WHERE path = ?4", *hash,
      cached_size, mtime, key);
  if (!updated) return fail("could not cache the hash", updated.error());
  return hash;
}

}  // namespace vellumark
