#pragma once
// A self-update facility that answers what the test scripted and records what it was asked.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/updater.h"

namespace vellumark::app {

class FakeSelfUpdate : public SelfUpdate {
 public:
  Result<std::unique_ptr<Updater>> build(const UpdaterSettings& settings) override;
  std::optional<std::filesystem::path> restart_program() override { return restart_to; }
  bool installer_owned() override { return owned; }

  // The script; each failure text makes that step fail.
  std::mutex mutex;
  std::optional<std::string> fail_build;
  std::optional<std::string> fail_check;
  std::optional<UpdateOffer> offer;
  std::optional<std::string> fail_download;
  std::optional<std::string> fail_install;
  std::optional<std::filesystem::path> restart_to;
  bool owned = false;
  // What happened: "build", "check", "download 2.5.0", "install 2.5.0".
  std::vector<std::string> steps;
  std::vector<UpdaterSettings> settings_seen;
};

}  // namespace vellumark::app
