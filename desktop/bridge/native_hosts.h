#pragma once
// The native-messaging manifests that let each supported browser start the host program
// vellumark-native-host for the browser extension.
//
// A manifest "app.vellumark.native.json" is written into the NativeMessagingHosts folder of
// every supported browser that is installed, at every start (so a moved application updates
// the host's path at its next launch) and again whenever the application looks for browsers
// that appeared since (browser_hosts.h).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <mutex>

#include "core/base/error.h"
#include "desktop/platform/browser_hosts.h"

namespace vellumark::app {

inline constexpr std::string_view kNativeHostName = "app.vellumark.native";
inline constexpr std::string_view kNativeHostManifest = "app.vellumark.native.json";
inline constexpr std::string_view kNativeHostProgram = "vellumark-native-host";
// The browser extension's identifiers, which the build takes from extension/identity.json,
// the file its manifests are made from: its Chromium id and its Firefox add-on id.
inline constexpr std::string_view kChromiumExtensionId = VELLUMARK_CHROMIUM_EXTENSION_ID;
inline constexpr std::string_view kFirefoxAddonId = VELLUMARK_FIREFOX_ADDON_ID;

// One browser's manifest folder, and whether the browser takes Firefox's form. The browser
// is installed when the folder above `folder` exists, or any of `installed_folders`, or a
// program of one of `installed_programs` lies on PATH.
struct NativeHostDir {
  std::filesystem::path folder;
  bool firefox = false;
  std::vector<std::filesystem::path> installed_folders = {};
  std::vector<std::string> installed_programs = {};
  bool operator==(const NativeHostDir&) const = default;
};

// The user's home folder: HOME when set and not empty, else the user database's entry for
// the current user, else empty (the folders are then relative to the working folder).
std::filesystem::path home_folder();

// The manifest folders of Chrome, Chromium, Edge, Brave, Firefox and Comet, in this order,
// on Linux (under ~/.config and ~/.mozilla; Comet has no Linux folder of its own, so its
// row names one that is absent unless such a build appears), and of Chrome, Edge, Brave,
// Firefox and Comet in the macOS layout (under ~/Library/Application Support). Firefox reads
// manifests only from ~/.mozilla/native-messaging-hosts, yet a Firefox that first ran on a
// fresh home keeps its profiles under ~/.config/mozilla/firefox and makes no ~/.mozilla: so
// on Linux it counts as installed with a profile folder in either place, or with "firefox"
// or "firefox-esr" on PATH, and the manifest's folders are made.
std::vector<NativeHostDir> linux_native_host_dirs(const std::filesystem::path& home);
std::vector<NativeHostDir> macos_native_host_dirs(const std::filesystem::path& home);
// This platform's folders under home_folder().
std::vector<NativeHostDir> native_host_dirs();

// The host program for an application whose executable is `executable`. Installed (the
// package, `cmake --install`), it is among the installation's helper programs
// (libexec/vellumark under the prefix) and nowhere else. Otherwise it is beside the
// executable (an update's program folder), else in the bin/ folder beside the executable's
// folder (as built: the program in build/<preset>/desktop/, the host in
// build/<preset>/bin/). Fails, naming the places looked at, when none holds it.
Result<std::filesystem::path> find_native_host(const std::filesystem::path& executable);
// The same for the running executable.
Result<std::filesystem::path> native_host_path();

// "chrome-extension://<id>/" for each extension identifier: the three built in, then those
// of the two build-time lists, each once, at its first place.
std::vector<std::string> extension_origins();
// The same with the two lists given (comma-separated; pieces trimmed, empty ones skipped).
std::vector<std::string> extension_origins(std::string_view first_list,
                                           std::string_view second_list);

// The manifest's exact text: members in sorted order, two-space indentation, no line feed
// at the end, the dash and the slashes as they are. Fails when the path is not valid UTF-8.
Result<std::string> manifest_text(bool firefox, const std::filesystem::path& host_path);

// Writes the manifest into the folder of every installed browser (see NativeHostDir),
// creating the folder and its parents and replacing a file that holds anything else (one
// that holds the manifest already is left alone). Stops at the first folder or file it
// cannot make or write and returns that error; earlier manifests stay.
// Fails before writing anything when the host path is not absolute: a browser cannot start
// a host named by a relative path.
Result<void> register_native_hosts(const std::vector<NativeHostDir>& dirs,
                                   const std::filesystem::path& host_path);
// The same for this platform's folders and the host found for the running executable.
Result<void> register_native_hosts();

// The folder of the extension's build `target` ("chromium" or "firefox", a folder holding
// manifest.json) for an application whose executable is `executable`: in the folder
// "extension" of its resource folder (share/vellumark under an installation's prefix, the
// program's own folder otherwise), else in `repository_build` (the repository's
// extension/build, where this program was built from); none when neither holds it.
std::optional<std::filesystem::path> find_extension_build(
    const std::filesystem::path& executable, std::string_view target,
    const std::filesystem::path& repository_build);

// The facility for the running program: the manifests of this platform's folders under the
// home folder of the moment, for the host found beside the running executable, and the
// extension's builds found beside it or in the repository it was built from. A failure to
// write is logged once for each new error text, so a page that asks every few seconds does
// not fill the log.
class NativeHostRegistry final : public BrowserHosts {
 public:
  Result<void> register_hosts() override;
  std::optional<std::filesystem::path> extension_build(std::string_view target) override;

 private:
  std::mutex mutex_;  // one writer at a time: the manifests are replaced through one name
  std::string last_error_;
};

}  // namespace vellumark::app
