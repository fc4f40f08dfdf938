#include "desktop/invoke/invoke.h"

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include "core/base/json.h"
#include "core/base/time.h"
#include "core/record/engine.h"
#include "core/store/upgrade.h"
#include "core/threads/thread_store.h"
#include "desktop/app/capture_state.h"
#include "desktop/app/config.h"
#include "desktop/app/data_dir.h"
#include "desktop/app/database_key.h"
#include "desktop/app/setup.h"
#include "desktop/app/window.h"
#include "desktop/commands/dispatcher/dispatcher.h"
#include "desktop/commands/table.h"
#include "desktop/platform/fake/fake_keyring.h"
#include "desktop/platform/fake/recording_desktop.h"
#include "desktop/platform/fake/recording_previewer.h"
#include "desktop/platform/fake/recording_shell.h"
#include "desktop/platform/linux/autostart_entry.h"
#include "desktop/platform/linux/desktop_app_catalog.h"
#include "desktop/platform/linux/environment.h"
#include "desktop/platform/linux/freedesktop_trash.h"
#include "desktop/platform/linux/installed_apps.h"
#include "desktop/platform/linux/script_runner.h"
#include "desktop/platform/linux/secret_keyring.h"
#include "desktop/platform/linux/system_clock.h"
#include "desktop/platform/linux/tesseract_recognizer.h"
#include "desktop/platform/linux/x11_front_window.h"
#include "desktop/platform/linux/xdg_data_folder.h"
#include "desktop/platform/linux/xdg_user_folders.h"
#include "desktop/quick/apps_index.h"
#include "desktop/quick/quick_state.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

constexpr const char* kTestKeyVariable = "VELLUMARK_TEST_STORE_KEY";

// Whole lines to one stream from any thread.
class LineSink {
 public:
  explicit LineSink(std::ostream& out) : out_(out) {}
  void line(std::string_view text) {
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
};

// The recording shell, whose events also reach the serve loop.
class InvokeShell : public RecordingShell {
 public:
  using EventSink = std::function<void(std::string_view event, const Json& payload,
                                       std::optional<std::string_view> to)>;
  EventSink on_event;

  Result<void> emit(std::string_view event, const Json& payload) override {
    if (on_event) on_event(event, payload, std::nullopt);
    return RecordingShell::emit(event, payload);
  }
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const Json& payload) override {
    if (on_event) on_event(event, payload, label);
    return RecordingShell::emit_to(label, event, payload);
  }
};

bool is_hex_key(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<fs::path> real_data_dir() {
  XdgDataFolder folder;
  const fs::path dir = app_data_dir(folder);
  if (dir.is_relative()) return std::nullopt;
  return dir;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec1;
  std::error_code ec2;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
  return !ec1 && !ec2 && ca == cb;
}

// Everything one run needs, built as set-up builds the application (without its threads).
// The run time is the last member, so it stops first: its tasks end before what they use.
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

  ~World() {
    runtime->stop(std::chrono::seconds(5));
    // The threads the commands started (an index build, a delayed hide) use the members.
    if (app.state)
      app.state->threads->join(StopStage::makers,
                               std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }

  void print_actions(LineSink& sink) {
    auto printer = [&sink](const char* who) {
      return [&sink, who](const std::string& line) { sink.line(std::string(who) + ": " + line); };
    };
    shell.set_observer(printer("shell"));
    opener.set_observer(printer("opener"));
    previewer.set_observer(printer("previewer"));
    clipboard.set_observer(printer("clipboard"));
    dialogs.set_observer(printer("dialogs"));
    drag.set_observer(printer("drag"));
    panes.set_observer(printer("panes"));
  }
};

Result<std::unique_ptr<World>> open_world(const fs::path& data_dir) {
  auto w = std::make_unique<World>();
  Keyring* keyring = &w->secret_service;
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
  // The model is looked for beside the program, as the application looks for it.
  if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec)
    w->shell.resources = exe.parent_path();

  remove_marked_data_dir(data_dir);
  auto opened = open_store_or_recover(data_dir, *keyring, w->clock);
  if (!opened) return fail(opened.error());
  if (opened->notice) (void)opened->store.kv_set("startup_notice", *opened->notice);
  auto engine = Engine::create(std::move(opened->store), load_semantic_model(w->shell));
  if (!engine) return fail(engine.error());
  auto state = std::make_shared<AppState>();
  state->engine = share_engine(std::move(*engine));
  state->data_dir = data_dir;
  state->launched = w->clock.now_steady();
  {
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
  w->shell.clear_calls();
  w->dispatcher =
      Dispatcher{std::make_shared<const CommandTable>(command_table()), w->runtime.get()};
  return w;
}

Result<void> seed(World& w, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("could not read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed) return fail("the seed file is not JSON", parsed.error());
  if (!parsed->is_array()) return fail("the seed file holds no JSON array");
  auto e = w.app.state->engine->lock();
  const DateTime now = w.clock.now_utc();
  DateTime earliest = now;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    auto event = event_from_json((*parsed)[i]);
    if (!event) return fail("seed event " + std::to_string(i), event.error());
    earliest = std::min(earliest, event->timestamp_start);
    auto recorded = e->record(std::move(*event), now);
    if (!recorded) return fail("seed event " + std::to_string(i), recorded.error());
  }
  auto rebuilt = rebuild_threads(
      e->store(), TimeWindow{earliest - std::chrono::hours(24), now + std::chrono::minutes(1)},
      now);
  if (!rebuilt) return fail("could not rebuild the threads", rebuilt.error());
  return {};
}

// Sends one call and hands its reply to `done` (from whichever thread answers); false when
// the call was never answered at once and never will be (immediate commands only).
void send(World& w, PageCall call, std::function<void(std::optional<PageReply>)> done) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const std::string name = call.name;
  call.reply = [answered, done](PageReply reply) {
    answered->store(true);
    done(std::move(reply));
  };
  const Command* command = w.dispatcher.table->find(name);
  if (!invoke_handler(w.dispatcher, w.app, call)) {
    done(rejection(not_found_text(name)));
    return;
  }
  if (command && command->mode == Mode::immediate && !answered->load()) done(std::nullopt);
}

int run_call(World& w, const InvokeCommandLine& line, std::ostream& out) {
  std::promise<std::optional<PageReply>> reply;
  auto future = reply.get_future();
  auto promise = std::make_shared<std::promise<std::optional<PageReply>>>(std::move(reply));
  send(w, PageCall{line.command, line.args, line.window, {}},
       [promise](std::optional<PageReply> r) { promise->set_value(std::move(r)); });
  const std::optional<PageReply> r = future.get();
  if (!r) {
    out << "(no answer)\n";
    return 0;
  }
  if (r->ok) {
    out << r->json << '\n';
    return 0;
  }
  auto text = parse_json(r->json);
  out << (text && text->is_string() ? text->get<std::string>() : r->json) << '\n';
  return 1;
}

int run_serve(World& w, std::istream& in, LineSink& out) {
  w.shell.on_event = [&out](std::string_view event, const Json& payload,
                            std::optional<std::string_view> to) {
    OrderedJson line;
    line["event"] = std::string(event);
    line["payload"] = payload;
    line["to"] = to ? OrderedJson(std::string(*to)) : OrderedJson(nullptr);
    out.line(dump_compact(line));
  };
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t open_calls = 0;
  std::string text;
  while (std::getline(in, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_json(text);
    OrderedJson id = nullptr;
    if (request && request->is_object() && request->contains("id")) id = (*request)["id"];
    if (!request || !request->is_object() || !request->contains("cmd") ||
        !(*request)["cmd"].is_string()) {
      OrderedJson bad;
      bad["id"] = id;
      bad["ok"] = false;
      bad["error"] = "a request is {\"id\", \"cmd\", \"args\", \"window\"}";
      out.line(dump_compact(bad));
      continue;
    }
    PageCall call;
    call.name = (*request)["cmd"].get<std::string>();
    call.args = request->contains("args") ? dump_compact((*request)["args"]) : "{}";
    call.window = request->value("window", std::string("main"));
    {
      std::lock_guard lock(mutex);
      ++open_calls;
    }
    send(w, std::move(call), [&, id](std::optional<PageReply> reply) {
      if (reply) {
        OrderedJson line;
        line["id"] = id;
        line["ok"] = reply->ok;
        auto value = parse_ordered_json(reply->json);
        line[reply->ok ? "value" : "error"] = value ? *value : OrderedJson(reply->json);
        out.line(dump_compact(line));
      }
      std::lock_guard lock(mutex);
      --open_calls;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return open_calls == 0; });
  w.shell.on_event = nullptr;
  return 0;
}

}  // namespace

std::string invoke_usage() {
  return "usage: vm-invoke DATA_DIR COMMAND [ARGS_JSON] [--window LABEL] [--seed EVENTS_JSON]\n"
         "       vm-invoke --serve DATA_DIR [--seed EVENTS_JSON]\n"
         "       vm-invoke --list | --asset KEY | --csp KEY";
}

Result<InvokeCommandLine> parse_invoke_command_line(std::span<const std::string> args) {
  InvokeCommandLine line;
  std::vector<std::string> plain;
  bool serve = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> Result<std::string> {
      if (i + 1 >= args.size()) return fail(std::string(option) + " needs a value");
      return args[++i];
    };
    if (a == "--window" || a == "--seed" || a == "--asset" || a == "--csp") {
      auto v = value(a.c_str());
      if (!v) return fail(v.error());
      if (a == "--window") line.window = *v;
      if (a == "--seed") line.seed = fs::path(*v);
      if (a == "--asset") line.action = InvokeCommandLine::Action::asset, line.key = *v;
      if (a == "--csp") line.action = InvokeCommandLine::Action::csp, line.key = *v;
    } else if (a == "--serve") {
      serve = true;
    } else if (a == "--list") {
      line.action = InvokeCommandLine::Action::list;
    } else if (a.starts_with("--")) {
      return fail("unknown option " + a);
    } else {
      plain.push_back(a);
    }
  }
  using Action = InvokeCommandLine::Action;
  if (line.action == Action::list || line.action == Action::asset || line.action == Action::csp) {
    if (!plain.empty() || serve) return fail("this option takes no data folder");
    return line;
  }
  if (serve) {
    if (plain.size() != 1) return fail("--serve takes one data folder");
    line.action = Action::serve;
    line.data_dir = plain[0];
    return line;
  }
  if (plain.size() < 2 || plain.size() > 3) return fail("a data folder and a command are needed");
  line.data_dir = plain[0];
  line.command = plain[1];
  if (plain.size() == 3) line.args = plain[2];
  return line;
}

int run_invoke(const InvokeCommandLine& line, std::istream& in, std::ostream& out,
               std::ostream& err) {
  using Action = InvokeCommandLine::Action;
  if (line.action == Action::list) {
    const CommandTable table = command_table();
    for (const auto& c : table.commands()) out << c.name << ' ' << mode_name(c.mode) << '\n';
    return 0;
  }
  if (line.action == Action::asset || line.action == Action::csp) {
    auto asset = app_config().page_asset(line.key);
    if (!asset) {
      err << "vm-invoke: no page asset " << line.key << '\n';
      return 1;
    }
    if (line.action == Action::asset)
      out.write(asset->bytes.data(), static_cast<std::streamsize>(asset->bytes.size()));
    else
      out << asset->policy << '\n';
    return 0;
  }
  LineSink errors(err);
  auto world = open_world(line.data_dir);
  if (!world) {
    err << "vm-invoke: " << to_string(world.error()) << '\n';
    return 1;
  }
  if (line.seed) {
    if (auto seeded = seed(**world, *line.seed); !seeded) {
      err << "vm-invoke: " << to_string(seeded.error()) << '\n';
      return 1;
    }
  }
  (*world)->print_actions(errors);
  if (line.action == Action::serve) {
    LineSink replies(out);
    return run_serve(**world, in, replies);
  }
  return run_call(**world, line, out);
}

}  // namespace vellumark::app
