#include "desktop/commands/library/catchup.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "core/library/memory_paths.h"
#include "core/library/paths.h"
#include "desktop/platform/default_folders.h"
#include "desktop/state/capture_state.h"

namespace vellumark::app {

OrderedJson catchup_status(AppState& state) {
  bool library_on = false;
  {
    auto engine = state.engine->lock();
    library_on = engine->settings().library_on;
  }
  std::int64_t total = 0;
  std::int64_t done = 0;
  {
    auto engine = state.engine->lock();
    if (auto progress = library_progress(engine->store())) {
      total = progress->seen;
      done = progress->described;
    }
  }
  done = std::min(done, total);
  OrderedJson reply = OrderedJson::object();
  reply["running"] = library_on && total > 0 && done < total;
  reply["done"] = done;
  reply["total"] = total;
  return reply;
}

namespace {

// Whether the memory has known the folder: its first scan was done, or a file inside it was
// recorded. A default folder that never existed on this computer (a fresh home without
// Desktop) is not gone, so nothing is said about it.
bool memory_knew(Engine& engine, const std::string& folder) {
  auto scanned = engine.store().kv_get("indexed_folder:" + folder);
  if (scanned && *scanned) return true;
  auto seen = memory_holds_inside(engine.store(), folder, /*events_only=*/true);
  return seen && *seen;
}

}  // namespace

OrderedJson folder_access(AppState& state, const AppHandle& app) {
  std::vector<std::string> defaults;
  for (const auto& folder : default_folder_strings(app.platform->folders->default_folders()))
    defaults.push_back(path_text(folder));
  std::vector<std::string> folders = defaults;
  std::vector<std::string> extras;
  {
    auto engine = state.engine->lock();
    extras = engine->settings().extra_watch_folders;
    folders.insert(folders.end(), extras.begin(), extras.end());
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());

  OrderedJson problems = OrderedJson::array();
  for (const auto& folder : folders) {
    DIR* dir = ::opendir(path_from_text(folder).c_str());
    const int why = errno;
    if (dir) {
      ::closedir(dir);
      continue;
    }
    const bool missing = why == ENOENT;
    // A folder the user chose was there when chosen; a default one only when the memory
    // knew it.
    if (missing && std::find(extras.begin(), extras.end(), folder) == extras.end()) {
      auto engine = state.engine->lock();
      if (!memory_knew(*engine, folder)) continue;
    }
    OrderedJson problem = OrderedJson::object();
    problem["path"] = folder;
    problem["name"] = path_file_name(folder);
    problem["problem"] = missing ? "missing" : "blocked";
    problems.push_back(std::move(problem));
  }
  return problems;
}

void add_catchup_commands(CommandTable& table) {
  table.add(command("catchup_status", Mode::immediate, &catchup_status));
  table.add(command("folder_access", Mode::immediate, &folder_access));
}

}  // namespace vellumark::app
