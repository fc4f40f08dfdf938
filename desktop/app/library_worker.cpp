#include "desktop/app/library_worker.h"

#include <algorithm>
#include <vector>

#include "desktop/platform/default_folders.h"
#include "desktop/platform/power.h"
#include "desktop/state/events.h"

namespace vellumark::app {
namespace {

// The rest of a caught-up library: a minute, cut short when new files were recorded; then
// the few seconds more that let a burst of files settle, so they are read in one pass.
void rest(const AppHandle& app) {
  using std::chrono::milliseconds;
  AppState& state = *app.state;
  Sleeper& sleeper = *app.platform->sleeper;
  LibraryWake& wake = *state.library_wake;
  sleeper.sleep_until_woken(milliseconds(60'000), [&] { return wake.due().has_value(); });
  for (auto due = wake.due(); due && !state.quitting->load(); due = wake.due()) {
    const SteadyInstant now = app.platform->clock->now_steady();
    if (now >= *due) break;
    const auto left = std::min<std::chrono::nanoseconds>(*due - now, LibraryWake::kLongest);
    sleeper.sleep_for(std::chrono::ceil<milliseconds>(left));
  }
}

}  // namespace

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
    // What waited for this pass is its work; files recorded from now on wake the next rest.
    state.library_wake->take();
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
    if (idle)
      rest(app);
    else
      app.platform->sleeper->sleep_for(battery ? milliseconds(2'500) : milliseconds(250));
  }
}

}  // namespace vellumark::app
