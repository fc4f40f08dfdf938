#pragma once
// The interface of one capture source, and the record of the collectors that run.
//
// A collector value is built with what it needs, used for one start and dropped; its
// threads keep their own copies and references. Every thread of one start reads the same
// stop flag and ends within one of its waits once the flag is set (at most 200 ms for the
// polling collectors, 500 ms for the folder watcher).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/store/event.h"
#include "desktop/state/channel.h"

namespace vellumark::app {

using StopFlag = std::shared_ptr<std::atomic<bool>>;
struct AppHandle;

class Collector {
 public:
  virtual ~Collector() = default;
  // The name in logs: "presence", "files", "opened", "clipboard" or "notes".
  virtual std::string_view name() const = 0;
  // Informational codes (presence {0}, files and opened {1}, others none); never read.
  virtual std::vector<std::uint8_t> codes() const = 0;
  // Starts the collector's threads and returns at once with their handles. The threads send
  // what they capture on `tx` and end soon after `stop` is set.
  virtual Result<std::vector<std::thread>> start(Sender<Event> tx, StopFlag stop) = 0;
  // False where the system lacks what the collector reads (the notes application's scripts
  // on Linux): it is then not started, and that is expected, not an error.
  virtual bool available() const { return true; }
};

// The collectors of one start, kept in AppState while capture runs.
struct RunningCollectors {
  std::vector<std::thread> handles;  // every thread of every collector, in start order
  StopFlag stop;                     // a fresh flag for every start
};

// What the collectors of one start are built with, read once when capture starts.
struct CaptureSettings {
  std::vector<std::string> watched_folders;  // default_folder_strings, then the extras
  std::vector<std::filesystem::path> screenshot_folders;
  std::optional<std::filesystem::path> downloads;
  std::filesystem::path clipboard_dir;
  bool clipboard_screenshots = false;
  bool remember_copied_text = false;
  bool capture_notes = false;
};

using CollectorMaker =
    std::function<std::unique_ptr<Collector>(const AppHandle& app, const CaptureSettings& s)>;

// One maker per collector, in start order; a null maker is a collector this build lacks.
struct CollectorMakers {
  CollectorMaker presence;
  CollectorMaker files;
  CollectorMaker opened;
  CollectorMaker clipboard;  // built only when a clipboard setting is on
  CollectorMaker notes;      // built only when capture_notes is on
};

}  // namespace vellumark::app
