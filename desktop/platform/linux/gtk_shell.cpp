// The shell's life: the GtkApplication (single instance over D-Bus, its actions), the start
// of the first instance and the hand-over of later ones, the event loop, quitting and the
// ordered stop, and restarting. The other concerns are in the files gtk_shell_impl.h lists.
#include "desktop/platform/linux/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "core/base/program_layout.h"
#include "desktop/platform/linux/gtk_clipboard.h"
#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"
#include "desktop/platform/linux/launch_environment.h"
#include "desktop/platform/linux/tray_picture.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// How long the stop waits for the command that is running when the loop ends.
constexpr auto kCommandsStopDeadline = std::chrono::seconds(5);

// WebKit keeps its cache (and, without a folder of the pages' own, their storage) in folders
// named after the program: they are made private before it makes them (or narrowed, when an
// earlier run made them open).
void make_private_web_folders(const GtkShellConfig& config) {
  std::vector<const gchar*> bases{g_get_user_cache_dir()};
  if (config.web_data_dir.empty()) bases.push_back(g_get_user_data_dir());
  for (const gchar* base : bases) {
    const fs::path folder = fs::path(base) / config.app_id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
}

template <void (*Run)(GtkShell::Impl&)>
void add_action(GtkShell::Impl& s, const char* name) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     Run(*static_cast<GtkShell::Impl*>(data));
                   }),
                   &s);
  g_action_map_add_action(G_ACTION_MAP(s.app), G_ACTION(action));
  g_object_unref(action);
}

void quit_app(GtkShell::Impl& s) {
  s.quit();
}
void hide_app(GtkShell::Impl& s) {
  s.owner->hide_app();
}

// The exported actions "quit" and "hide", and the session's request to end (log-out, a
// terminal's Ctrl+C): the same quit, so the ordered stop runs.
void add_actions(GtkShell::Impl& s) {
  add_action<quit_app>(s, "quit");
  add_action<hide_app>(s, "hide");
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<GtkShell::Impl*>(data)->quit();
          return G_SOURCE_CONTINUE;
        },
        &s);
  }
}

void connect_application(GtkShell::Impl& s) {
  g_signal_connect(s.app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<GtkShell::Impl*>(data);
                     // GTK's initialisation sets the class to the program name capitalised;
                     // ours is the identifier as it is, in both halves of WM_CLASS.
                     gdk_set_program_class(self->config.app_id.c_str());
                     self->make_context();
                     self->theme.start();
                   }),
                   &s);
  g_signal_connect(
      s.app, "command-line",
      G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cl, gpointer data) -> int {
        auto* self = static_cast<GtkShell::Impl*>(data);
        if (!self->started) {
          self->on_command_line_first();
          return 0;
        }
        int argc = 0;
        gchar** argv = g_application_command_line_get_arguments(cl, &argc);
        std::vector<std::string> args;
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        g_strfreev(argv);
        const gchar* cwd = g_application_command_line_get_cwd(cl);
        if (self->second_launch) self->second_launch(std::move(args), cwd ? cwd : "");
        return 0;
      }),
      &s);
}

// Replaces the process with the program started anew; returns only when that fails.
int exec_restart(const GtkShell::Impl& s) {
  std::string program =
      s.restart_program ? s.restart_program->string() : std::string("/proc/self/exe");
  std::vector<std::string> args{program};
  args.insert(args.end(), s.config.args.begin(), s.config.args.end());
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  // Started anew, the program sets its own variables again: handed on, they would count as
  // the user's and reach the programs it opens.
  std::vector<std::string> env = user_environment();
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  ::execve(program.c_str(), cargs.data(), cenv.data());
  shell_log()->error("could not restart: {}", std::strerror(errno));
  return 1;
}

}  // namespace

void GtkShell::Impl::quit() {
  if (quit_action) quit_action();
  exit_code = 0;
  g_application_quit(G_APPLICATION(app));
}

// The loop has ended: what the user sees goes at once, while the stop takes its time.
void GtkShell::Impl::take_off_screen() {
  for (auto& [label, w] : windows) gtk_widget_hide(w.window);
  hide_tray();
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  std::lock_guard lock(mutex);
  visible.clear();
}

void GtkShell::Impl::on_command_line_first() {
  if (refusal) {
    std::fprintf(stderr, "error while running Vellumark: %s\n", refusal->c_str());
    refused = true;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  started = true;
  g_application_hold(G_APPLICATION(app));
  // Through create_window like every other window, so the record knows it.
  if (auto made = owner->create_window(config.main_window); !made) {
    std::fprintf(stderr, "error while running Vellumark: %s\n", to_string(made.error()).c_str());
    exit_code = 1;
    g_application_quit(G_APPLICATION(app));
    return;
  }
  if (setup) {
    if (auto ok = setup(); !ok) {
      std::fprintf(stderr, "error while running Vellumark: %s\n", to_string(ok.error()).c_str());
      exit_code = 1;
      g_application_quit(G_APPLICATION(app));
    }
  }
}

GtkShell::GtkShell(GtkShellConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->owner = this;
  impl_->clipboard = gtk_clipboard(impl_->loop_ended);
  impl_->shortcut_keys = x11_global_shortcut();
}

GtkShell::~GtkShell() {
  if (impl_->context) g_object_unref(impl_->context);
  for (guint source : std::exchange(impl_->focus_checks, {})) g_source_remove(source);
  if (impl_->app) g_object_unref(impl_->app);
  if (!impl_->icon_dir.empty()) remove_tray_picture(impl_->icon_dir);
}

void GtkShell::set_command_handler(PageCallHandler handler, PageCallRouter hands_off) {
  impl_->commands = std::move(handler);
  impl_->hands_off = std::move(hands_off);
}

void GtkShell::set_made_assets(MadeAssets made) {
  impl_->made_assets = std::move(made);
}

int GtkShell::run(std::function<Result<void>()> setup,
                  std::function<void(std::vector<std::string>, std::string)> on_second_launch,
                  WindowEventHandler on_window_event, std::function<void()> on_quit_action,
                  std::function<void()> on_stop) {
  Impl& s = *impl_;
  s.setup = std::move(setup);
  s.second_launch = std::move(on_second_launch);
  s.window_events = std::move(on_window_event);
  s.quit_action = std::move(on_quit_action);
  // The windows' WM_CLASS tells our own windows apart: the program name is its instance,
  // the program class (set once GTK is initialised) its class.
  g_set_prgname(s.config.app_id.c_str());
  // The web process draws the pages into memory it shares with this one rather than into
  // DMA buffers: without a GPU (a virtual display, many desktops in a virtual machine) those
  // buffers are emulated at several times the size of the window, and a hidden window keeps
  // them; shared memory is given back when a window is hidden. Set before the first web
  // process starts, which inherits it; a value the user set is kept. The programs we open
  // for the user do not get it.
  set_for_own_processes("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  make_private_web_folders(s.config);
  s.app = gtk_application_new(s.config.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  add_actions(s);
  connect_application(s);

  std::vector<std::string> argv_store{s.config.program};
  argv_store.insert(argv_store.end(), s.config.args.begin(), s.config.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  PageCallHandler commands = s.commands ? s.commands : [](PageCall call) {
    call.reply(PageReply{false, dump_compact(Json("Command " + call.name + " not found"))});
  };
  s.calls.emplace(std::move(commands), s.hands_off);
  int status =
      g_application_run(G_APPLICATION(s.app), static_cast<int>(argv_store.size()), argv.data());
  s.loop_ended = true;
  // Calls still queued are dropped (their pages are gone); the one running gets a few
  // seconds to end.
  s.commands_left_running = !s.calls->stop(kCommandsStopDeadline);
  if (s.refused) status = 1;
  if (s.started) {
    status = s.exit_code;
    s.take_off_screen();
    if (on_stop) on_stop();
  }
  if (s.restarting) return exec_restart(s);
  return status;
}

bool GtkShell::commands_stopped() const {
  return !impl_->commands_left_running;
}

std::vector<std::string> GtkShell::args() {
  return impl_->config.args;
}

std::optional<fs::path> GtkShell::resource_dir() {
  auto layout = running_program_layout();
  if (!layout) return std::nullopt;
  return layout->resources;
}

void GtkShell::run_on_main(std::function<void()> task) {
  post_to_main(std::move(task));
}

Result<void> GtkShell::emit(std::string_view event, const Json& payload) {
  on_main([this, e = std::string(event), payload] {
    for (auto& [label, w] : impl_->windows) impl_->emit_js(w.view, e, payload);
  });
  return {};
}

Result<void> GtkShell::emit_to(std::string_view label, std::string_view event,
                               const Json& payload) {
  if (!window_exists(label)) return fail("no window " + std::string(label));
  on_main([this, l = std::string(label), e = std::string(event), payload] {
    if (auto* w = impl_->find(l)) impl_->emit_js(w->view, e, payload);
  });
  return {};
}

std::string GtkShell::icon_theme_name() {
  auto name = on_main_within<std::string>([]() -> std::optional<std::string> {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return std::nullopt;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-icon-theme-name", &theme, nullptr);
    std::optional<std::string> out;
    if (theme) out = theme;
    g_free(theme);
    return out;
  });
  return name.value_or("");
}

void GtkShell::use_global_shortcut(std::unique_ptr<GlobalShortcut> keys) {
  impl_->shortcut_keys = std::move(keys);
}

Result<void> GtkShell::unregister_shortcut() {
  return on_main_within<Result<void>>(
             [this]() -> std::optional<Result<void>> { return impl_->shortcut_keys->unbind(); })
      .value_or(fail("the shell did not answer"));
}

bool GtkShell::has_focus() const {
  return impl_->has_focus.load();
}

Result<void> GtkShell::register_shortcut(std::string_view accelerator,
                                         std::function<void()> handler) {
  impl_->shortcut = std::move(handler);
  return impl_->shortcut_keys->bind(accelerator, [self = impl_.get()](std::uint32_t time) {
    if (!self->shortcut) return;
    self->shortcut_time = time;
    self->shortcut();
    self->shortcut_time = 0;
  });
}

void GtkShell::exit(int code) {
  on_main([this, code] {
    impl_->exit_code = code;
    g_application_quit(G_APPLICATION(impl_->app));
  });
}

void GtkShell::restart(std::optional<fs::path> program) {
  on_main([this, program] {
    impl_->restarting = true;
    impl_->restart_program = program;
    g_application_quit(G_APPLICATION(impl_->app));
  });
}

std::optional<std::string> GtkShell::read_text() {
  return impl_->clipboard->read_text();
}

Result<void> GtkShell::write_text(std::string_view text) {
  return impl_->clipboard->write_text(text);
}

}  // namespace vellumark::app
