#include "desktop/state/capture_state.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/record/record.h"
#include "desktop/state/kv.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// True when `inner` lies inside `outer`, component by component, and is not equal to it.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  for (; i != inner.end(); ++i)
    if (!i->empty()) return true;
  return false;
}

}  // namespace

bool is_paused(const PrivacySettings& s, DateTime now) {
  return !s.memory_on || (s.paused_until && now < *s.paused_until);
}

std::vector<std::string> default_folder_strings(const DefaultFolders& f) {
  std::vector<std::string> list;
  for (const auto* p : {&f.desktop, &f.documents, &f.downloads, &f.screenshots})
    if (*p) list.push_back(p->value().string());
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<std::string> out;
  for (const auto& candidate : list) {
    bool inside = std::any_of(list.begin(), list.end(), [&](const std::string& other) {
      return strictly_inside(fs::path(candidate), fs::path(other));
    });
    if (!inside) out.push_back(candidate);
  }
  return out;
}

void note_folder_reported(AppState& state, Clock& clock, const fs::path& folder) {
  const DateTime now = clock.now_utc();
  auto engine = state.engine->lock();
  const PrivacySettings& p = engine->settings();
  if (!p.capture_files || is_paused(p, now)) return;
  (void)engine->store().kv_set("indexed_folder:" + folder.string(), format_rfc3339_offset(now));
}

void stop_collectors(RunningCollectors running) {
  if (running.stop) running.stop->exchange(true);
  for (auto& t : running.handles)
    if (t.joinable()) t.join();
}

void stop_running_collectors(AppState& state) {
  auto collectors = state.collectors.lock();
  if (!collectors->has_value()) return;
  RunningCollectors running = std::move(**collectors);
  collectors->reset();
  stop_collectors(std::move(running));
}

void apply_capture_state(const AppHandle& app) {
  apply_capture_state(app, app.state->collector_makers);
}

void apply_capture_state(const AppHandle& app, const CollectorMakers& makers) {
  AppState& state = *app.state;
  const bool run = has_consent(state.engine);
  state.capturing->exchange(run);

  auto collectors = state.collectors.lock();
  if (!run) {
    if (collectors->has_value()) {
      RunningCollectors running = std::move(**collectors);
      collectors->reset();
      stop_collectors(std::move(running));
      logger("vellumark_app::state")->info("capture stopped");
    }
    return;
  }
  if (collectors->has_value()) return;
  // The stop has taken the collectors out, or is about to: none start any more.
  if (state.quitting->load()) return;

  CaptureSettings s;
  DefaultFolders defaults;
  if (app.platform && app.platform->folders) {
    defaults = app.platform->folders->default_folders();
    s.screenshot_folders = app.platform->folders->screenshot_folders_to_watch();
  }
  s.watched_folders = default_folder_strings(defaults);
  s.downloads = defaults.downloads;
  {
    auto engine = state.engine->lock();
    const PrivacySettings& p = engine->settings();
    s.watched_folders.insert(s.watched_folders.end(), p.extra_watch_folders.begin(),
                             p.extra_watch_folders.end());
    s.clipboard_screenshots = p.clipboard_screenshots;
    s.remember_copied_text = p.remember_copied_text;
    s.capture_notes = p.capture_notes;
    s.clipboard_dir = clipboard_dir(engine->store().data_dir());
  }

  std::vector<std::unique_ptr<Collector>> built;
  auto build = [&](const CollectorMaker& make, bool wanted) {
    if (!wanted || !make) return;
    if (auto c = make(app, s)) built.push_back(std::move(c));
  };
  build(makers.presence, true);
  build(makers.files, true);
  build(makers.opened, true);
  build(makers.clipboard, s.clipboard_screenshots || s.remember_copied_text);
  build(makers.notes, s.capture_notes);

  RunningCollectors running;
  running.stop = std::make_shared<std::atomic<bool>>(false);
  for (auto& c : built) {
    if (!c->available()) {
      // Expected where the system lacks it: said once, not at every start of capture.
      static std::atomic<bool> said{false};
      if (!said.exchange(true))
        logger("vellumark_app::collectors")->info("{} unavailable on this system", c->name());
      c.reset();
      continue;
    }
    auto threads = c->start(state.capture_tx, running.stop);
    if (threads) {
      for (auto& t : *threads) running.handles.push_back(std::move(t));
    } else {
      logger("vellumark_app::collectors")
          ->error("collector {} failed to start: {}", c->name(), to_string(threads.error()));
    }
    c.reset();
  }
  *collectors = std::move(running);
  logger("vellumark_app::state")->info("capture started");
}

}  // namespace vellumark::app
