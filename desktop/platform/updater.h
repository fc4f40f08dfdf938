#pragma once
// Self-update: checking the update endpoint, downloading and verifying a signed package,
// installing it beside the running version, and restarting into it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.h"

namespace vellumark::app {

// What the built-in configuration gives the updater.
struct UpdaterSettings {
  std::string endpoint;         // HTTPS address of the update descriptor
  std::string pubkey;           // base64 of the two-line public-key file
  std::string current_version;  // the running version; only newer ones are offered
  // Where versions are installed side by side (versions/<v>) behind the link "current";
  // empty for the default beside the running program.
  std::filesystem::path install_root;
  // Extra trusted certificates (PEM) for the endpoint; empty for the system's. Tests only.
  std::filesystem::path ca_file;
  // The largest package downloaded, counted as it arrives; tests make it smaller.
  std::uint64_t max_package_bytes = 512ULL << 20;
};

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;  // plain text; never shown as markup
  std::string url;                   // the package (a tar archive of the program folder)
  std::string signature;             // base64 of the package's signature file
};

// A downloaded package whose signature verified; owns its temporary file.
struct DownloadedUpdate {
  std::string version;
  std::filesystem::path archive;
};

// One updater per check; used from one thread at a time. Every operation blocks.
class Updater {
 public:
  virtual ~Updater() = default;
  // A version newer than the running one, or none. Fails on network, server and descriptor
  // errors; an offer of an older or equal version is none.
  virtual Result<std::optional<UpdateOffer>> check() = 0;
  // Downloads the package and verifies its signature, and that what is signed names this
  // package and the offered version; fails unless all of it holds.
  virtual Result<DownloadedUpdate> download(const UpdateOffer& offer) = 0;
  // Unpacks the package as its own version folder and points "current" at it atomically.
  // Fails for a version that is not newer than the running one and for a package whose own
  // version is another. The package file is removed either way.
  virtual Result<void> install(const DownloadedUpdate& update) = 0;
};

// Thread-safe.
class SelfUpdate {
 public:
  virtual ~SelfUpdate() = default;
  virtual Result<std::unique_ptr<Updater>> build(const UpdaterSettings& settings) = 0;
  // The program to start for "Restart to update": the installed current version's
  // executable, or none when nothing was installed.
  virtual std::optional<std::filesystem::path> restart_program() = 0;
  // Whether the running program belongs to an installation that its installer owns (the
  // Debian package, or `cmake --install`): a new version then comes through the package
  // manager, and none is installed beside it.
  virtual bool installer_owned() = 0;
};

}  // namespace vellumark::app
