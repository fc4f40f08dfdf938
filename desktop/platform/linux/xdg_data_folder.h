#pragma once
// The data folder on Linux: $XDG_DATA_HOME, by default ~/.local/share.

#include "desktop/platform/data_folder.h"
#include "desktop/platform/linux/environment.h"

namespace vellumark::app {

class XdgDataFolder : public DataFolder {
 public:
  explicit XdgDataFolder(EnvLookup env = process_env()) : env_(std::move(env)) {}
  std::optional<std::filesystem::path> user_data_dir() override;

 private:
  EnvLookup env_;
};

// The macOS place of the same folder (Library/Application Support under the home), for the
// port that needs it.
std::optional<std::filesystem::path> macos_data_dir(
    const std::optional<std::filesystem::path>& home);

}  // namespace vellumark::app
