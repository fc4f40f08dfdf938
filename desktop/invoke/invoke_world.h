#pragma once
// The application as vm-invoke and the page test host build it: the memory in a data folder
// opened as the application opens it (its key from the Secret Service, or from
// VELLUMARK_TEST_STORE_KEY with a stand-in keyring, never for the user's own data folder),
// the engine and the state as set-up builds them, without workers, collectors or the browser
// bridge, and the real dispatcher with its run time. The shell, the opener, the previewer,
// the clipboard, the dialogs, dragging out and the privacy panes are recording stand-ins;
// the folders, the Trash, the installed applications, the browsers' profiles and the
// autostart entry are the user's real ones (of HOME and the XDG variables).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/store/event.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/platform/facilities.h"
#include "desktop/platform/fake/fake_keyring.h"
#include "desktop/platform/fake/recording_desktop.h"
#include "desktop/platform/fake/recording_previewer.h"
#include "desktop/platform/fake/recording_shell.h"
#include "desktop/platform/linux/autostart_entry.h"
#include "desktop/platform/linux/browser_profiles.h"
#include "desktop/platform/linux/desktop_app_catalog.h"
#include "desktop/platform/linux/freedesktop_trash.h"
#include "desktop/platform/linux/installed_apps.h"
#include "desktop/platform/linux/script_runner.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "desktop/platform/linux/system_clock.h"
#include "desktop/platform/linux/tesseract_recognizer.h"
#include "desktop/platform/linux/x11_front_window.h"
#include "desktop/platform/linux/xdg_data_folder.h"
#include "desktop/platform/linux/xdg_user_folders.h"
#include "desktop/platform/page_call_queue.h"
#include "desktop/state/app_handle.h"
#include "desktop/state/channel.h"

namespace vellumark::app {

// The recording shell, whose events also reach whoever serves the pages, and whose
// main-thread tasks run where the server says (queued for run_pending() until it does).
class InvokeShell : public RecordingShell {
 public:
  // The event, its payload, and the window it is for (none: every window). Any thread.
  using EventSink = std::function<void(std::string_view event, const Json& payload,
                                       std::optional<std::string_view> to)>;
  EventSink on_event;
  std::function<void(std::function<void()>)> main_thread;

  Result<void> emit(std::string_view event, const Json& payload) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const Json& payload) override;
  void run_on_main(std::function<void()> task) override;
};

// Everything one run needs. The queue of calls and the run time are the last members, so
// they stop first: the commands end before what they use.
struct World {
  SystemClock clock;
  SystemSleeper sleeper;
  XdgUserFolders folders;
  XdgDataFolder data_folder;
  X11FrontWindow front;
  OsascriptRunner scripts;
  TesseractRecognizer recognizer;
  FreedesktopTrash trash;
  DesktopEntryApps installed_apps;
  LinuxProfileRoots profile_roots;
  SecretServiceKeyring secret_service;
  FakeKeyring test_keyring;
  std::unique_ptr<AutostartEntry> login;
  // Without GTK there is no theme setting to read: icons come from the default theme.
  std::unique_ptr<DesktopAppCatalog> apps = user_app_catalog([] { return std::string(); });
  InvokeShell shell;
  RecordingOpener opener;
  RecordingPreviewer previewer;
  FakeClipboard clipboard;
  FakeDialogs dialogs;
  FakeDragOut drag;
  RecordingPanes panes;
  Facilities platform;
  AppHandle app;
  std::optional<Receiver<Event>> capture_rx;
  Dispatcher dispatcher;
  std::unique_ptr<TaskRuntime> runtime = std::make_unique<TaskRuntime>();
  // The calls, queued as the shell queues them (immediate commands one after the other on
  // "vm-commands", background ones straight to the run time). Last: it stops first.
  std::unique_ptr<PageCallQueue> calls;

  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // Every stand-in's recorded line goes to `printer` with the stand-in's name ("shell",
  // "opener", "previewer", "clipboard", "dialogs", "drag", "panes").
  void observe_actions(std::function<void(std::string_view who, const std::string& line)> printer);
};

// Opens (or creates, private to the user) the memory in `data_dir` and builds the world
// around it, with the windows the application has from its start (main and quick).
Result<std::unique_ptr<World>> open_world(const std::filesystem::path& data_dir);

// The events of a JSON array in the form the commands reply.
Result<std::vector<Event>> read_events_file(const std::filesystem::path& file);

// Records the events through the engine, as capture would, in transactions of a few
// thousand, then rebuilds the activity threads over the time they span.
Result<void> record_events(World& w, std::vector<Event> events);

// Runs the library pass until it has nothing left to do.
void run_library_pass(World& w);

// Sends one call through the world's queue and hands its reply to `done` (from whichever
// thread answers). An immediate command that does not answer at once never will
// (restart_to_update): `done` then gets none. A name no command has is rejected with
// not_found_text. A call sent once the queue has stopped is never answered.
void send(World& w, PageCall call, std::function<void(std::optional<PageReply>)> done);

}  // namespace vellumark::app
