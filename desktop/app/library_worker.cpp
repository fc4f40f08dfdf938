#include "desktop/app/library_worker.h"

#include <vector>

#include "desktop/platform/default_folders.h"
#include "desktop/platform/power.h"
#include "desktop/state/events.h"

namespace vellumark::app {

void library_loop(const AppHandle& app, const LibraryPass& pass) {
  using std::chrono::milliseconds;
  AppState& state = *app.state;
  std::size_t total = 0;
  for (;;) {
    if (state.quitting->load()) return;
    const bool battery = app.platform->power && app.platform->power->on_battery();
    const std::size_t batch = battery ? kLibraryBatchOnBattery : kLibraryBatch;
    bool on;
    {
      auto e = state.engine->lock();
      on = e->settings().library_on;
    }
    std::size_t handled = 0;
    if (on && pass) {
      std::vector<std::filesystem::path> sensitive;
      if (app.platform->folders) {
        DefaultFolders f = app.platform->folders->default_folders();
        if (f.downloads) sensitive.push_back(*f.downloads);
        if (f.desktop) sensitive.push_back(*f.desktop);
      }
      // The pass takes the mutex only for its reads and its writes, not for the work between.
      const WithStore with_store = [&](const std::function<void(Store&)>& work) {
        auto e = state.engine->lock();
        work(e->store());
      };
      handled = pass(with_store, batch, sensitive);
    }
    total += handled;
    const bool idle = handled == 0;
    if (idle || total >= kLibraryEmitEvery) {
      if (total > 0) (void)emit_library_updated(app);
      total = 0;
    }
    app.platform->sleeper->sleep_for(idle      ? milliseconds(60'000)
                                     : battery ? milliseconds(2'500)
                                               : milliseconds(250));
  }
}

}  // namespace vellumark::app
