#pragma once
// The file watcher of Linux: inotify with one watch per folder of each watched tree.
//
// Folders created inside a watched tree are watched as they appear, and the entries already
// in them when the watch was set are reported as created, so nothing written into a fresh
// folder is missed. A rename inside the watched trees is reported with both paths (the two
// halves inotify gives are paired by their cookie); a move into a tree has only the new
// path, a move out only the old one. A folder renamed keeps its watches under its new path;
// a folder moved out loses them.
//
// A watched folder that is missing (a Downloads folder that the browser makes at the first
// download) is waited for through a watch on its nearest existing ancestor, stepping down as
// each folder on the way appears; a watched folder that is removed or moved away is waited
// for again in the same way. A watched folder may be a link to a folder; links below it
// are not followed.
//
// Folders whose names begin with "." below a watched folder are not watched when
// `skip_hidden_folders` is set: nothing inside them is reported by the files collector,
// and they (.git, .cache) hold most of a tree's folders and so most of the system's limited
// number of watches.

#include "desktop/platform/file_watcher.h"

namespace vellumark::app {

// Makes a watcher with its own delivery thread ("vm-files-watch"). Fails when inotify
// cannot be initialised (the per-user limit of inotify instances, for example).
Result<std::unique_ptr<FileWatcher>> make_inotify_watcher(WatchHandler handler,
                                                          bool skip_hidden_folders = true);

// Makes inotify watchers that leave hidden folders unwatched.
class InotifyWatchers final : public FileWatchers {
 public:
  Result<std::unique_ptr<FileWatcher>> make_watcher(WatchHandler handler) override {
    return make_inotify_watcher(std::move(handler), true);
  }
};

}  // namespace vellumark::app
