#include "desktop/app/update_task.h"

#include "core/store/upgrade.h"
#include "desktop/app/config.h"
#include "desktop/state/events.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {

UpdaterSettings updater_settings() {
  const AppConfig& c = app_config();
  UpdaterSettings s;
  s.endpoint = c.updater.endpoint;
  s.pubkey = c.updater.pubkey;
  s.current_version = c.version;
  return s;
}

bool update_pass(const AppHandle& app, const UpdaterSettings& settings) {
  AppState& state = *app.state;
  if (state.update_ready.get() || state.update_available.get()) return false;
  if (!app.platform->self_update) return false;
  auto updater = app.platform->self_update->build(settings);
  if (!updater) return false;
  auto offer = (*updater)->check();
  if (!offer || !*offer) return false;
  if (!version_less(settings.current_version, (*offer)->version)) return false;
  if (app.platform->self_update->installer_owned()) {
    // The package manager owns the installed files, and the menu entry, the start at login
    // and the browsers' manifests name them: a version unpacked beside them would not be
    // the one that starts, and the package manager would neither know nor remove it. The
    // new version is announced, pointing to the package.
    state.update_available.set((*offer)->version);
    state.update_notes.set((*offer)->notes);
    refresh_tray(app);
    (void)emit_update_available(app, (*offer)->version);
    return true;
  }
  auto package = (*updater)->download(**offer);
  if (!package) return false;
  if (!(*updater)->install(*package)) return false;
  state.update_ready.set((*offer)->version);
  state.update_notes.set((*offer)->notes);
  refresh_tray(app);
  (void)emit_update_ready(app, (*offer)->version);
  return true;
}

void update_task(const AppHandle& app, const UpdaterSettings& settings) {
  while (!app.state->quitting->load()) {
    update_pass(app, settings);
    app.platform->sleeper->sleep_for(kUpdateInterval);
  }
}

}  // namespace vellumark::app
