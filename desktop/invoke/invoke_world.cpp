/*
 * Builds the application's state around one data folder, feeds it events and calls, and takes it
 * down again. open_world picks the keyring, points the facilities at the World's own members,
 * opens the store, moves it into the engine, and last of all sets up the dispatcher and its queue.
 * A call enters through send, which wraps the callback in a Replier; the queue's handler then runs
 * the command and reports an immediate one that never replied. Seeding and the library pass reach
 * the store through the engine's lock, the same one commands share.
 */
#include "desktop/invoke/invoke_world.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base/program_layout.h"
#include "core/base/time.h"
#include "core/engine/engine.h"
#include "core/library/library_pass.h"
#include "core/store/deferred_full_text.h"
#include "core/store/upgrade.h"
#include "core/threads/thread_store.h"
#include "desktop/app/config.h"
#include "desktop/app/database_key.h"
#include "desktop/app/library_worker.h"
#include "desktop/app/setup.h"
#include "desktop/commands/table.h"
#include "desktop/platform/default_folders.h"
#include "desktop/platform/linux/environment.h"
#include "desktop/quick/apps_index.h"
#include "desktop/quick/quick_state.h"
#include "desktop/quick/quick_window.h"
#include "desktop/state/capture_state.h"
#include "desktop/state/data_dir.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

constexpr const char* kTestKeyVariable = "VELLUMARK_TEST_STORE_KEY";
// Events recorded per transaction: large enough that a big seed is quick, small enough that
// a failing event costs little to find.
constexpr std::size_t kEventsPerTransaction = 2000;

// The cast matters: std::isxdigit is undefined for negative values, which a plain char can hold
// for bytes above 127.
bool is_hex_key(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A relative result counts as no folder, and open_world then has nothing to compare with.
std::optional<fs::path> real_data_dir() {
  XdgDataFolder folder;
  const fs::path dir = app_data_dir(folder);
  if (dir.is_relative()) return std::nullopt;
  return dir;
}

// weakly_canonical resolves links and dots in the part that exists and accepts a tail that does
// not, so a folder not yet created can be compared too.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec1;
  std::error_code ec2;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
  return !ec1 && !ec2 && ca == cb;
}

// The reply handle of a call that send() made: it also tells whether the call was answered.
struct Replier {
  // Held by shared pointer because std::function copies its target: every copy of the reply handle
  // must set the same flag and reach the same callback.
  struct State {
    explicit State(std::function<void(std::optional<PageReply>)> d) : done(std::move(d)) {}
    std::function<void(std::optional<PageReply>)> done;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state;

  void operator()(PageReply reply) const {
    state->answered.store(true);
    state->done(std::move(reply));
  }
};

// The queue's handler: the call answered as the shell's handler answers it, and an immediate
// command that returned without answering told as none.
void answer_call(World& w, PageCall call) {
  // Must happen before the call is moved below, and so must the lookup by name. The shared pointer
  // then keeps the flag alive after the handle is gone. A reply that send() did not make gives
  // null and is left alone.
  const Replier* replier = call.reply.target<Replier>();
  std::shared_ptr<Replier::State> state = replier ? replier->state : nullptr;
  const Command* command = w.dispatcher.table->find(call.name);
  answer_page_call(w.dispatcher, w.app, std::move(call));
  // Only immediate commands are judged here, since a background one may still answer after this
  // point. An unknown name finds no command, so its rejection is not followed by a second, empty
  // answer.
  if (state && command && command->mode == Mode::immediate && !state->answered.load())
    state->done(std::nullopt);
}

}  // namespace

Result<void> InvokeShell::emit(std::string_view event, const Json& payload) {
  // The sink runs before the event is recorded, so whoever serves the pages gets it before the
  // recorded line appears.
  if (on_event) on_event(event, payload, std::nullopt);
  return RecordingShell::emit(event, payload);
}

Result<void> InvokeShell::emit_to(std::string_view label, std::string_view event,
                                  const Json& payload) {
  if (on_event) on_event(event, payload, label);
  return RecordingShell::emit_to(label, event, payload);
}

void InvokeShell::run_on_main(std::function<void()> task) {
  if (main_thread) {
    main_thread(std::move(task));
  } else {
    RecordingShell::run_on_main(std::move(task));
  }
}

// Calls stop first so that no new command starts, then the run time, then the remaining threads;
// each wait has its own five seconds. `calls` and `app.state` are null when open_world failed
// early, while the run time exists from construction.
World::~World() {
  if (calls) calls->stop(std::chrono::seconds(5));
  runtime->stop(std::chrono::seconds(5));
  // The threads the commands started (an index build, a delayed hide) use the members.
  if (app.state)
    app.state->threads->join(StopStage::makers,
                             std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

void World::observe_actions(
    std::function<void(std::string_view who, const std::string& line)> printer) {
  auto as = [printer](const char* who) {
    return [printer, who](const std::string& line) { printer(who, line); };
  };
  shell.set_observer(as("shell"));
  opener.set_observer(as("opener"));
  previewer.set_observer(as("previewer"));
  clipboard.set_observer(as("clipboard"));
  dialogs.set_observer(as("dialogs"));
  drag.set_observer(as("drag"));
  panes.set_observer(as("panes"));
}

// The World is built on the heap and must stay at its address: the facilities and the queue's
// handlers hold plain pointers to it and its members. A failure at any step destroys what was
// built so far.
Result<std::unique_ptr<World>> open_world(const fs::path& data_dir) {
  auto w = std::make_unique<World>();
  Keyring* keyring = &w->secret_service;
  // Both checks come before the data folder is touched, so a refused key leaves nothing behind.
  if (const char* key = std::getenv(kTestKeyVariable)) {
    if (!is_hex_key(key))
      return fail(std::string(kTestKeyVariable) + " must hold 64 hexadecimal digits");
    if (auto real = real_data_dir(); real && same_folder(*real, data_dir))
      return fail(std::string(kTestKeyVariable) + " is refused for the user's own data folder " +
                  real->string());
    (void)w->test_keyring.write(kAppIdentifier, kKeyAccount, key);
    keyring = &w->test_keyring;
  }
  std::error_code ec;
  w->login = std::make_unique<AutostartEntry>(
      xdg_dir(process_env(), "XDG_CONFIG_HOME", ".config").value_or(fs::path(".config")) /
          "autostart",
      fs::read_symlink("/proc/self/exe", ec));

  Facilities& p = w->platform;
  p.clock = &w->clock;
  p.sleeper = &w->sleeper;
  p.front_window = &w->front;
  p.folders = &w->folders;
  p.data_folder = &w->data_folder;
  p.keyring = keyring;
  p.privacy_panes = &w->panes;
  p.opener = &w->opener;
  p.launch_at_login = w->login.get();
  p.clipboard = &w->clipboard;
  p.dialogs = &w->dialogs;
  p.drag_out = &w->drag;
  p.scripts = &w->scripts;
  p.text_recognizer = &w->recognizer;
  p.apps = w->apps.get();
  p.trash = &w->trash;
  p.previewer = &w->previewer;
  p.installed_apps = &w->installed_apps;
  p.profile_roots = &w->profile_roots;
  // The model is looked for where the application looks for it.
  if (auto layout = running_program_layout()) w->shell.resources = layout->resources;

  remove_marked_data_dir(data_dir);
  auto opened = open_store_or_recover(data_dir, *keyring, w->clock);
  if (!opened) return fail(opened.error());
  // Kept in the store so that it outlasts this opening; failing to save it does not stop the run.
  if (opened->notice) (void)opened->store.kv_set("startup_notice", *opened->notice);
  // Taken now because the next statement moves the store into the engine.
  std::shared_ptr<FileLookup> file_lookup = opened->store.file_lookup();
  auto engine = Engine::create(std::move(opened->store), load_semantic_model(w->shell, data_dir));
  if (!engine) return fail(engine.error());
  auto state = std::make_shared<AppState>();
  state->engine = share_engine(std::move(*engine));
  state->file_lookup = std::move(file_lookup);
  state->data_dir = data_dir;
  state->launched = w->clock.now_steady();
  {
    // The block limits the lock: it is released before the steps below, which work on the same
    // state.
    auto e = state->engine->lock();
    if (auto changed = record_run_version(e->store()); changed && *changed)
      (void)e->store().kv_set("browser_restart_hint", "pending");
    (void)run_upgrades(e->store());
  }
  auto [tx, rx] = make_channel<Event>();
  state->capture_tx = std::move(tx);
  w->capture_rx = std::move(rx);
  w->app = AppHandle{&w->shell, &w->platform, state, std::make_shared<QuickState>()};
  apply_capture_state(w->app);  // no collectors: only whether capture counts as running
  // The windows the application has from its start.
  (void)w->shell.create_window(app_config().main_window);
  create_quick_window(w->app);
  // The build that creation started runs on a thread; one call of a run must see the index,
  // so it is built here too, before the call (both builds list the same entries).
  index_apps(w->platform.apps, *w->app.quick);
  // Creating the windows was recorded as well; clearing it leaves only the actions of the
  // commands.
  w->shell.clear_calls();
  w->dispatcher =
      Dispatcher{std::make_shared<const CommandTable>(command_table()), w->runtime.get()};
  // A plain pointer is enough: the World owns the queue and stops it in its destructor, and
  // returning the unique_ptr does not move the object.
  World* world = w.get();
  w->calls = std::make_unique<PageCallQueue>(
      [world](PageCall call) { answer_call(*world, std::move(call)); },
      [world](std::string_view command) { return hands_work_on(world->dispatcher, command); });
  return w;
}

// All or nothing: the first event that cannot be read ends it, named by its index from 0, before
// anything is recorded.
Result<std::vector<Event>> read_events_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("could not read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed) return fail("the seed file is not JSON", parsed.error());
  if (!parsed->is_array()) return fail("the seed file holds no JSON array");
  std::vector<Event> events;
  events.reserve(parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    auto event = event_from_json((*parsed)[i]);
    if (!event) return fail("seed event " + std::to_string(i), event.error());
    events.push_back(std::move(*event));
  }
  return events;
}

Result<void> record_events(World& w, std::vector<Event> events) {
  auto e = w.app.state->engine->lock();
  Connection& conn = e->store().conn();
  const DateTime now = w.clock.now_utc();
  // Starts at the present, so with no events, or only future ones, the window below still runs
  // from a day ago to a minute ahead.
  DateTime earliest = now;
  // With 4500 events the batches are 0–1999, 2000–3999 and 4000–4499. If a later batch fails, the
  // earlier ones stay committed.
  for (std::size_t start = 0; start < events.size(); start += kEventsPerTransaction) {
    auto tx = Transaction::begin(conn);
    if (!tx) return fail("could not begin recording", tx.error());
    // One full-text segment per transaction rather than one per event.
    const bool deferring = defer_full_text(conn).has_value();
    const std::size_t end = std::min(events.size(), start + kEventsPerTransaction);
    for (std::size_t i = start; i < end; ++i) {
      // The time must be read before the next line moves the event away.
      earliest = std::min(earliest, events[i].timestamp_start);
      auto recorded = e->record(std::move(events[i]), now);
      if (!recorded) return fail("seed event " + std::to_string(i), recorded.error());
    }
    // Must precede the commit, so that the events and their index entries land in one transaction.
    // When deferring was not possible, there is nothing to write here.
    if (deferring) {
      if (auto written = write_deferred_full_text(conn); !written)
        return fail("could not index the seed events", written.error());
    }
    if (auto committed = tx->commit(); !committed)
      return fail("could not record the seed events", committed.error());
  }
  // Starts a day before the earliest event: for one at 10:00 on 7 March, from 10:00 on 6 March.
  // The added minute keeps events stamped with the present inside the window.
  auto rebuilt = rebuild_threads(
      e->store(), TimeWindow{earliest - std::chrono::hours(24), now + std::chrono::minutes(1)},
      now);
  if (!rebuilt) return fail("could not rebuild the threads", rebuilt.error());
  return {};
}

void run_library_pass(World& w) {
  std::vector<fs::path> sensitive;
  DefaultFolders f = w.folders.default_folders();
  if (f.downloads) sensitive.push_back(*f.downloads);
  if (f.desktop) sensitive.push_back(*f.desktop);
  // Takes the engine's lock for each piece of work rather than for the whole pass, so other users
  // of the engine get their turn in between.
  const WithStore with_store = [&w](const std::function<void(Store&)>& work) {
    auto e = w.app.state->engine->lock();
    work(e->store());
  };
  while (library_pass_in_steps(with_store, kLibraryBatch, sensitive) > 0) {
  }
}

void send(World& w, PageCall call, std::function<void(std::optional<PageReply>)> done) {
  // The handle must be in place before the push, as the queue may run the call on another thread
  // at once.
  call.reply = Replier{std::make_shared<Replier::State>(std::move(done))};
  w.calls->push(std::move(call));
}

}  // namespace vellumark::app
