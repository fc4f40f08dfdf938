#pragma once
// The default watched folders on Linux: the XDG user folders (user-dirs.dirs), with the
// screenshots in the Pictures folder's "Screenshots" when it exists, else the Desktop.

#include <map>
#include <string>
#include <string_view>

#include "desktop/platform/default_folders.h"
#include "desktop/platform/linux/environment.h"

namespace vellumark::app {

// Reads a user-dirs.dirs text: lines XDG_<NAME>_DIR="$HOME/..." or an absolute path. Keys
// are the names ("DESKTOP", "DOCUMENTS", "DOWNLOAD", "PICTURES", ...). Lines that are not of
// this form are skipped; a value naming the home folder itself is left out (the desktop
// writes that for a folder it disabled).
std::map<std::string, std::filesystem::path> parse_user_dirs(std::string_view text,
                                                             const std::filesystem::path& home);

class XdgUserFolders : public UserFolders {
 public:
  explicit XdgUserFolders(EnvLookup env = process_env()) : env_(std::move(env)) {}
  DefaultFolders default_folders() override;
  std::vector<std::filesystem::path> screenshot_folders() override;
  // The Pictures folder's "Screenshots" (made by the desktop's screenshot tool at its first
  // screenshot), and the Desktop while that folder is not there.
  std::vector<std::filesystem::path> screenshot_folders_to_watch() override;
  // No cloud placeholders exist on this desktop.
  bool is_cloud_only(const std::filesystem::path&) override { return false; }
  std::optional<std::filesystem::path> home_folder() override { return home_dir(env_); }

 private:
  std::map<std::string, std::filesystem::path> user_dirs();
  EnvLookup env_;
};

}  // namespace vellumark::app
