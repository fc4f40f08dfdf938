#pragma once
// Self-update on Linux. The update descriptor is JSON fetched over HTTPS (libcurl):
//   {"version": "2.5.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://.../vellumark-2.5.0.tar.gz",
//                                   "signature": "<base64 of the signature file>"}}}
// The package is a tar archive of the program folder, signed in the minisign form:
// Ed25519 over the BLAKE2b-512 digest of the file, with a trusted comment signed too. The
// trusted comment names the package: tab-separated fields, among them "file:" with the
// package's file name (the last component of its address) and "version:" with its version,
// e.g. "timestamp:1760000000\tfile:vellumark-2.5.0.tar.gz\tversion:2.5.0"; the archive holds
// a file VERSION with the same version. The descriptor is not signed, so both must match
// what it offers: a genuine old package offered as a new version is refused.
// Versions are unpacked side by side under <root>/versions/<version>, and <root>/current
// is a link to the one in use, replaced atomically (a new link renamed over it). A package's
// links must stay inside it, and everything installed is writable by the owner alone and
// carries no set-user-id or set-group-id bit, whatever the archive records.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/updater.h"

namespace vellumark::app {

// Verifies a minisign-form signature file (its base64 as the descriptor carries it) of
// `file` against the base64 public-key file, and gives the trusted comment it signs. Only
// the pre-hashed form is accepted.
Result<std::string> verify_package_signature(const std::filesystem::path& file,
                                             std::string_view signature_b64,
                                             std::string_view pubkey_b64);

// The value of a field "name:value" of a trusted comment, or none.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// Where versions live by default: beside the running program when it runs from a
// versions/<v>/ folder, else the user's data folder's "vellumark-program".
std::filesystem::path default_install_root();

class SignedSelfUpdate : public SelfUpdate {
 public:
  Result<std::unique_ptr<Updater>> build(const UpdaterSettings& settings) override;
  std::optional<std::filesystem::path> restart_program() override;
  // True when the program runs from the installed layout (core/base/program_layout.h).
  bool installer_owned() override;

 private:
  std::mutex mutex_;
  std::filesystem::path installed_root_;  // guarded by mutex_
};

}  // namespace vellumark::app
