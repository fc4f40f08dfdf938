/*
 * Updates the program from a signed package: finds a newer version, downloads and verifies it,
 * unpacks it beside the installed ones and switches a link to it. SignedSelfUpdate::build makes
 * the updater, whose check, download and install are meant to run in that order, each handing its
 * result to the next. The descriptor is treated as a mere claim; the package's signature and its
 * signed comment have to bear it out before download returns. Under the install root, "versions"
 * holds a folder for each version and "current" is a link to one of them, which restart_program
 * resolves to find the program to start.
 */
#include "desktop/platform/linux/signed_update.h"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include "core/base/json.h"
#include "core/base/private_files.h"
#include "core/base/program_layout.h"
#include "desktop/platform/linux/environment.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// 1 MiB, the most collect will gather for a descriptor in memory.
constexpr size_t kMaxDescriptor = 1 << 20;
// 2 GiB, summed over the sizes the entries declare: a small compressed package can unpack to far
// more than its download limit.
constexpr std::uint64_t kMaxUnpacked = 2ULL << 30;
constexpr size_t kMaxVersionFile = 64;
// Nobody but the owner may change what runs, and nothing installed runs as someone else.
constexpr mode_t kForbiddenModeBits = S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH;
constexpr size_t kMaxEntries = 100'000;
constexpr const char* kPlatformKey = "linux-x86_64";
constexpr const char* kProgramName = "vellumark";

// Both libraries are set up once, whichever thread comes first. Code here that uses libsodium or
// curl has to be reached through build or verify_package_signature, which call this before
// anything else.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (sodium_init() < 0) std::abort();
  });
}

Result<std::string> from_base64(std::string_view text) {
  // Decoded bytes are never more than the characters they came from (56 characters give 42 bytes),
  // so the input's size is room enough; len then cuts the string to fit.
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("not base64");
  out.resize(len);
  return out;
}

// A newline ends a line rather than starting another: "a\r\nb\n" gives "a" and "b", with no empty
// third line. Empty text gives no lines, so callers must check the count before they index.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

// A version fit to be a folder name and compared as numbers.
bool plain_version(std::string_view v) {
  // Nine digits at most keep each part below 1,000,000,000, so older cannot overflow. With digits
  // and dots alone, the version can go into a path without adding a separator or a "..".
  static const std::regex form("^[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}$");
  return std::regex_match(v.begin(), v.end(), form);
}

// Compares part by part as numbers: 1.9.0 is older than 1.10.0, although it sorts after it as
// text. Parts that are absent count as 0, and equal versions are not older.
bool older(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) {
    std::array<unsigned long, 3> p{};
    size_t i = 0;
    for (auto c : v) {
      if (c == '.') {
        if (++i == 3) break;
      } else if (c >= '0' && c <= '9') {
        p[i] = p[i] * 10 + static_cast<unsigned long>(c - '0');
      }
    }
    return p;
  };
  return parts(a) < parts(b);
}

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  // Taking fewer bytes than offered makes curl end the transfer with a write error, which perform
  // returns as a failure.
  if (out->size() + size * n > kMaxDescriptor) return 0;
  out->append(data, size * n);
  return size * n;
}

// Where a download goes: a file of its own, and a count of the bytes it got. A server need
// not announce the length (and may lie about it), so the limit is kept here, as they arrive.
struct DownloadSink {
  int fd = -1;
  std::uint64_t limit = 0;
  std::uint64_t written = 0;
  bool too_large = false;
};

size_t to_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  const size_t bytes = size * n;
  // Checked before any byte of the chunk is written: with a limit of 1000 and 900 written, a chunk
  // of 200 is refused whole. The flag lets download tell this case from a failed write, as curl
  // reports both alike.
  if (sink->written + bytes > sink->limit) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  // write may take part of the chunk or be interrupted by a signal, so it goes on from where it
  // stopped until the chunk is on file.
  for (size_t done = 0; done < bytes;) {
    ssize_t w = ::write(sink->fd, data + done, bytes - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    done += static_cast<size_t>(w);
  }
  sink->written += bytes;
  return bytes;
}

// The last component of an address's path: the package's file name.
std::string file_name_of_url(std::string_view url) {
  // The query and fragment go first, since they may hold slashes too: "/a/pkg.tar?from=b/c" gives
  // "pkg.tar", not "c".
  url = url.substr(0, url.find_first_of("?#"));
  const size_t slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// Takes away what no installed file or folder may have; a link is left alone (its mode
// means nothing).
Result<void> tighten_mode(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail("could not read " + path.string());
  // This has to come before chmod, which follows links and would change the target's mode instead.
  if (S_ISLNK(st.st_mode)) return {};
  const mode_t mode = st.st_mode & 07777;
  if ((mode & kForbiddenModeBits) == 0) return {};
  // For example, 04775 becomes 0755: set-user-id and the group's write go, the rest stays.
  if (::chmod(path.c_str(), mode & ~kForbiddenModeBits) != 0)
    return fail("could not set the mode of " + path.string());
  return {};
}

// Whether `path` is `folder` or lies inside it, both real paths.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

// Every link in the unpacked folder must lead to a place inside it, resolved as the system
// resolves it (through the links it meets on the way); and everything there gets the
// owner's write alone.
Result<void> check_unpacked(const fs::path& folder) {
  std::error_code ec;
  // Link targets are resolved to real paths below, so the folder must be too; if the install root
  // were itself reached through a link, good links would otherwise seem to lead out.
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return fail("could not read " + folder.string(), Error(ec.message()));
  if (auto r = tighten_mode(folder); !r) return r;
  // The iterator does not descend through links to folders, so each entry is met at its own place.
  // An error ends the loop, and the check after it turns that into a refusal instead of a
  // half-finished pass.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (it->is_symlink(ec)) {
      const fs::path target = fs::weakly_canonical(path, ec);
      if (ec || !inside(target, real_folder))
        return fail("the package holds a link that leads out of it: " +
                    path.lexically_relative(folder).string());
    } else if (auto r = tighten_mode(path); !r) {
      return r;
    }
  }
  if (ec) return fail("could not read " + folder.string(), Error(ec.message()));
  return {};
}

// The version the package says it is: its VERSION file, a plain file of one line.
std::optional<std::string> packaged_version(const fs::path& folder) {
  const fs::path file = folder / "VERSION";
  // O_NOFOLLOW makes the open fail if VERSION is a link, so the text comes from the package's own
  // file.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[kMaxVersionFile + 1];
  struct stat st {};
  // The buffer has one byte more than the limit: a file of 65 bytes or more reads as 65 and is
  // refused below, not quietly cut to 64.
  ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buffer, sizeof buffer) : -1;
  ::close(fd);
  if (n < 0 || static_cast<size_t>(n) > kMaxVersionFile) return std::nullopt;
  std::string text(buffer, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Owns one curl handle and must be passed by reference: a copy would clean up the same handle a
// second time.
struct Curl {
  CURL* h = curl_easy_init();
  ~Curl() {
    if (h) curl_easy_cleanup(h);
  }
};

// Runs a transfer whose write callback the caller has already set on the handle, and puts the
// options common to descriptor and package in one place. A handle that could not be made is
// reported here, so callers need not test for it.
Result<void> perform(Curl& c, const std::string& url, const UpdaterSettings& s) {
  if (!c.h) return fail("no HTTP client");
  curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are held to HTTPS as well, or a server could send the transfer on to an unencrypted
  // address.
  curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, 30L);
  // There is no limit on the whole time, so a big package may come slowly; a transfer that stays
  // below 1 byte per second for 60 seconds is given up.
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
  // An HTTP status of 400 or more becomes an error; without this, the server's error page would be
  // taken for the descriptor or the package.
  curl_easy_setopt(c.h, CURLOPT_FAILONERROR, 1L);
  if (!s.ca_file.empty()) curl_easy_setopt(c.h, CURLOPT_CAINFO, s.ca_file.c_str());
  CURLcode rc = curl_easy_perform(c.h);
  if (rc != CURLE_OK) return fail("could not fetch " + url, Error(curl_easy_strerror(rc)));
  return {};
}

// A link's target resolved against the link's own folder must stay inside the package: an
// absolute target, or one that climbs above the package's top, leads out.
bool link_stays_inside(const fs::path& name, const char* target) {
  if (target == nullptr || *target == '\0') return false;
  const fs::path to(target);
  if (to.is_absolute()) return false;
  // Worked out on the text alone, before anything is on disk: for the link "lib/a", the target
  // "../b" gives "b" and stays, while "../../b" gives "../b" and is refused. check_unpacked later
  // follows the links as they really lie.
  const fs::path resolved = (name.parent_path() / to).lexically_normal();
  return resolved.empty() || *resolved.begin() != "..";
}

// The program of an unpacked version: an executable plain file that, links resolved, lies
// inside the version's folder.
bool program_inside(const fs::path& folder) {
  std::error_code ec;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path program = fs::canonical(folder / kProgramName, ec);
  return !ec && inside(program, real_folder) && program != real_folder &&
         fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

class SignedUpdater : public Updater {
 public:
  SignedUpdater(UpdaterSettings s, fs::path root) : s_(std::move(s)), root_(std::move(root)) {}

  Result<std::optional<UpdateOffer>> check() override {
    Curl c;
    std::string body;
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &body);
    if (auto r = perform(c, s_.endpoint, s_); !r) return fail(r.error());
    auto json = parse_json(body);
    if (!json || !json->is_object()) return fail("the update descriptor is not a JSON object");
    const Json& d = *json;
    auto text = [&](const Json& o, const char* key) -> std::optional<std::string> {
      auto it = o.find(key);
      if (it == o.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto version = text(d, "version");
    if (!version || !plain_version(*version))
      return fail("the update descriptor has no plain version");
    // An empty offer is a success and means nothing to install: the version is the same or older,
    // or, further down, the descriptor has no package for this platform.
    if (!older(s_.current_version, *version)) return std::optional<UpdateOffer>{};
    auto platforms = d.find("platforms");
    if (platforms == d.end() || !platforms->is_object())
      return fail("no platforms in the descriptor");
    auto mine = platforms->find(kPlatformKey);
    if (mine == platforms->end() || !mine->is_object()) return std::optional<UpdateOffer>{};
    UpdateOffer offer;
    offer.version = *version;
    offer.notes = text(d, "notes");
    auto url = text(*mine, "url");
    auto sig = text(*mine, "signature");
    if (!url || !url->starts_with("https://") || !sig)
      return fail("the descriptor's package is incomplete");
    offer.url = *url;
    offer.signature = *sig;
    return std::optional<UpdateOffer>(std::move(offer));
  }

  Result<DownloadedUpdate> download(const UpdateOffer& offer) override {
    if (!plain_version(offer.version)) return fail("not a plain version: " + offer.version);
    std::error_code ec;
    const fs::path dir = root_ / "downloads";
    // The package lies here between its check and its unpacking: nobody else may touch it.
    if (auto made = create_private_dirs(dir); !made) return fail(made.error());
    if (auto made = ensure_private_dir(dir); !made) return fail(made.error());
    const fs::path file =
        dir / ("vellumark-" + offer.version + "-" + std::to_string(getpid()) + ".tar");
    ::unlink(file.c_str());  // left by an earlier run of the same process id
    DownloadSink sink;
    sink.limit = s_.max_package_bytes;
    // O_EXCL insists on making a new file, so nothing already at this name is written into; the
    // unlink above clears the way for it.
    sink.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sink.fd < 0) return fail("could not write " + file.string());
    Curl c;
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, to_file);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &sink);
    // Lets curl refuse at once when the server announces too great a length; to_file keeps the
    // limit when it does not.
    curl_easy_setopt(c.h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    auto fetched = perform(c, offer.url, s_);
    // Some file systems report a failed write as late as close, so its result counts as part of
    // the download.
    const bool closed = ::close(sink.fd) == 0;
    if (!fetched || !closed) {
      fs::remove(file, ec);
      if (sink.too_large)
        return fail("the package is larger than " + std::to_string(sink.limit) + " bytes");
      return fetched ? fail("could not write " + file.string()) : fail(fetched.error());
    }
    auto comment = verify_package_signature(file, offer.signature, s_.pubkey);
    if (!comment) {
      fs::remove(file, ec);
      return fail(comment.error());
    }
    // The descriptor is not signed: what it says must be what the signature says.
    const std::string offered_file = file_name_of_url(offer.url);
    const auto signed_file = trusted_comment_field(*comment, "file");
    const auto signed_version = trusted_comment_field(*comment, "version");
    // A field absent from the signed comment is an empty optional, which equals no string, so it
    // is refused just like a wrong one. This keeps a validly signed older package from being
    // offered under a newer version number.
    if (signed_file != offered_file || signed_version != offer.version) {
      fs::remove(file, ec);
      return fail("the signature names " + signed_file.value_or("(no file)") + " " +
                  signed_version.value_or("(no version)") + ", not " + offered_file + " " +
                  offer.version);
    }
    return DownloadedUpdate{offer.version, file};
  }

  Result<void> install(const DownloadedUpdate& update) override {
    // The package is of no use once it has been tried, whether it installed or not.
    struct RemoveArchive {
      const fs::path& archive;
      ~RemoveArchive() {
        std::error_code ignored;
        fs::remove(archive, ignored);
      }
    } remove_archive{update.archive};
    if (!plain_version(update.version)) return fail("not a plain version: " + update.version);
    // Asked again although check has compared them already: install takes its update from the
    // caller, and must not put an older version in place.
    if (!older(s_.current_version, update.version))
      return fail("version " + update.version + " is not newer than the running " +
                  s_.current_version);
    std::error_code ec;
    const fs::path versions = root_ / "versions";
    if (auto made = create_private_dirs(versions); !made) return fail(made.error());
    if (auto r = tighten_mode(versions); !r) return r;
    // Unpacked inside "versions" so that the later rename stays on one file system, and under a
    // name no plain version can have.
    const fs::path incoming =
        versions / (".incoming-" + update.version + "-" + std::to_string(getpid()));
    fs::remove_all(incoming, ec);
    auto refuse = [&](Error error) {
      fs::remove_all(incoming, ec);
      return fail(std::move(error));
    };
    // The order matters: unpack sets the final folder modes as it closes, so check_unpacked must
    // come after it, and the program and VERSION are looked at once the links are known to stay
    // inside.
    if (auto r = unpack(update.archive, incoming); !r) return refuse(r.error());
    if (auto r = check_unpacked(incoming); !r) return refuse(r.error());
    if (!program_inside(incoming)) return refuse(Error("the package holds no program"));
    const auto packaged = packaged_version(incoming);
    if (packaged != update.version)
      return refuse(Error("the package is version " + packaged.value_or("(none)") + ", not " +
                          update.version));
    const fs::path target = versions / update.version;
    // A rename cannot replace a folder that has files in it, so an earlier copy of this version is
    // removed first.
    fs::remove_all(target, ec);
    fs::rename(incoming, target, ec);
    if (ec) return fail("could not install " + target.string(), Error(ec.message()));
    const fs::path link = root_ / ("current.new-" + std::to_string(getpid()));
    fs::remove(link, ec);
    // The target is relative ("versions/1.4.0"), so the link still holds if the whole root is
    // moved.
    fs::create_symlink(fs::path("versions") / update.version, link, ec);
    if (ec) return fail("could not link the new version", Error(ec.message()));
    // Renaming over "current" replaces it in one step: whoever opens it finds the old version or
    // the new one, never a missing link.
    fs::rename(link, root_ / "current", ec);
    if (ec) {
      fs::remove(link, ec);
      return fail("could not switch to the new version", Error(ec.message()));
    }
    return {};
  }

 private:
  Result<void> unpack(const fs::path& archive_path, const fs::path& into) {
    // Private while it fills; the archive's own mode for it comes when unpacking ends.
    if (auto made = create_private_dirs(into); !made) return fail(made.error());
    struct archive* in = archive_read_new();
    archive_read_support_format_tar(in);
    archive_read_support_format_gnutar(in);
    archive_read_support_filter_gzip(in);
    archive_read_support_filter_xz(in);
    archive_read_support_filter_zstd(in);
    struct archive* out = archive_write_disk_new();
    // The recorded modes are kept (the program must stay executable) without the bits taken
    // away above; folders the archive does not list are made as the owner's alone.
    archive_write_disk_set_options(out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                            ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    // From here on, failures set result and break instead of returning, so that both archive
    // handles are freed at the end.
    Result<void> result;
    if (archive_read_open_filename(in, archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
      result = fail("the package is no archive",
                    Error(archive_error_string(in) ? archive_error_string(in) : ""));
    } else {
      std::uint64_t total = 0;
      size_t entries = 0;
      struct archive_entry* entry = nullptr;
      int rc;
      while ((rc = archive_read_next_header(in, &entry)) == ARCHIVE_OK) {
        // The 100,000th entry still passes; the next one is refused.
        if (++entries > kMaxEntries) {
          result = fail("the package holds too many files");
          break;
        }
        // Normalised before it is judged: "./bin/x" becomes "bin/x", and "a/../../b" becomes
        // "../b", which the test below then catches by its first component.
        const fs::path name = fs::path(archive_entry_pathname(entry)).lexically_normal();
        const auto type = archive_entry_filetype(entry);
        if (name.is_absolute() || name.empty() || *name.begin() == ".." ||
            (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) ||
            archive_entry_hardlink(entry) != nullptr) {
          result = fail("the package holds an unsafe entry: " + name.string());
          break;
        }
        if (type == AE_IFLNK && !link_stays_inside(name, archive_entry_symlink(entry))) {
          result = fail("the package holds a link that leads out of it: " + name.string());
          break;
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & ~kForbiddenModeBits);
        // A negative size counts as 0; cast as it is, it would wrap round to a huge number.
        total += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
        if (total > kMaxUnpacked) {
          result = fail("the package unpacks too large");
          break;
        }
        // Names were checked above (relative, no ".."); written under the version folder,
        // where no link may lead out (SECURE_SYMLINKS).
        archive_entry_set_pathname(entry, (into / name).c_str());
        if (archive_write_header(out, entry) != ARCHIVE_OK) {
          result = fail("could not unpack " + name.string(), Error(archive_error_string(out)));
          break;
        }
        const void* buf;
        size_t size;
        la_int64_t offset;
        int r;
        while ((r = archive_read_data_block(in, &buf, &size, &offset)) == ARCHIVE_OK) {
          if (archive_write_data_block(out, buf, size, offset) != ARCHIVE_OK) {
            // Makes a failed write end in the same branch as a failed read, since anything but
            // ARCHIVE_EOF after the loop is a failure.
            r = ARCHIVE_FATAL;
            break;
          }
        }
        if (r != ARCHIVE_EOF) {
          result = fail("the package is damaged",
                        Error(archive_error_string(in) ? archive_error_string(in) : ""));
          break;
        }
        archive_write_finish_entry(out);
      }
      // An error already set by the loop is kept. Otherwise the headers must have run out
      // properly: any other code, a warning included, counts as damage.
      if (result && rc != ARCHIVE_EOF)
        result = fail("the package is damaged",
                      Error(archive_error_string(in) ? archive_error_string(in) : ""));
    }
    archive_read_free(in);
    // Freeing the disk writer also closes it, and that is when libarchive sets the modes and times
    // of folders it had put off.
    archive_write_free(out);
    return result;
  }

  UpdaterSettings s_;
  fs::path root_;
};

}  // namespace

// Verifies two signatures with one key: the first over the package's 64-byte digest, the second
// over the first signature and the trusted comment together. Returns the comment, which may be
// believed from then on. Key and signature arrive as base64 of small text files whose own lines
// hold base64 again, hence the two rounds of decoding.
Result<std::string> verify_package_signature(const fs::path& file, std::string_view signature_b64,
                                             std::string_view pubkey_b64) {
  global_init();
  auto key_file = from_base64(pubkey_b64);
  if (!key_file) return fail("the update key is unreadable");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return fail("the update key is unreadable");
  auto key = from_base64(key_lines[1]);
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed")
    return fail("the update key is unreadable");
  // The key's 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte public key,
  // which so starts at 10. The signature has the same head before its 64 bytes: 74 in all.
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);

  auto sig_file = from_base64(signature_b64);
  if (!sig_file) return fail("the signature is unreadable");
  auto lines = lines_of(*sig_file);
  if (lines.size() < 4 || !lines[2].starts_with("trusted comment: "))
    return fail("the signature is unreadable");
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return fail("the signature is unreadable");
  if (sig->substr(0, 2) != "ED") return fail("the signature is not over the package's digest");
  // Comparing the ids gives a clearer message for a wrong key; the proof itself is in the
  // verification below.
  if (sig->substr(2, 8) != key->substr(2, 8))
    return fail("the package was signed with another key");

  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("could not read " + file.string());
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and sets the stream's fail state, yet its bytes belong
    // to the digest, so the count decides and not the stream.
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
  }
  unsigned char digest[64];
  crypto_generichash_final(&state, digest, sizeof digest);
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  if (crypto_sign_verify_detached(signature, digest, sizeof digest, pk) != 0)
    return fail("the package's signature does not verify");
  // The package's signature stands before the comment in the signed bytes, which ties the two: a
  // comment taken from another package's signature does not verify. 17 is the length of "trusted
  // comment: ".
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment += lines[2].substr(17);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), pk) != 0)
    return fail("the signature's trusted comment does not verify");
  return lines[2].substr(17);
}

// Finds a field in tab-separated "name:value" text: in "file:pkg.tar\tversion:1.4.0", "version"
// gives "1.4.0". The colon must follow the name directly, so "file" does not match "filename:x",
// and the first match wins. Pass it a comment that verify_package_signature returned.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return std::string(field.substr(name.size() + 1));
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return std::nullopt;
}

fs::path default_install_root() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // A program at /opt/app/versions/1.4.0/vellumark gives /opt/app, so an updated copy goes on
  // updating the root it runs from. Any other program gets a folder under the user's data
  // directory.
  if (!ec && exe.parent_path().parent_path().filename() == "versions")
    return exe.parent_path().parent_path().parent_path();
  auto data = xdg_dir(process_env(), "XDG_DATA_HOME", ".local/share");
  return data.value_or(fs::path(".")) / "vellumark-program";
}

Result<std::unique_ptr<Updater>> SignedSelfUpdate::build(const UpdaterSettings& settings) {
  global_init();
  if (settings.endpoint.empty() || !settings.endpoint.starts_with("https://"))
    return fail("no HTTPS update endpoint configured");
  if (settings.pubkey.empty()) return fail("no update key configured");
  fs::path root = settings.install_root.empty() ? default_install_root() : settings.install_root;
  {
    std::lock_guard lock(mutex_);
    // Remembered for restart_program, which may run on another thread, hence the lock; a later
    // build replaces it.
    installed_root_ = root;
  }
  return std::unique_ptr<Updater>(std::make_unique<SignedUpdater>(settings, root));
}

bool SignedSelfUpdate::installer_owned() {
  const auto layout = running_program_layout();
  return layout && layout->installed;
}

std::optional<fs::path> SignedSelfUpdate::restart_program() {
  fs::path root;
  {
    std::lock_guard lock(mutex_);
    root = installed_root_;
  }
  // No build has succeeded yet, so there is no root to look in.
  if (root.empty()) return std::nullopt;
  // "current" must lead to one version's folder, and the program must lie inside it.
  std::error_code ec;
  const fs::path versions = fs::canonical(root / "versions", ec);
  if (ec) return std::nullopt;
  const fs::path version = fs::canonical(root / "current", ec);
  if (ec || version.parent_path() != versions || !program_inside(version)) return std::nullopt;
  // The resolved path names the version's own folder, so a later switch of "current" does not
  // change which program this result means.
  return fs::canonical(version / kProgramName, ec);
}

}  // namespace vellumark::app
