#pragma once
// Calling the application's commands as the pages call them, JSON in and JSON out, through
// the real dispatcher (invoke_handler, the real run time) on a real encrypted store in a
// temporary folder, with test doubles for the desktop. For the tests of every command
// family:
//
//   CommandHarness h;                                      // the whole command table
//   h.record(testing::visit("https://a.test/", t0));       // Engine::record at the clock's now
//   auto r = h.call("timeline", R"({"limit": 5})");        // waits for background ones too
//   EXPECT_TRUE(r.ok);                                     // success, or the rejection
//   EXPECT_EQ(r.value[0]["url"], "https://a.test/");       // the reply, parsed, keys in order
//   EXPECT_EQ(h.call("thread_detail").text(),              // a rejection's text
//             "invalid args `id` for command `thread_detail`: ...");
//   EXPECT_EQ(h.opener.calls(), (Lines{"open_url https://a.test/"}));  // what was done
//
// - call(name, args, window) sends the arguments text exactly as given (so duplicate keys
//   and malformed texts reach the dispatcher) from the window labelled `window` ("main"
//   unless given), and waits for the reply. A name that is not a command is answered as the
//   shell answers it ("Command <name> not found").
// - start(...) sends a call without waiting; Pending::wait() waits for it. Pending::order()
//   tells in which order calls were answered (for background commands that finish in
//   another order than they started).
// - add(command(...)) puts a test's own command into the table (before or between calls).
// - The doubles are public members: the recording shell (calls(), run_pending() for the
//   main-thread tasks it queued), the recording opener, clipboard, dialogs and drag-out, the
//   text recogniser and script runner, the recording previewer, the installed applications
//   (`installed`, none until set), a Trash that is a plain folder beside the store, and
//   FakeFacilities: the privacy panes (`opened`),
//   launch at login, the folders and a fake clock that starts at 2026-03-07 14:20 UTC. `folders`
//   answers no default folders until a test sets them. The state is registered, as after set-up;
//   `unregister_state()` takes it away.
//
// Waiting is bounded (30 s, far above any command's time) so a lost reply fails the test
// instead of hanging it; nothing relies on timing to pass.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/engine/engine.h"
#include "core/testing/test_store.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/commands/table.h"
#include "desktop/platform/fake/fake_app_catalog.h"
#include "desktop/platform/fake/fake_facilities.h"
#include "desktop/platform/fake/fake_script_runner.h"
#include "desktop/platform/fake/fake_text_recognizer.h"
#include "desktop/platform/fake/fake_trash.h"
#include "desktop/platform/fake/recording_desktop.h"
#include "desktop/platform/fake/recording_previewer.h"
#include "desktop/platform/fake/recording_shell.h"
#include "desktop/quick/quick_state.h"
#include "desktop/state/app_handle.h"

namespace vellumark::app::testing {

using Lines = std::vector<std::string>;

// The settling of one call.
struct Answer {
  bool answered = false;  // false: no reply came within the wait
  bool ok = false;        // a success (else a rejection)
  std::string json;       // the reply value as the page receives it, JSON text
  OrderedJson value;      // the same, parsed; a rejection's value is its text

  // The rejection's text (or a success's string value); "" otherwise.
  std::string text() const { return value.is_string() ? value.get<std::string>() : ""; }
};

class Pending {
 public:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Answer> answer;
    int order = 0;  // 1 for the first call the harness saw answered, 2 for the next...
  };

  explicit Pending(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  Answer wait(std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::unique_lock lock(shared_->mutex);
    shared_->cv.wait_for(lock, limit, [&] { return shared_->answer.has_value(); });
    return shared_->answer.value_or(Answer{});
  }
  bool ready() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answer.has_value();
  }
  // The place of this call among the answered ones; 0 while unanswered.
  int order() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->order;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

class CommandHarness : public FakeFacilities {
 public:
  RecordingShell shell;
  RecordingOpener opener;
  FakeClipboard clipboard;
  FakeDialogs dialogs;
  FakeDragOut drag;
  FakeTextRecognizer recognizer;
  RecordingPreviewer previewer;
  FakeInstalledApps installed;
  FakeScriptRunner scripts{[](const FakeScriptRunner::Run&) { return std::nullopt; }};
  FakeAppCatalog apps;
  vellumark::testing::TestStore ts;
  // A Trash that is a folder beside the store (tests of the real Trash set their own).
  FakeTrash trash{ts.dir.path() / "trash"};
  AppHandle app;
  TaskRuntime runtime;

  // The whole command table (command_table()), or `table` when given.
  explicit CommandHarness(std::optional<CommandTable> table = std::nullopt,
                          std::unique_ptr<Embedder> embedder = nullptr) {
    platform.opener = &opener;
    platform.clipboard = &clipboard;
    platform.dialogs = &dialogs;
    platform.drag_out = &drag;
    platform.scripts = &scripts;
    platform.text_recognizer = &recognizer;
    platform.apps = &apps;
    platform.previewer = &previewer;
    platform.installed_apps = &installed;
    platform.trash = &trash;
    data_folder.dir = ts.dir.path();
    auto state = std::make_shared<AppState>();
    state->data_dir = ts.dir.path();
    state->launched = clock.now_steady();
    state->file_lookup = ts.store.file_lookup();
    auto engine = Engine::create(std::move(ts.store), std::move(embedder));
    if (!engine) throw std::runtime_error(to_string(engine.error()));
    state->engine = share_engine(std::move(*engine));
    app = AppHandle{&shell, &platform, state, std::make_shared<QuickState>()};
    table_ = std::make_shared<CommandTable>(table ? std::move(*table) : command_table());
  }

  ~CommandHarness() {
    // Tasks still running end before the doubles they use.
    runtime.stop(std::chrono::seconds(30));
    // So do the threads commands started (an index build, a delayed hide).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    app.state->threads->join(StopStage::makers, deadline);
    app.state->threads->join(StopStage::recorders, deadline);
  }

  AppState& state() { return *app.state; }
  QuickState& quick() { return *app.quick; }
  const CommandTable& table() const { return *table_; }

  // Adds to (or replaces a placeholder of) the table; calls already started keep the table
  // they started with.
  void add(Command command) {
    auto next = std::make_shared<CommandTable>(*table_);
    next->add(std::move(command));
    table_ = std::move(next);
  }

  // Calls as set-up had not run yet: the state is not registered.
  void unregister_state() { registered_ = false; }

  Pending start(std::string_view name, std::string_view args = "{}",
                std::string_view window = "main") {
    auto shared = std::make_shared<Pending::Shared>();
    auto counter = answered_;
    PageCall call;
    call.name = std::string(name);
    call.args = std::string(args);
    call.window = std::string(window);
    call.reply = [shared, counter](PageReply reply) {
      Answer a;
      a.answered = true;
      a.ok = reply.ok;
      a.json = reply.json;
      auto parsed = parse_ordered_json(reply.json);
      a.value = parsed ? std::move(*parsed) : OrderedJson("unreadable reply: " + reply.json);
      std::lock_guard lock(shared->mutex);
      if (shared->answer) ADD_FAILURE() << "a call was answered twice";
      shared->answer = std::move(a);
      shared->order = ++counter->count;
      shared->cv.notify_all();
    };
    AppHandle handle = app;
    if (!registered_) {
      handle.state = nullptr;
      handle.quick = nullptr;
    }
    const Dispatcher dispatcher{table_, &runtime};
    if (!invoke_handler(dispatcher, handle, call)) call.reply(rejection(not_found_text(name)));
    return Pending(shared);
  }

  Answer call(std::string_view name, std::string_view args = "{}",
              std::string_view window = "main") {
    return start(name, args, window).wait();
  }

  // --- the memory -------------------------------------------------------------------------

  EngineLock engine() { return app.state->engine->lock(); }

  // Records through the engine at the clock's now; the stored row's id (0 when dropped).
  std::int64_t record(Event event) {
    auto e = engine();
    auto outcome = e->record(std::move(event), clock.now_utc());
    if (!outcome) throw std::runtime_error(to_string(outcome.error()));
    const auto* stored = outcome->stored();
    return stored ? stored->id : 0;
  }

  void kv_set(const std::string& key, const std::string& value) {
    auto e = engine();
    if (!e->store().kv_set(key, value)) throw std::runtime_error("kv_set " + key);
  }
  std::optional<std::string> kv_get(const std::string& key) {
    auto e = engine();
    auto v = e->store().kv_get(key);
    if (!v) throw std::runtime_error("kv_get " + key);
    return *v;
  }
  // Every later write of the entry `key` fails in the store itself, with "the disk said no"
  // (a trigger that raises on the insert and on the update).
  void refuse_kv_writes(const std::string& key) {
    auto e = engine();
    for (const char* when : {"INSERT", "UPDATE"})
      if (!e->store().conn().exec(std::string("CREATE TRIGGER \"refuse ") + when + " " + key +
                                  "\" BEFORE " + when + " ON kv WHEN NEW.key = '" + key +
                                  "' BEGIN SELECT RAISE(ABORT, 'the disk said no'); END"))
        throw std::runtime_error("refuse_kv_writes " + key);
  }
  // Closes the memory (the engine and its store) as quitting does, so that a test can open
  // the data folder again as the next start would. No command may be running.
  void close_memory() {
    // The threads commands started (a compaction after a deletion) end first, as at quitting.
    app.state->threads->join(StopStage::makers,
                             std::chrono::steady_clock::now() + std::chrono::seconds(60));
    std::weak_ptr<GuardedEngine> held = app.state->engine;
    app.state->engine.reset();
    if (!held.expired()) ADD_FAILURE() << "the engine is still held";
  }
  // Waits until the compaction that deletions ask for has ended (at most a minute).
  void wait_for_compaction() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.state->compaction->busy() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(app.state->compaction->busy()) << "the compaction did not end";
  }
  PrivacySettings settings() { return engine()->settings(); }
  void save(PrivacySettings s) {
    auto e = engine();
    if (!e->save_settings(std::move(s))) throw std::runtime_error("save_settings");
  }

 private:
  std::shared_ptr<CommandTable> table_;
  bool registered_ = true;
  struct AtomicCounter {
    std::atomic<int> count{0};
  };
  std::shared_ptr<AtomicCounter> answered_ = std::make_shared<AtomicCounter>();
};

}  // namespace vellumark::app::testing
