#include "desktop/platform/linux/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "core/base/log.h"
#include "desktop/platform/linux/tray_picture.h"

namespace fs = std::filesystem;

namespace vellumark::app {

std::string gtk_accelerator(std::string_view accelerator) {
  std::string out;
  std::string_view rest = accelerator;
  while (true) {
    size_t plus = rest.find('+');
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    std::string_view mod = rest.substr(0, plus);
    if (mod == "Alt")
      out += "<Alt>";
    else if (mod == "Ctrl" || mod == "Control" || mod == "CmdOrCtrl" || mod == "CommandOrControl")
      out += "<Control>";
    else if (mod == "Shift")
      out += "<Shift>";
    else if (mod == "Super" || mod == "Cmd" || mod == "Command")
      out += "<Super>";
    else
      return {};
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) return {};
  std::string key(rest);
  if (key == "Space")
    key = "space";
  else if (key.size() == 1)
    key[0] = static_cast<char>(std::tolower(key[0]));
  return out + key;
}

namespace {

auto shell_log() {
  return logger("vellumark_app::shell");
}

// Runs `f` on the main loop later, never inside the caller.
void post(std::function<void()> f) {
  auto* task = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

const char* kBridgeScript = R"JS(
(function () {
  if (window.__VELLUMARK__) return;
  let next = 1;
  const pending = new Map();
  const listeners = new Map();
  window.__VELLUMARK__ = {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        window.webkit.messageHandlers.vellumark.postMessage(JSON.stringify({ id, cmd, args: args ?? null }));
      });
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(callback);
      return () => listeners.get(event).delete(callback);
    },
    _reply(id, ok, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      ok ? p.resolve(value) : p.reject(value);
    },
    _event(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb({ event, payload });
    },
  };
})();
)JS";

}  // namespace

struct GtkShell::Impl {
  GtkShellConfig config;
  GtkApplication* app = nullptr;
  GtkShell* owner = nullptr;
  std::function<Result<void>()> setup;
  std::function<void(std::vector<std::string>, std::string)> second_launch;
  WindowEventHandler window_events;
  std::function<void()> quit_action;
  CommandHandler commands;
  bool started = false;
  int exit_code = 0;
  std::optional<fs::path> restart_program;
  bool restarting = false;

  // The record of what exists, readable from any thread.
  std::mutex mutex;
  std::set<std::string, std::less<>> labels;
  std::set<std::string, std::less<>> visible;
  std::optional<std::string> tray_id;

  // Main thread only.
  struct Win {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
  };
  std::map<std::string, Win, std::less<>> windows;
  AppIndicator* indicator = nullptr;
  TrayMenuHandler tray_handler;
  std::function<void()> shortcut;
  fs::path icon_dir;

  Win* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  // Window work runs on the main thread; the record changes at once.
  void on_main(std::function<void()> f) {
    if (g_main_context_is_owner(g_main_context_default())) {
      f();
    } else {
      post(std::move(f));
    }
  }

  void serve(WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    auto asset = config.assets ? config.assets(path) : std::nullopt;
    if (!asset) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(
        asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    const std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Headers given here replace the response's own, and WebKit's nosniff check reads the
    // type from them: without "Content-Type" among them every style sheet is refused
    // (scripts are not checked that way, so the pages ran unstyled).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                config.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  void on_message(WebKitWebView* view, const std::string& text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object() || !parsed->contains("id") || !parsed->contains("cmd"))
      return;
    const Json& m = *parsed;
    if (!m["id"].is_number_integer() || !m["cmd"].is_string()) return;
    const std::int64_t id = m["id"].get<std::int64_t>();
    g_object_ref(view);
    Responder respond = [this, view, id](Result<Json> result) {
      on_main([this, view, id, result = std::move(result)] {
        Json value = result ? *result : Json(to_string(result.error()));
        std::string js = "window.__VELLUMARK__&&window.__VELLUMARK__._reply(" + std::to_string(id) +
                         "," + (result ? "true" : "false") + "," + value.dump() + ");";
        webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        g_object_unref(view);
      });
    };
    if (!commands) {
      respond(fail("unknown command: " + m["cmd"].get<std::string>()));
      return;
    }
    commands(m["cmd"].get<std::string>(), m.value("args", Json(nullptr)), std::move(respond));
  }

  Result<void> build_window(const WindowSpec& spec) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry g{};
      g.min_width = spec.min_width;
      g.min_height = spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focus);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
    if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (!spec.decorations) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, "vellumark");
    g_signal_connect(
        content, "script-message-received::vellumark",
        G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* r,
                       gpointer data) {
          auto* self = static_cast<Impl*>(data);
          JSCValue* v = webkit_javascript_result_get_js_value(r);
          if (!jsc_value_is_string(v)) return;
          gchar* text = jsc_value_to_string(v);
          std::string message(text);
          g_free(text);
          // Each window has its own content manager, which knows its view: replies go back
          // to the page that asked.
          auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "vm-view"));
          if (view) self->on_message(view, message);
        }),
        this);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);

    const std::string label = spec.label;
    g_object_set_data_full(G_OBJECT(window), "vm-label", g_strdup(label.c_str()), g_free);
    g_object_set_data(G_OBJECT(content), "vm-view", view);
    g_signal_connect(
        window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          const char* l = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "vm-label"));
          if (self->window_events)
            self->window_events(WindowEvent{l, WindowEvent::Kind::close_requested, {}});
          return TRUE;  // never destroyed by the close button
        }),
        this);
    g_signal_connect(window, "focus-out-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                       auto* self = static_cast<Impl*>(data);
                       const char* l =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(w), "vm-label"));
                       if (self->window_events)
                         self->window_events(WindowEvent{l, WindowEvent::Kind::focus_lost, {}});
                       return FALSE;
                     }),
                     this);
    if (spec.file_drop) {
      g_signal_connect(view, "drag-data-received",
                       G_CALLBACK(+[](GtkWidget* v, GdkDragContext* ctx, int, int,
                                      GtkSelectionData* data, guint, guint time, gpointer user) {
                         auto* self = static_cast<Impl*>(user);
                         gchar** uris = gtk_selection_data_get_uris(data);
                         if (!uris) return;
                         std::vector<std::string> paths;
                         for (gchar** u = uris; *u; ++u) {
                           gchar* p = g_filename_from_uri(*u, nullptr, nullptr);
                           if (p) {
                             paths.emplace_back(p);
                             g_free(p);
                           }
                         }
                         g_strfreev(uris);
                         g_signal_stop_emission_by_name(v, "drag-data-received");
                         gtk_drag_finish(ctx, TRUE, FALSE, time);
                         GtkWidget* top = gtk_widget_get_toplevel(v);
                         const char* l =
                             static_cast<const char*>(g_object_get_data(G_OBJECT(top), "vm-label"));
                         if (!paths.empty() && self->window_events)
                           self->window_events(
                               WindowEvent{l, WindowEvent::Kind::files_dropped, std::move(paths)});
                       }),
                       this);
    }
    // Links that leave the application open outside, never in the web view.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                           type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                         return FALSE;
                       auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
                       WebKitURIRequest* req = webkit_navigation_action_get_request(
                           webkit_navigation_policy_decision_get_navigation_action(nav));
                       const std::string uri = webkit_uri_request_get_uri(req);
                       if (uri.starts_with("vellumark://")) return FALSE;
                       webkit_policy_decision_ignore(d);
                       if (uri.starts_with("http://") || uri.starts_with("https://") ||
                           uri.starts_with("mailto:") || uri.starts_with("tel:"))
                         g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
                       return TRUE;
                     }),
                     nullptr);

    const std::string uri = "vellumark://app/" + spec.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    windows[label] = Win{window, WEBKIT_WEB_VIEW(view)};
    if (spec.visible) gtk_widget_show(window);
    return {};
  }

  void emit_js(WebKitWebView* view, std::string_view event, const Json& payload) {
    std::string js = "window.__VELLUMARK__&&window.__VELLUMARK__._event(" +
                     Json(std::string(event)).dump() + "," + payload.dump() + ");";
    webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  GtkWidget* build_menu(const Menu& menu) {
    GtkWidget* m = gtk_menu_new();
    for (const auto& item : menu) {
      GtkWidget* w;
      if (item.kind == MenuItem::Kind::separator) {
        w = gtk_separator_menu_item_new();
      } else {
        w = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(w, item.enabled);
        if (!item.accelerator.empty()) {
          guint key = 0;
          GdkModifierType mods{};
          gtk_accelerator_parse(gtk_accelerator(item.accelerator).c_str(), &key, &mods);
          GtkWidget* label = gtk_bin_get_child(GTK_BIN(w));
          if (key && GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        }
        g_object_set_data_full(G_OBJECT(w), "vm-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                           auto* self = static_cast<Impl*>(data);
                           const char* id =
                               static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vm-id"));
                           if (self->tray_handler && id) self->tray_handler(id);
                         }),
                         this);
      }
      gtk_widget_show(w);
      gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
    }
    return m;
  }

  void quit() {
    if (quit_action) quit_action();
    exit_code = 0;
    g_application_quit(G_APPLICATION(app));
  }

  // The loop has ended: what the user sees goes at once, while the stop takes its time.
  void take_off_screen() {
    for (auto& [label, w] : windows) gtk_widget_hide(w.window);
    if (indicator) app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    std::lock_guard lock(mutex);
    visible.clear();
  }

  static void on_command_line_first(Impl* self, GApplicationCommandLine* cl) {
    (void)cl;
    self->started = true;
    g_application_hold(G_APPLICATION(self->app));
    // Through create_window like every other window, so the record knows it.
    if (auto made = self->owner->create_window(self->config.main_window); !made) {
      std::fprintf(stderr, "error while running Vellumark: %s\n", to_string(made.error()).c_str());
      self->exit_code = 1;
      g_application_quit(G_APPLICATION(self->app));
      return;
    }
    if (self->setup) {
      if (auto ok = self->setup(); !ok) {
        std::fprintf(stderr, "error while running Vellumark: %s\n", to_string(ok.error()).c_str());
        self->exit_code = 1;
        g_application_quit(G_APPLICATION(self->app));
      }
    }
  }
};

GtkShell::GtkShell(GtkShellConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->owner = this;
}

GtkShell::~GtkShell() {
  if (impl_->app) g_object_unref(impl_->app);
  if (!impl_->icon_dir.empty()) remove_tray_picture(impl_->icon_dir);
}

void GtkShell::set_command_handler(CommandHandler handler) {
  impl_->commands = std::move(handler);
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
  // the program class (set once GTK is initialised, below) its class.
  g_set_prgname(s.config.app_id.c_str());
  // WebKit keeps the pages' storage and its cache in folders named after the program: they
  // are made private before it makes them (or narrowed, when an earlier run made them open).
  for (const gchar* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
    const fs::path folder = fs::path(base) / s.config.app_id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  s.app = gtk_application_new(s.config.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);

  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     static_cast<Impl*>(data)->quit();
                   }),
                   &s);
  // Asked to end by the session (log-out, a terminal's Ctrl+C): the same quit, so the
  // ordered stop runs.
  for (int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->quit();
          return G_SOURCE_CONTINUE;
        },
        &s);
  }
  g_action_map_add_action(G_ACTION_MAP(s.app), G_ACTION(quit));
  g_object_unref(quit);
  GSimpleAction* hide = g_simple_action_new("hide", nullptr);
  g_signal_connect(hide, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     static_cast<Impl*>(data)->owner->hide_app();
                   }),
                   &s);
  g_action_map_add_action(G_ACTION_MAP(s.app), G_ACTION(hide));
  g_object_unref(hide);

  g_signal_connect(
      s.app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // GTK's initialisation sets the class to the program name capitalised; ours is the
        // identifier as it is, in both halves of WM_CLASS.
        gdk_set_program_class(self->config.app_id.c_str());
        WebKitWebContext* ctx = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(
            ctx, "vellumark",
            +[](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve(r); }, self,
            nullptr);
        WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
        webkit_security_manager_register_uri_scheme_as_secure(sec, "vellumark");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "vellumark");
      }),
      &s);
  g_signal_connect(
      s.app, "command-line",
      G_CALLBACK(+[](GApplication*, GApplicationCommandLine* cl, gpointer data) -> int {
        auto* self = static_cast<Impl*>(data);
        if (!self->started) {
          Impl::on_command_line_first(self, cl);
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

  std::vector<std::string> argv_store{s.config.program};
  argv_store.insert(argv_store.end(), s.config.args.begin(), s.config.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status =
      g_application_run(G_APPLICATION(s.app), static_cast<int>(argv_store.size()), argv.data());
  if (s.started) {
    status = s.exit_code;
    s.take_off_screen();
    if (on_stop) on_stop();
  }
  if (s.restarting) {
    std::string program =
        s.restart_program ? s.restart_program->string() : std::string("/proc/self/exe");
    std::vector<std::string> args{program};
    args.insert(args.end(), s.config.args.begin(), s.config.args.end());
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    ::execv(program.c_str(), cargs.data());
    shell_log()->error("could not restart: {}", std::strerror(errno));
    return 1;
  }
  return status;
}

std::vector<std::string> GtkShell::args() {
  return impl_->config.args;
}

std::optional<fs::path> GtkShell::resource_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

void GtkShell::run_on_main(std::function<void()> task) {
  post(std::move(task));
}

Result<void> GtkShell::emit(std::string_view event, const Json& payload) {
  impl_->on_main([this, e = std::string(event), payload] {
    for (auto& [label, w] : impl_->windows) impl_->emit_js(w.view, e, payload);
  });
  return {};
}

Result<void> GtkShell::emit_to(std::string_view label, std::string_view event,
                               const Json& payload) {
  if (!window_exists(label)) return fail("no window " + std::string(label));
  impl_->on_main([this, l = std::string(label), e = std::string(event), payload] {
    if (auto* w = impl_->find(l)) impl_->emit_js(w->view, e, payload);
  });
  return {};
}

Result<void> GtkShell::create_window(const WindowSpec& spec) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->labels.contains(spec.label)) return fail("a window " + spec.label + " exists");
    impl_->labels.insert(spec.label);
    if (spec.visible) impl_->visible.insert(spec.label);
  }
  impl_->on_main([this, spec] { (void)impl_->build_window(spec); });
  return {};
}

bool GtkShell::window_exists(std::string_view label) {
  std::lock_guard lock(impl_->mutex);
  return impl_->labels.contains(label);
}

bool GtkShell::window_visible(std::string_view label) {
  std::lock_guard lock(impl_->mutex);
  return impl_->visible.contains(label);
}

void GtkShell::show_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->labels.contains(label)) impl_->visible.emplace(label);
  }
  impl_->on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) gtk_widget_show(w->window);
  });
}

void GtkShell::unminimize_window(std::string_view label) {
  impl_->on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) gtk_window_deiconify(GTK_WINDOW(w->window));
  });
}

void GtkShell::focus_window(std::string_view label) {
  impl_->on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) gtk_window_present(GTK_WINDOW(w->window));
  });
}

void GtkShell::hide_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->visible.find(label); it != impl_->visible.end()) impl_->visible.erase(it);
  }
  impl_->on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) gtk_widget_hide(w->window);
  });
}

void GtkShell::close_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->labels.find(label); it != impl_->labels.end()) impl_->labels.erase(it);
    if (auto it = impl_->visible.find(label); it != impl_->visible.end()) impl_->visible.erase(it);
  }
  impl_->on_main([this, l = std::string(label)] {
    auto it = impl_->windows.find(l);
    if (it == impl_->windows.end()) return;
    gtk_widget_destroy(it->second.window);
    impl_->windows.erase(it);
  });
}

void GtkShell::move_window(std::string_view label, int x, int y) {
  impl_->on_main([this, l = std::string(label), x, y] {
    auto* w = impl_->find(l);
    if (!w) return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
    gtk_window_move(GTK_WINDOW(w->window), x / scale, y / scale);
  });
}

namespace {
Monitor to_monitor(GdkMonitor* m) {
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return Monitor{r.x * s, r.y * s, r.width * s, r.height * s, static_cast<double>(s)};
}

template <typename T>
T on_main_wait(std::function<T()> f) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post([promise, f] { promise->set_value(f()); });
  return future.get();
}
}  // namespace

std::optional<Monitor> GtkShell::window_monitor(std::string_view label) {
  if (!window_exists(label)) return std::nullopt;
  return on_main_wait<std::optional<Monitor>>(
      [this, l = std::string(label)]() -> std::optional<Monitor> {
        auto* w = impl_->find(l);
        if (!w) return std::nullopt;
        GdkWindow* gw = gtk_widget_get_window(w->window);
        if (!gw) return std::nullopt;
        GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_display_get_default(), gw);
        if (!m) return std::nullopt;
        return to_monitor(m);
      });
}

std::optional<Monitor> GtkShell::primary_monitor() {
  return on_main_wait<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor(d, 0);
    if (!m) return std::nullopt;
    return to_monitor(m);
  });
}

void GtkShell::set_activation_policy(ActivationPolicy) {
  // This desktop has no Dock: the taskbar follows the windows themselves.
}

void GtkShell::activate_app() {
  impl_->on_main([this] {
    for (auto& [label, w] : impl_->windows)
      if (gtk_widget_get_visible(w.window)) gtk_window_present(GTK_WINDOW(w.window));
  });
}

void GtkShell::hide_app() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->visible.clear();
  }
  impl_->on_main([this] {
    for (auto& [label, w] : impl_->windows) gtk_widget_hide(w.window);
  });
}

Result<void> GtkShell::set_app_menu(std::vector<Submenu> menu) {
  impl_->on_main([this, menu = std::move(menu)] {
    GMenu* bar = g_menu_new();
    for (const auto& sub : menu) {
      GMenu* m = g_menu_new();
      GMenu* section = g_menu_new();
      for (const auto& item : sub.items) {
        if (item.kind == MenuItem::Kind::separator) {
          g_menu_append_section(m, nullptr, G_MENU_MODEL(section));
          g_object_unref(section);
          section = g_menu_new();
          continue;
        }
        static const std::map<std::string, std::pair<const char*, const char*>> roles = {
            {"hide", {"Hide Vellumark", "app.hide"}},
            {"quit", {"Quit Vellumark", "app.quit"}},
            {"undo", {"Undo", "app.undo"}},
            {"redo", {"Redo", "app.redo"}},
            {"cut", {"Cut", "app.cut"}},
            {"copy", {"Copy", "app.copy"}},
            {"paste", {"Paste", "app.paste"}},
            {"select_all", {"Select All", "app.select_all"}},
        };
        auto it = roles.find(item.id);
        if (it != roles.end()) g_menu_append(section, it->second.first, it->second.second);
      }
      g_menu_append_section(m, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      g_menu_append_submenu(bar, sub.title.c_str(), G_MENU_MODEL(m));
      g_object_unref(m);
    }
    gtk_application_set_menubar(impl_->app, G_MENU_MODEL(bar));
    g_object_unref(bar);
    const char* quit_accels[] = {"<Control>q", nullptr};
    gtk_application_set_accels_for_action(impl_->app, "app.quit", quit_accels);
  });
  return {};
}

Result<void> GtkShell::create_tray(const TrayIcon& icon, Menu menu, TrayMenuHandler on_item) {
  // The indicator takes its picture from a file: a private copy of the embedded PNG.
  auto written = write_tray_picture(tray_picture_base(), icon.id + ".png", icon.png);
  if (!written) return fail(written.error());
  const fs::path dir = *written;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->tray_id = icon.id;
  }
  impl_->on_main([this, id = icon.id, tooltip = icon.tooltip, dir, menu = std::move(menu),
                  on_item = std::move(on_item)]() mutable {
    if (!impl_->icon_dir.empty()) remove_tray_picture(impl_->icon_dir);
    impl_->icon_dir = dir;
    impl_->tray_handler = std::move(on_item);
    impl_->indicator = app_indicator_new_with_path(
        id.c_str(), id.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
    app_indicator_set_title(impl_->indicator, tooltip.c_str());
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->build_menu(menu)));
  });
  return {};
}

bool GtkShell::tray_exists(std::string_view id) {
  std::lock_guard lock(impl_->mutex);
  return impl_->tray_id && *impl_->tray_id == id;
}

Result<void> GtkShell::set_tray_menu(std::string_view id, Menu menu) {
  if (!tray_exists(id)) return fail("no tray icon " + std::string(id));
  impl_->on_main([this, menu = std::move(menu)] {
    if (impl_->indicator)
      app_indicator_set_menu(impl_->indicator, GTK_MENU(impl_->build_menu(menu)));
  });
  return {};
}

Result<void> GtkShell::register_shortcut(std::string_view accelerator,
                                         std::function<void()> handler) {
  const std::string keys = gtk_accelerator(accelerator);
  if (keys.empty()) return fail("not a shortcut: " + std::string(accelerator));
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return fail("global shortcuts need an X11 session");
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  impl_->shortcut = std::move(handler);
  if (!keybinder_bind(
          keys.c_str(),
          +[](const char*, void* data) {
            auto* self = static_cast<Impl*>(data);
            if (self->shortcut) self->shortcut();
          },
          impl_.get()))
    return fail("the shortcut " + std::string(accelerator) + " is held by another application");
  return {};
}

void GtkShell::exit(int code) {
  impl_->on_main([this, code] {
    impl_->exit_code = code;
    g_application_quit(G_APPLICATION(impl_->app));
  });
}

void GtkShell::restart(std::optional<fs::path> program) {
  impl_->on_main([this, program] {
    impl_->restarting = true;
    impl_->restart_program = program;
    g_application_quit(G_APPLICATION(impl_->app));
  });
}

std::optional<std::string> GtkShell::read_text() {
  return on_main_wait<std::optional<std::string>>([]() -> std::optional<std::string> {
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* text = gtk_clipboard_wait_for_text(c);
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
  });
}

Result<void> GtkShell::write_text(std::string_view text) {
  impl_->on_main([t = std::string(text)] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(),
                           static_cast<gint>(t.size()));
  });
  return {};
}

namespace {
std::vector<fs::path> run_chooser(const FileDialogOptions& o, GtkFileChooserAction action) {
  GtkFileChooserNative* d =
      gtk_file_chooser_native_new(o.title.c_str(), nullptr, action, nullptr, nullptr);
  GtkFileChooser* c = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_select_multiple(c, o.multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
    if (!o.suggested_name.empty()) gtk_file_chooser_set_current_name(c, o.suggested_name.c_str());
  }
  if (!o.extensions.empty()) {
    GtkFileFilter* f = gtk_file_filter_new();
    for (const auto& e : o.extensions) gtk_file_filter_add_pattern(f, ("*." + e).c_str());
    gtk_file_chooser_add_filter(c, f);
  }
  std::vector<fs::path> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(c);
    for (GSList* l = files; l; l = l->next) {
      out.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  }
  g_object_unref(d);
  return out;
}
}  // namespace

std::vector<fs::path> GtkShell::open(const FileDialogOptions& options) {
  return on_main_wait<std::vector<fs::path>>([options] {
    return run_chooser(options, options.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN);
  });
}

std::optional<fs::path> GtkShell::save(const FileDialogOptions& options) {
  auto chosen = on_main_wait<std::vector<fs::path>>(
      [options] { return run_chooser(options, GTK_FILE_CHOOSER_ACTION_SAVE); });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

void GtkShell::message(const std::string& title, const std::string& text) {
  on_main_wait<bool>([title, text] {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return true;
  });
}

Result<void> GtkShell::start_drag(std::string_view window_label,
                                  const std::vector<fs::path>& files) {
  if (!window_exists(window_label)) return fail("no window " + std::string(window_label));
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::exists(f, ec)) return fail("no such file: " + f.string());
  }
  impl_->on_main([this, l = std::string(window_label), files] {
    auto* w = impl_->find(l);
    if (!w) return;
    auto* uris = new std::vector<std::string>();
    for (const auto& f : files) {
      gchar* u = g_filename_to_uri(fs::absolute(f).c_str(), nullptr, nullptr);
      if (u) {
        uris->emplace_back(u);
        g_free(u);
      }
    }
    GtkWidget* widget = GTK_WIDGET(w->view);
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    g_object_set_data_full(G_OBJECT(widget), "vm-drag-uris", uris,
                           [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
    g_signal_connect(widget, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget* wd, GdkDragContext*, GtkSelectionData* data, guint,
                                    guint, gpointer) {
                       auto* list = static_cast<std::vector<std::string>*>(
                           g_object_get_data(G_OBJECT(wd), "vm-drag-uris"));
                       if (!list) return;
                       std::vector<gchar*> v;
                       for (auto& s : *list) v.push_back(s.data());
                       v.push_back(nullptr);
                       gtk_selection_data_set_uris(data, v.data());
                     }),
                     nullptr);
    gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
  });
  return {};
}

}  // namespace vellumark::app
