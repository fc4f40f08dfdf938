#include "desktop/commands/settings/prepare_uninstall.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/base/log.h"
#include "core/record/deletion.h"
#include "desktop/bridge/native_hosts.h"
#include "desktop/commands/settings/permission_commands.h"
#include "desktop/platform/keyring.h"
#include "desktop/state/app_identity.h"
#include "desktop/state/capture_state.h"
#include "desktop/state/data_dir.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

auto uninstall_log() {
  return logger("vellumark_app::commands::uninstall");
}

// Removes the manifest under its exact name in `folder`: a link of that name is removed
// itself, never what it names.
void remove_manifest(const fs::path& folder) {
  const fs::path manifest = folder / kNativeHostManifest;
  if (::unlink(manifest.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    uninstall_log()->warn("could not remove the browser manifest {}: {}", manifest.string(),
                          std::strerror(errno));
}

// Left behind when the removal of the data folder is incomplete, it makes the next start
// finish it. Never through a link of that name, which would truncate what it names.
void write_delete_marker(const fs::path& dir) {
  const fs::path marker = dir / kDeleteMarker;
  const int fd =
      ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0 && ::write(fd, "1", 1) == 1;
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written)
    uninstall_log()->warn("could not write the marker to delete the data folder: {}",
                          std::strerror(errno));
}

void erase_memory(AppState& state, const AppHandle& app) {
  {
    auto engine = state.engine->lock();
    if (auto erased = delete_all(engine->store()); !erased)
      uninstall_log()->warn("could not erase the memory: {}", to_string(erased.error()));
  }
  if (Keyring* keyring = app.platform->keyring) {
    if (auto removed = keyring->remove(kAppIdentifier, kKeyAccount); !removed)
      uninstall_log()->warn("could not remove the database key: {}", to_string(removed.error()));
  }
  // The real folder, found once at start with its links resolved: a data folder that is a
  // link to another disk is erased there, not merely unlinked.
  const fs::path& dir = state.data_dir;
  // Only the data folder itself, and only a folder named in full: a relative name would
  // depend on where the program was started. remove_all removes links without following them.
  if (!dir.is_absolute() || dir == dir.root_path()) {
    uninstall_log()->warn("the data folder {} is not removed: it is not a full path", dir.string());
    return;
  }
  // A link that names the home folder (or a folder around it) is no data folder to erase.
  std::optional<fs::path> home;
  if (app.platform->folders) home = app.platform->folders->home_folder();
  const fs::path real_home = home && !home->empty() ? real_data_dir(*home) : fs::path();
  if (!real_home.empty() && (real_home == dir || lies_inside(real_home, dir))) {
    uninstall_log()->warn("the data folder {} is not removed: it holds the home folder",
                          dir.string());
    return;
  }
  write_delete_marker(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) uninstall_log()->warn("could not remove the data folder: {}", ec.message());
  // The link by which the folder was found names nothing now: it goes too, so that the next
  // start makes a folder of its own.
  if (app.platform->data_folder) {
    const fs::path named = app_data_dir(*app.platform->data_folder);
    if (named != dir && named.is_absolute() && fs::is_symlink(fs::symlink_status(named, ec)) &&
        !fs::exists(named, ec))
      fs::remove(named, ec);
  }
}

}  // namespace

Result<void> prepare_uninstall(AppState& state, const AppHandle& app, bool delete_memory) {
  stop_running_collectors(state);
  for (const NativeHostDir& dir : native_host_dirs()) remove_manifest(dir.folder);
  if (auto off = set_launch_at_login(app, false); !off)
    uninstall_log()->warn("could not turn launching at login off: {}", to_string(off.error()));
  // A desktop's own keybinding that runs the program would outlive it.
  if (auto off = app.shell->unregister_shortcut(); !off)
    uninstall_log()->warn("could not remove the shortcut: {}", to_string(off.error()));
  // From here on no worker writes into the data folder (a thumbnail, a copied picture), and
  // nothing new starts.
  state.quitting->store(true);
  if (delete_memory) erase_memory(state, app);
  app.shell->exit(0);
  return {};
}

void add_prepare_uninstall_command(CommandTable& table) {
  table.add(command("prepare_uninstall", Mode::immediate, &prepare_uninstall, {"deleteMemory"}));
}

}  // namespace vellumark::app
