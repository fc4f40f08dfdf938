/*
 * Finds the native-messaging host program, builds the manifest text that names it, and puts that
 * manifest into the folder of each browser judged to be installed.
 * NativeHostRegistry::register_hosts is the entry for the running program: it takes its lock,
 * resolves the host from /proc/self/exe, lists the platform's folders under the home folder and
 * hands both to the two-argument register_native_hosts. Errors travel up as Result values and are
 * logged only in the registry. The extension's builds are looked up separately, from the same
 * executable path, without the lock or the remembered error.
 */
#include "desktop/bridge/native_hosts.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/program_layout.h"
#include "vellumark_build_settings.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// The extension's identifiers: its own, fixed by the public key in its manifest (the one a
// build loaded from extension/build/chromium gets), then those of its listings in the
// Chrome Web Store and the Edge Add-ons store.
constexpr std::string_view kBuiltInExtensionIds[] = {
    kChromiumExtensionId,
    "kdjnbhfgmplcaeoikfnpjhbgacdlemfo",
    "mhcflnbgjkpoeadigfkhmbjlnoecpgad",
};
// Two comma-separated lists set at build time (both empty in the shipped build).
constexpr std::string_view kExtraExtensionIds[] = {VELLUMARK_EXTENSION_IDS,
                                                   VELLUMARK_DEV_EXTENSION_IDS};

constexpr std::string_view kDescription =
    "Vellumark \xE2\x80\x94 sends page titles and URLs from this browser to the Vellumark app on "
    "this computer.";

std::string trim_spaces(std::string_view s) {
  const char* space = " \t\r\n\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(space);
  return std::string(s.substr(first, last - first + 1));
}

// A JSON string as the manifest writes it (UTF-8 as it is, "/" unescaped).
Result<std::string> json_string(std::string_view text) {
  // dump() throws on bytes that are not UTF-8; the exception is turned into an error here so that
  // callers deal with Result alone.
  try {
    return Json(std::string(text)).dump();
  } catch (const Json::exception&) {
    return fail("the text is not valid UTF-8");
  }
}

// Whether `name` is a program in one of the folders of PATH.
bool on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view folders = path;
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t colon = folders.find(':', start);
    if (colon == std::string_view::npos) colon = folders.size();
    const std::string_view folder = folders.substr(start, colon - start);
    start = colon + 1;
    if (folder.empty() || folder.front() != '/') continue;  // the working folder is no install
    const fs::path program = fs::path(folder) / name;
    std::error_code ec;
    // Both tests are needed: a folder also passes X_OK, and a regular file may lack the execute
    // permission.
    if (fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool installed(const NativeHostDir& dir) {
  std::error_code ec;
  // The parent is the browser's own folder, such as ~/.config/google-chrome for its
  // NativeMessagingHosts folder, so a browser that never had a manifest still counts.
  if (fs::exists(dir.folder.parent_path(), ec) && !ec) return true;
  for (const fs::path& folder : dir.installed_folders)
    if (fs::is_directory(folder, ec)) return true;
  return std::any_of(dir.installed_programs.begin(), dir.installed_programs.end(),
                     [](const std::string& program) { return on_path(program); });
}

// The file's whole content, or none when it cannot be read.
std::optional<std::string> content_of(const fs::path& file) {
  // An empty optional compares unequal to any text, so registration treats a missing or unreadable
  // manifest as one to write.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

Result<void> write_replacing(const fs::path& file, const std::string& text) {
  // The text goes to a sibling first and is renamed over the target, so a browser reading the
  // manifest meets the old text or the new one, not half of it. The sibling lies in the same
  // folder because a rename does not cross file systems. Its name is fixed, so two writers at once
  // would share it; NativeHostRegistry's lock keeps them apart.
  fs::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so a full disk shows in the stream's state before the
    // rename rather than after it.
    out.close();
    if (!out) return fail("could not write " + temporary.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return fail("could not replace " + file.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

fs::path home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // sysconf gives -1 when the system states no limit; the size then falls back to 16384 bytes.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    // pw_dir points into `buffer`; the conversion to a path copies it before the buffer goes away.
    return found->pw_dir;
  }
  return {};
}

std::vector<NativeHostDir> linux_native_host_dirs(const fs::path& home) {
  // The order decides which manifests exist after a failure, since registration stops at the first
  // error. Only the Firefox row carries further signs of installation; the others rely on the
  // parent folder alone.
  return {
      {home / ".config/google-chrome/NativeMessagingHosts", false},
      {home / ".config/chromium/NativeMessagingHosts", false},
      {home / ".config/microsoft-edge/NativeMessagingHosts", false},
      {home / ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
      {home / ".mozilla/native-messaging-hosts",
       true,
       {home / ".config/mozilla/firefox"},
       {"firefox", "firefox-esr"}},
      {home / ".config/Comet/NativeMessagingHosts", false},
  };
}

std::vector<NativeHostDir> macos_native_host_dirs(const fs::path& home) {
  const fs::path support = home / "Library/Application Support";
  return {
      {support / "Google/Chrome/NativeMessagingHosts", false},
      {support / "Microsoft Edge/NativeMessagingHosts", false},
      {support / "BraveSoftware/Brave-Browser/NativeMessagingHosts", false},
      {support / "Mozilla/NativeMessagingHosts", true},
      {support / "Comet/NativeMessagingHosts", false},
  };
}

std::vector<NativeHostDir> native_host_dirs() {
#ifdef __APPLE__
  return macos_native_host_dirs(home_folder());
#else
  return linux_native_host_dirs(home_folder());
#endif
}

Result<fs::path> find_native_host(const fs::path& executable) {
  const ProgramLayout layout = program_layout(executable);
  const fs::path folder = executable.parent_path();
  std::vector<fs::path> places;
  if (layout.installed) {
    places = {layout.helpers / kNativeHostProgram};
  } else {
    places = {folder / kNativeHostProgram, folder.parent_path() / "bin" / kNativeHostProgram};
  }
  // Collects the places for the error: two misses read "is not at A nor at B".
  std::string looked;
  for (const fs::path& place : places) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec) && ::access(place.c_str(), X_OK) == 0) return place;
    looked += (looked.empty() ? "at " : " nor at ") + place.string();
  }
  return fail("the native-messaging host " + std::string(kNativeHostProgram) + " is not " +
              looked + ", so no browser can reach Vellumark");
}

Result<fs::path> native_host_path() {
  std::error_code ec;
  // The link names the program file itself, so starting the application through a symbolic link
  // elsewhere does not shift the folders searched.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute())
    return fail("the native-messaging host cannot be found: the program's own path is unknown");
  return find_native_host(exe);
}

std::vector<std::string> extension_origins() {
  return extension_origins(kExtraExtensionIds[0], kExtraExtensionIds[1]);
}

std::vector<std::string> extension_origins(std::string_view first_list,
                                           std::string_view second_list) {
  std::vector<std::string> ids(std::begin(kBuiltInExtensionIds), std::end(kBuiltInExtensionIds));
  for (std::string_view list : {first_list, second_list}) {
    // `<=` with start = comma + 1 ends the loop after the last piece: for "a,b" start runs 0, 2, 4
    // and stops, as 4 exceeds the length 3. An empty list makes one pass whose blank piece is
    // dropped.
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t comma = list.find(',', start);
      if (comma == std::string_view::npos) comma = list.size();
      std::string id = trim_spaces(list.substr(start, comma - start));
      if (!id.empty()) ids.push_back(std::move(id));
      start = comma + 1;
    }
  }
  std::vector<std::string> origins;
  for (const std::string& id : ids) {
    std::string origin = "chrome-extension://" + id + "/";
    // A linear search instead of a set keeps the first-seen order, which the manifest's text
    // depends on.
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) {
      origins.push_back(std::move(origin));
    }
  }
  return origins;
}

Result<std::string> manifest_text(bool firefox, const fs::path& host_path) {
  // The path is the one value here that comes from the file system, so it is checked before any
  // text is built. The description and the name are valid UTF-8 constants, so their results are
  // dereferenced directly.
  auto path = json_string(host_path.string());
  if (!path) return fail("the host program's path " + host_path.string() + " is not valid UTF-8");
  std::vector<std::string> elements;
  if (firefox) {
    elements.push_back(std::string(kFirefoxAddonId));
  } else {
    elements = extension_origins();
  }
  // Assembled by hand to fix every byte: registration compares this text with the file on disk, so
  // a change in spacing or order makes each installed browser's manifest be rewritten once.
  // "allowed_extensions" and "allowed_origins" both sort before "description", so one layout
  // serves both forms.
  std::string text = "{\n  ";
  text += firefox ? "\"allowed_extensions\": [" : "\"allowed_origins\": [";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    text += i == 0 ? "\n    " : ",\n    ";
    text += *json_string(elements[i]);
  }
  text += elements.empty() ? "]" : "\n  ]";
  text += ",\n  \"description\": " + *json_string(kDescription);
  text += ",\n  \"name\": " + *json_string(kNativeHostName);
  text += ",\n  \"path\": " + *path;
  text += ",\n  \"type\": \"stdio\"\n}";
  return text;
}

Result<void> register_native_hosts(const std::vector<NativeHostDir>& dirs,
                                   const fs::path& host_path) {
  if (!host_path.is_absolute()) {
    return fail("the native-messaging host's path \"" + host_path.string() +
                "\" is not absolute, so no browser could start it");
  }
  for (const NativeHostDir& dir : dirs) {
    // Must come before create_directories, which would make the parent folder and so cause an
    // absent browser to count as installed from then on.
    if (!installed(dir)) continue;
    std::error_code ec;
    fs::create_directories(dir.folder, ec);
    if (ec) return fail("could not create " + dir.folder.string() + ": " + ec.message());
    auto text = manifest_text(dir.firefox, host_path);
    if (!text) return fail(text.error());
    const fs::path file = dir.folder / kNativeHostManifest;
    // Looked at again every few seconds while a page waits for a browser: a manifest that is
    // already right is not written again.
    if (content_of(file) == *text) continue;
    if (auto written = write_replacing(file, *text); !written) return written;
  }
  return {};
}

Result<void> register_native_hosts() {
  auto host = native_host_path();
  if (!host) return fail(host.error());
  return register_native_hosts(native_host_dirs(), *host);
}

std::optional<fs::path> find_extension_build(const fs::path& executable, std::string_view target,
                                             const fs::path& repository_build) {
  // Unknown targets are turned away before the name becomes part of a path.
  if (target != "chromium" && target != "firefox") return std::nullopt;
  const fs::path places[] = {program_layout(executable).resources / "extension" / target,
                             repository_build / target};
  for (const fs::path& place : places) {
    // An empty repository_build joined with "chromium" gives the relative path "chromium", which
    // is skipped here instead of being looked up in the working folder.
    if (place.empty() || !place.is_absolute()) continue;
    std::error_code ec;
    if (fs::is_regular_file(place / "manifest.json", ec)) return place;
  }
  return std::nullopt;
}

Result<void> NativeHostRegistry::register_hosts() {
  // Held through the whole registration, covering both the shared temporary name and last_error_.
  std::lock_guard lock(mutex_);
  auto written = register_native_hosts();
  // Success maps to the empty string and is remembered too. Failures A, A, then a success, then A
  // log twice: at the first A and at the last, because the success cleared the memory.
  const std::string error = written ? "" : to_string(written.error());
  if (error != last_error_ && !error.empty())
    logger("vellumark_app")->warn("native messaging registration failed: {}", error);
  last_error_ = error;
  return written;
}

std::optional<fs::path> NativeHostRegistry::extension_build(std::string_view target) {
  std::error_code ec;
  // No lock is taken, as no member is read or written here.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return find_extension_build(exe, target, fs::path(kExtensionBuildDir));
}

}  // namespace vellumark::app
