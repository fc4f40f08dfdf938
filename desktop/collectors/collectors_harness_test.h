#pragma once
// For the tests of this folder: an application handle over a real encrypted store in a
// temporary folder, the recording shell, fake clock and desktop, and the capture channel's
// receiving end.

#include <memory>
#include <stdexcept>

#include "core/engine/engine.h"
#include "core/store/event_filter.h"
#include "core/testing/test_store.h"
#include "desktop/platform/fake/fake_clock.h"
#include "desktop/platform/fake/fake_desktop.h"
#include "desktop/platform/fake/recording_shell.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app::testing {

// 2024-05-01 09:15:00 UTC.
inline DateTime test_start() {
  return DateTime(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1)) + std::chrono::hours(9) +
         std::chrono::minutes(15);
}

struct CollectorsApp {
  FakeClock clock{test_start()};
  FakeSleeper sleeper{&clock};
  FakePower power;
  FakeFrontWindow front;
  FakeUserFolders folders;
  RecordingShell shell;
  Facilities platform;
  vellumark::testing::TestStore ts;
  AppHandle app;
  Receiver<Event> events;

  CollectorsApp() {
    platform.clock = &clock;
    platform.sleeper = &sleeper;
    platform.power = &power;
    platform.front_window = &front;
    platform.folders = &folders;
    auto state = std::make_shared<AppState>();
    state->data_dir = ts.dir.path();
    auto engine = Engine::create(std::move(ts.store), nullptr);
    if (!engine) throw std::runtime_error(to_string(engine.error()));
    state->engine = share_engine(std::move(*engine));
    auto [tx, rx] = make_channel<Event>();
    state->capture_tx = std::move(tx);
    events = std::move(rx);
    state->capturing->store(true);
    app = AppHandle{&shell, &platform, state};
  }

  AppState& state() { return *app.state; }
  SharedEngine engine() { return app.state->engine; }

  // Everything sent on the capture channel so far.
  std::vector<Event> sent() {
    std::vector<Event> out;
    while (auto e = events.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  void kv_set(const std::string& key, const std::string& value) {
    auto e = engine()->lock();
    if (!e->store().kv_set(key, value)) throw std::runtime_error("kv_set");
  }
  std::optional<std::string> kv_get(const std::string& key) {
    auto e = engine()->lock();
    auto v = e->store().kv_get(key);
    if (!v) throw std::runtime_error("kv_get");
    return *v;
  }
  void change_settings(const std::function<void(PrivacySettings&)>& change) {
    auto e = engine()->lock();
    PrivacySettings s = e->settings();
    change(s);
    if (!e->save_settings(s)) throw std::runtime_error("save_settings");
  }
  // Every stored event, oldest first.
  std::vector<Event> stored() {
    auto e = engine()->lock();
    auto stmt = e->store().conn().prepare("SELECT " + std::string(kEventColumns) +
                                          " FROM events ORDER BY ts_start, id");
    if (!stmt) throw std::runtime_error("prepare");
    std::vector<Event> out;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      auto event = Event::from_row(*stmt);
      if (event) out.push_back(std::move(*event));
    }
    return out;
  }
};

}  // namespace vellumark::app::testing
