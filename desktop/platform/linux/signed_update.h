#pragma once
// Self-update on Linux. The update descriptor is JSON fetched over HTTPS (libcurl):
//   {"version": "2.5.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://.../vellumark-2.5.0.tar.gz",
//                                   "signature": "<base64 of the signature file>"}}}
// The package is a tar archive of the program folder, signed in the minisign form:
// Ed25519 over the BLAKE2b-512 digest of the file, with a trusted comment signed too.
// Versions are unpacked side by side under <root>/versions/<version>, and <root>/current
// is a link to the one in use, replaced atomically (a new link renamed over it).

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/updater.h"

namespace vellumark::app {

// Verifies a minisign-form signature file (its base64 as the descriptor carries it) of
// `file` against the base64 public-key file. Only the pre-hashed form is accepted.
Result<void> verify_package_signature(const std::filesystem::path& file,
                                      std::string_view signature_b64, std::string_view pubkey_b64);

// Where versions live by default: beside the running program when it runs from a
// versions/<v>/ folder, else the user's data folder's "vellumark-program".
std::filesystem::path default_install_root();

class SignedSelfUpdate : public SelfUpdate {
 public:
  Result<std::unique_ptr<Updater>> build(const UpdaterSettings& settings) override;
  std::optional<std::filesystem::path> restart_program() override;

 private:
  std::mutex mutex_;
  std::filesystem::path installed_root_;  // guarded by mutex_
};

}  // namespace vellumark::app
