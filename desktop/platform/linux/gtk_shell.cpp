#include "desktop/platform/linux/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "core/base/exception_type.h"
#include "core/base/log.h"
#include "desktop/platform/linux/caret_rest.h"
#include "desktop/platform/linux/launch_environment.h"
#include "desktop/platform/linux/page_bridge.h"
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

// Runs `f` on the main thread and waits for its result. Once the event loop has ended
// nothing runs there any more: the caller gets an empty result instead of waiting forever.
template <typename T>
T on_main_wait(const std::atomic<bool>& loop_ended, std::function<T()> f) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post([promise, f] { promise->set_value(f()); });
  while (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout)
    if (loop_ended.load()) return T{};
  return future.get();
}

// The text a page posted; none for anything else.
std::optional<std::string> message_text(WebKitJavascriptResult* result) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(v)) return std::nullopt;
  gchar* text = jsc_value_to_string(v);
  std::string out(text);
  g_free(text);
  return out;
}

// How long the stop waits for the command that is running when the loop ends.
constexpr auto kCommandsStopDeadline = std::chrono::seconds(5);

// A built-in message larger than this is no call of the page interface: dropped before it
// is read, since built-ins are read on the main thread.
constexpr size_t kLargestBuiltinMessage = 1 << 20;

// Long enough for the key that a grab is for to be read and handled after the focus change
// the grab caused; short enough that the user sees the bar go at once.
constexpr guint kFocusLossSettleMs = 100;

}  // namespace

struct GtkShell::Impl {
  GtkShellConfig config;
  GtkApplication* app = nullptr;
  GtkShell* owner = nullptr;
  std::function<Result<void>()> setup;
  std::function<void(std::vector<std::string>, std::string)> second_launch;
  WindowEventHandler window_events;
  std::function<void()> quit_action;
  PageCallHandler commands;
  bool started = false;
  int exit_code = 0;
  // Why the program may not start here (before_storage failed); it then stops at once.
  std::optional<std::string> refusal;
  bool refused = false;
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
    // Tells this window from an earlier one with the same label, for replies in flight.
    std::uint64_t serial = 0;
    // Whether the window takes the focus when merely shown. One that does not still takes
    // it when it is brought forward (focus_window), until it is hidden again.
    bool focus_when_shown = true;
  };
  std::map<std::string, Win, std::less<>> windows;
  std::uint64_t next_serial = 1;

  // The pages' command calls, delivered in arrival order on the thread "vm-commands", so
  // that a long command never stops the windows drawing. The main thread only appends.
  struct QueuedCall {
    std::string label;
    std::uint64_t serial = 0;
    std::string text;
  };
  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<QueuedCall> queue;
  bool queue_closed = false;
  bool commands_finished = false;
  std::thread commands_thread;
  bool commands_left_running = false;
  std::atomic<bool> loop_ended{false};
  AppIndicator* indicator = nullptr;
  TrayMenuHandler tray_handler;
  std::function<void()> shortcut;
  // While the shortcut's handler runs: the X server time of its key press, with which the
  // window it brings forward is presented, so that the window manager gives it the focus
  // (a request without a time from a background application is refused as focus stealing).
  guint32 shortcut_time = 0;
  // The window most recently brought forward: activating the application presents it.
  std::string last_presented;
  fs::path icon_dir;
  // The pages' web context: their scheme, their storage folder, automation.
  WebKitWebContext* context = nullptr;
  // The theme: none asked for means the desktop's, from the settings portal.
  bool theme_follows_desktop = true;
  GDBusConnection* bus = nullptr;
  guint portal_signal = 0;
  // Stops the caret of a focused field blinking after a spell without input: made with the
  // first window, once GTK is up.
  std::optional<CaretRest> caret;

  // The view of our window that has the keyboard focus, if one has.
  WebKitWebView* focused_view() {
    for (auto& [label, w] : windows)
      if (gtk_window_is_active(GTK_WINDOW(w.window))) return w.view;
    return nullptr;
  }

  Win* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  // Hidden, a window made without the focus is kept from it again until brought forward.
  void hide(Win& w) {
    gtk_widget_hide(w.window);
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), w.focus_when_shown);
  }

  // A key grab takes the focus from the focused window for as long as the keys are held, and
  // GTK reports that as a focus loss: pressing the global shortcut over the quick-search bar
  // would hide the bar just before the shortcut's handler, which would then show it again.
  // So a focus loss is told once the events already queued (the grabbed key among them) have
  // been handled, and only when the window has not got the focus back meanwhile.
  void focus_left(std::string label) {
    struct Pending {
      Impl* self;
      std::string label;
      guint source = 0;
    };
    auto* pending = new Pending{this, std::move(label)};
    pending->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, kFocusLossSettleMs,
        +[](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          p->self->focus_checks.erase(p->source);
          Win* w = p->self->find(p->label);
          if (w && !gtk_window_is_active(GTK_WINDOW(w->window)) && p->self->window_events)
            p->self->window_events(WindowEvent{p->label, WindowEvent::Kind::focus_lost, {}});
          return G_SOURCE_REMOVE;
        },
        pending, +[](gpointer data) { delete static_cast<Pending*>(data); });
    focus_checks.insert(pending->source);
  }
  // The focus checks still waiting; a shell that ends takes them away with it.
  std::set<guint> focus_checks;

  // Window work runs on the main thread; the record changes at once.
  void on_main(std::function<void()> f) {
    if (g_main_context_is_owner(g_main_context_default())) {
      f();
    } else {
      post(std::move(f));
    }
  }

  void serve(WebKitURISchemeRequest* request) {
    // The request's path is the asset's key ("/index.html"); the origin's root is the
    // main page.
    const char* requested = webkit_uri_scheme_request_get_path(request);
    std::string path = requested ? requested : "";
    if (path.empty() || path == "/") path = "/index.html";
    auto asset = config.assets ? config.assets(path) : std::nullopt;
    if (!asset) {
      GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    const std::string mime = std::move(asset->mime);
    const std::string policy =
        asset->policy.empty() ? config.content_security_policy : std::move(asset->policy);
    // The web view reads the stream after this returns: the stream owns the bytes.
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer b) { delete static_cast<std::string*>(b); },
        bytes);
    const auto size = static_cast<gint64>(g_bytes_get_size(body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    g_bytes_unref(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Headers given here replace the response's own, and WebKit's nosniff check reads the
    // type from them: without "Content-Type" among them every style sheet is refused
    // (scripts are not checked that way, so the pages ran unstyled).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // The window of `view` when its page may reach the native side: a window of the
  // application's pages showing a page of the application's own origin. Any other call is
  // dropped with one log line.
  Win* accepting_window(WebKitWebView* view, std::string* label_out) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(top), "vm-label"));
    Win* w = label ? find(label) : nullptr;
    const char* uri = webkit_web_view_get_uri(view);
    const bool ours = w && w->view == view &&
                      std::ranges::find(config.page_windows, label) != config.page_windows.end();
    if (!ours || !uri || !is_application_page(uri)) {
      shell_log()->warn("dropped a call from a page of {} in window {}",
                        origin_for_log(uri ? uri : ""), origin_for_log(label ? label : ""));
      return nullptr;
    }
    *label_out = label;
    return w;
  }

  void on_command_message(WebKitWebView* view, std::string text) {
    std::string label;
    Win* w = accepting_window(view, &label);
    if (!w) return;
    {
      std::lock_guard lock(queue_mutex);
      if (queue_closed) return;
      queue.push_back(QueuedCall{std::move(label), w->serial, std::move(text)});
    }
    queue_changed.notify_one();
  }

  // Settles one call of the page in window `label` (when that window and its page are still
  // the ones that asked). Any thread.
  void answer(std::string label, std::uint64_t serial, PageCallTag tag, PageReply reply) {
    post([this, label = std::move(label), serial, tag = std::move(tag), reply = std::move(reply)] {
      Win* w = find(label);
      if (!w || w->serial != serial) return;
      const std::string js = reply_script(tag, reply);
      webkit_web_view_evaluate_javascript(w->view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  }

  void run_commands() {
    pthread_setname_np(pthread_self(), "vm-commands");
    while (true) {
      QueuedCall next;
      {
        std::unique_lock lock(queue_mutex);
        queue_changed.wait(lock, [this] { return queue_closed || !queue.empty(); });
        if (queue_closed) break;
        next = std::move(queue.front());
        queue.pop_front();
      }
      auto message = read_command_message(next.text);
      if (!message) {
        shell_log()->warn("dropped a page call that is not one of the page interface's");
        continue;
      }
      const PageCallTag tag = message->tag;
      ReplyHandle reply = [this, label = next.label, serial = next.serial, tag](PageReply r) {
        answer(label, serial, tag, std::move(r));
      };
      if (!commands) {
        reply(PageReply{false, dump_compact(Json("Command " + message->name + " not found"))});
        continue;
      }
      try {
        commands(PageCall{std::move(message->name), std::move(message->args), next.label,
                          std::move(reply)});
      } catch (const std::exception& e) {
        shell_log()->error("a page call failed: {}", exception_type(e));
      }
    }
    std::lock_guard lock(queue_mutex);
    commands_finished = true;
    queue_changed.notify_all();
  }

  // Ends "vm-commands": calls still queued are dropped (their pages are gone), the one
  // running gets a few seconds to end. Main thread, after the loop.
  void stop_commands() {
    std::unique_lock lock(queue_mutex);
    queue_closed = true;
    queue.clear();
    queue_changed.notify_all();
    if (!commands_thread.joinable()) return;
    const bool ended =
        queue_changed.wait_for(lock, kCommandsStopDeadline, [this] { return commands_finished; });
    lock.unlock();
    if (ended) {
      commands_thread.join();
    } else {
      shell_log()->warn("a page command was still running at the stop");
      commands_left_running = true;
      commands_thread.detach();
    }
  }

  // The built-ins run on the main thread, where their GTK work is, and answer at once.
  void on_builtin_message(WebKitWebView* view, std::string_view text) {
    std::string label;
    Win* w = accepting_window(view, &label);
    if (!w) return;
    if (text.size() > kLargestBuiltinMessage) {
      shell_log()->warn("dropped a built-in call of {} bytes", text.size());
      return;
    }
    auto message = read_builtin_message(text);
    if (!message) {
      shell_log()->warn("dropped a built-in call that is not one of the page interface's");
      return;
    }
    const std::uint64_t serial = w->serial;
    Result<Json> outcome = [&]() -> Result<Json> {
      if (auto allowed = config.permissions.check(message->facility, message->command, label, true);
          !allowed)
        return fail(allowed.error());
      return run_builtin(label, *message);
    }();
    answer(label, serial, message->tag,
           outcome ? PageReply{true, dump_compact(*outcome)}
                   : PageReply{false, dump_compact(Json(outcome.error().message))});
  }

  Result<Json> run_builtin(const std::string& caller, const BuiltinMessage& m) {
    const Json& args = m.args;
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = args.find(key);
      if (it == args.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    if (m.facility == "event") {
      auto event = text("event");
      if (!event || !valid_event_name(*event)) return fail("not an event name");
      const Json payload = args.value("payload", Json(nullptr));
      if (m.command == "listen" || m.command == "unlisten") return Json(nullptr);
      if (m.command == "emit") {
        if (auto sent = owner->emit(*event, payload); !sent) return fail(sent.error());
        return Json(nullptr);
      }
      if (m.command == "emit_to") {
        auto target = text("target");
        if (!target) return fail("no window to send the event to");
        if (auto sent = owner->emit_to(*target, *event, payload); !sent) return fail(sent.error());
        return Json(nullptr);
      }
    } else if (m.facility == "window") {
      if (m.command == "get_all_windows") {
        Json labels = Json::array();
        for (const auto& [l, win] : windows) labels.push_back(l);
        return labels;
      }
      // A window by its label; the caller's own when the page names none.
      const std::string target = text("label").value_or(caller);
      Win* w = find(target);
      if (!w) return fail("no window " + target);
      GtkWindow* gw = GTK_WINDOW(w->window);
      if (m.command == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(gw)));
      if (m.command == "minimize") {
        gtk_window_iconify(gw);
        return Json(nullptr);
      }
      if (m.command == "toggle_maximize" || m.command == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(gw))
          gtk_window_unmaximize(gw);
        else
          gtk_window_maximize(gw);
        return Json(nullptr);
      }
      if (m.command == "show" || m.command == "hide" || m.command == "set_focus") {
        if (m.command == "show") owner->show_window(target);
        if (m.command == "hide") owner->hide_window(target);
        if (m.command == "set_focus") owner->focus_window(target);
        return Json(nullptr);
      }
      if (m.command == "close") {
        // The main window closes as its close button closes it (the application decides:
        // hide, or the hint); the others go.
        if (target == config.main_window.label) {
          if (window_events)
            window_events(WindowEvent{target, WindowEvent::Kind::close_requested, {}});
        } else {
          owner->close_window(target);
        }
        return Json(nullptr);
      }
      if (m.command == "set_theme") {
        if (auto set = set_theme(args.value("theme", Json(nullptr))); !set)
          return fail(set.error());
        return Json(nullptr);
      }
      if (m.command == "start_dragging") {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return fail("no pointer to move the window with");
        int x = 0, y = 0;
        GdkModifierType held{};
        gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, &held);
        // The page's press reaches us a moment later: once the button is up again it was a
        // click, and a move begun now would take the next click (the second of a double
        // click) for its end.
        if (!(held & GDK_BUTTON1_MASK)) return Json(nullptr);
        gtk_window_begin_move_drag(gw, 1, x, y, GDK_CURRENT_TIME);
        return Json(nullptr);
      }
    } else if (m.facility == "drag" && m.command == "start_drag") {
      auto files = read_drag_files(args);
      if (!files) return fail(files.error());
      // The picture under the pointer while dragging; without one the desktop draws its own.
      auto picture = read_drag_picture(args);
      if (!picture) return fail(picture.error());
      std::function<void()> on_end;
      if (auto channel = args.find("channel");
          channel != args.end() && channel->is_number_integer()) {
        on_end = [this, caller, serial = find(caller)->serial, tag = m.tag,
                  id = channel->get<std::int64_t>()] {
          Win* w = find(caller);
          if (!w || w->serial != serial) return;
          const std::string js = channel_script(tag, id, Json{{"event", "end"}});
          webkit_web_view_evaluate_javascript(w->view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        };
      }
      if (auto started = begin_drag(caller, *files, std::move(on_end), *picture); !started)
        return fail(started.error());
      return Json(nullptr);
    }
    return fail(m.facility + "." + m.command + " is not available here");
  }

  // Starts dragging `files` out of the window under `png` (the desktop's own picture
  // without one); `on_end` runs once when the drag ends. Main thread.
  Result<void> begin_drag(const std::string& label, const std::vector<fs::path>& files,
                          std::function<void()> on_end, const std::optional<DragPicture>& png) {
    Win* w = find(label);
    if (!w) return fail("no window " + label);
    std::vector<std::string> uris;
    for (const auto& f : files) {
      std::error_code ec;
      if (!fs::exists(f, ec)) return fail("no such file: " + f.string());
      gchar* u = g_filename_to_uri(fs::absolute(f).c_str(), nullptr, nullptr);
      if (!u) return fail("not a file path: " + f.string());
      uris.emplace_back(u);
      g_free(u);
    }
    GdkPixbuf* picture = nullptr;
    if (png) {
      picture = decoded_picture(png->png);
      if (!picture) return fail("the drag picture could not be read");
    }
    GObject* widget = G_OBJECT(w->view);
    // A drag still waiting for its end is over once another starts: its page hears so.
    tell_drag_end(w->view);
    g_object_set_data_full(widget, "vm-drag-uris", new std::vector<std::string>(std::move(uris)),
                           [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
    g_object_set_data_full(widget, "vm-drag-end",
                           on_end ? new std::function<void()>(std::move(on_end)) : nullptr,
                           [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    GdkDragContext* drag = gtk_drag_begin_with_coordinates(GTK_WIDGET(w->view), targets,
                                                           GDK_ACTION_COPY, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!drag) {
      if (picture) g_object_unref(picture);
      // No drag means no end to wait for.
      g_object_set_data(widget, "vm-drag-end", nullptr);
      return fail("the drag could not start (another program holds the pointer)");
    }
    if (picture) {
      gtk_drag_set_icon_pixbuf(drag, picture, gdk_pixbuf_get_width(picture) / 2,
                               gdk_pixbuf_get_height(picture) / 2);
      g_object_unref(picture);
    }
    return {};
  }

  // The picture of PNG bytes, or null when they are no picture.
  static GdkPixbuf* decoded_picture(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                              png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
    if (!read) gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (picture) g_object_ref(picture);
    g_object_unref(loader);
    return picture;
  }

  // Runs the end of the view's drag, once: later calls find nothing.
  static void tell_drag_end(gpointer view) {
    auto* end =
        static_cast<std::function<void()>*>(g_object_steal_data(G_OBJECT(view), "vm-drag-end"));
    if (!end) return;
    (*end)();
    delete end;
  }

  // What a drag out of a view offers, and its end; connected once per view.
  static void connect_drag_out(GtkWidget* view) {
    g_signal_connect(view, "drag-data-get",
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
    g_signal_connect(
        view, "drag-end",
        G_CALLBACK(+[](GtkWidget* wd, GdkDragContext*, gpointer) { tell_drag_end(wd); }), nullptr);
  }

  // GTK's preference for dark, process-wide: every web view's prefers-color-scheme
  // follows it, so the screenshot card follows the main window's choice too.
  static void prefer_dark(bool dark) {
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }

  // The settings portal's "color-scheme": 1 prefers dark, 0 (no preference) and 2 light.
  static bool portal_prefers_dark(GVariant* value) {
    GVariant* inner = value;
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
      GVariant* next = g_variant_get_variant(inner);
      if (inner != value) g_variant_unref(inner);
      inner = next;
    }
    const bool dark = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) &&
                      g_variant_get_uint32(inner) == 1;
    if (inner && inner != value) g_variant_unref(inner);
    return dark;
  }

  // Asks the portal for the desktop's scheme (ReadOne, or Read of older portals); light
  // when there is no portal or no such setting. The answer counts only while the theme
  // still follows the desktop.
  void read_desktop_scheme(const char* method = "ReadOne") {
    if (!bus) {
      prefer_dark(false);
      return;
    }
    struct Ask {
      Impl* self;
      bool read_one;
    };
    g_dbus_connection_call(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", method,
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Ask> ask(static_cast<Ask*>(data));
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (!reply) {
            const bool no_method =
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            g_error_free(error);
            if (ask->read_one && no_method) return ask->self->read_desktop_scheme("Read");
            if (ask->self->theme_follows_desktop) prefer_dark(false);
            return;
          }
          GVariant* value = g_variant_get_child_value(reply, 0);
          if (ask->self->theme_follows_desktop) prefer_dark(portal_prefers_dark(value));
          g_variant_unref(value);
          g_variant_unref(reply);
        },
        new Ask{this, std::string_view(method) == "ReadOne"});
  }

  // At start: the desktop's scheme now and at every change.
  void follow_desktop_scheme() {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) {
      portal_signal = g_dbus_connection_signal_subscribe(
          bus, nullptr, "org.freedesktop.portal.Settings", "SettingChanged",
          "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
          +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            const gchar* ns = nullptr;
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
            g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
            if (std::string_view(key) == "color-scheme" && self->theme_follows_desktop)
              prefer_dark(portal_prefers_dark(value));
            g_variant_unref(value);
          },
          this, nullptr);
    }
    read_desktop_scheme();
  }

  // window.set_theme: "light" or "dark", or none for the desktop's.
  Result<void> set_theme(const Json& theme) {
    if (theme.is_null()) {
      theme_follows_desktop = true;
      read_desktop_scheme();
      return {};
    }
    if (!theme.is_string() || (theme != "light" && theme != "dark"))
      return fail("a theme is \"light\", \"dark\" or null");
    theme_follows_desktop = false;
    prefer_dark(theme == "dark");
    return {};
  }

  // The pages' web context, made once at start: their scheme, their storage in its folder,
  // and automation when it is allowed.
  void make_context() {
    if (config.before_storage) {
      if (auto ready = config.before_storage(); !ready) {
        refusal = to_string(ready.error());
        return;
      }
    }
    const fs::path cache = fs::path(g_get_user_cache_dir()) / config.app_id;
    WebKitWebsiteDataManager* data = nullptr;
    if (!config.web_data_dir.empty()) {
      std::error_code ec;
      fs::create_directories(config.web_data_dir, ec);
      fs::permissions(config.web_data_dir, fs::perms::owner_all, ec);
      data = webkit_website_data_manager_new("base-data-directory", config.web_data_dir.c_str(),
                                             "base-cache-directory", cache.c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new(nullptr);
    }
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(
        context, "vellumark",
        +[](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve(r); }, this,
        nullptr);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(sec, "vellumark");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "vellumark");
    // The pages are the program's own, served from memory and never navigated back to: no
    // memory cache of resources and no back-forward cache of pages.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_automation_allowed(context, config.allow_automation);
    if (config.allow_automation) {
      // WebKitWebDriver's session drives the main window's view.
      g_signal_connect(
          context, "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
            g_signal_connect(
                session, "create-web-view",
                G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                  auto* self = static_cast<Impl*>(d);
                  Win* w = self->find(self->config.main_window.label);
                  if (!w) return nullptr;
                  gtk_widget_show(w->window);
                  return w->view;
                }),
                data);
          }),
          this);
    }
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
    // An empty title bar: GTK then decorates the window itself (its resize edges) and draws
    // no title or buttons; the page's own header is the title bar.
    if (spec.decorations && spec.page_title_bar) {
      // Hidden, it takes no room: GTK lays out a title bar only when it is visible.
      gtk_window_set_titlebar(GTK_WINDOW(window), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    }
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    // A window that refuses the focus tells the window manager it takes no input at all, so
    // one made without the focus is only kept from it until it is brought forward.
    gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focus);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus);
    if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (!spec.decorations) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    if (spec.all_workspaces) {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
      gtk_window_stick(GTK_WINDOW(window));
    }
    // Without a compositor an RGBA visual would show garbage where the page is clear.
    GdkScreen* screen = gtk_widget_get_screen(window);
    const bool see_through = spec.transparent && screen && gdk_screen_is_composited(screen) &&
                             gdk_screen_get_rgba_visual(screen);
    if (see_through) {
      gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(screen));
      gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kPageInterfaceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Each window has its own content manager, which knows its view: replies go back to the
    // page that asked.
    webkit_user_content_manager_register_script_message_handler(content, kCommandChannel);
    webkit_user_content_manager_register_script_message_handler(content, kBuiltinChannel);
    g_signal_connect(
        content, "script-message-received::vellumark",
        G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* r,
                       gpointer data) {
          auto* self = static_cast<Impl*>(data);
          auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "vm-view"));
          if (auto text = message_text(r); text && view)
            self->on_command_message(view, std::move(*text));
        }),
        this);
    g_signal_connect(
        content, "script-message-received::vellumarkBuiltin",
        G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* r,
                       gpointer data) {
          auto* self = static_cast<Impl*>(data);
          auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "vm-view"));
          if (auto text = message_text(r); text && view) self->on_builtin_message(view, *text);
        }),
        this);
    const bool automated = config.allow_automation && spec.label == config.main_window.label;
    // Every window's page runs in the web process of a window before it: one process for
    // all of them instead of one each (each page still has its own content manager, so a
    // command still names the window that sent it). Our pages are all of one origin, so
    // the process is never swapped for another on navigation. A view takes its relative's
    // automation, so only views alike in that are related.
    WebKitWebView* related = nullptr;
    for (const auto& [other_label, other] : windows)
      if (webkit_web_view_is_controlled_by_automation(other.view) == automated) {
        related = other.view;
        break;
      }
    // A related view takes its relative's context (the same one): WebKit refuses to be
    // given both.
    GtkWidget* view =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                          "user-content-manager", content,
                                          "is-controlled-by-automation", automated, nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", content,
                                          "is-controlled-by-automation", automated, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // The driven window's test reads what its pages print to the console.
    if (automated) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    if (see_through) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    }
    // A window the user cannot resize takes the size its content asks for: the web view asks
    // for the window's size.
    if (!spec.resizable) gtk_widget_set_size_request(view, spec.width, spec.height);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    connect_drag_out(view);
    // A key, a press or the focus wakes a resting caret before the page gets them.
    if (!caret) caret.emplace([this] { return focused_view(); });
    auto wake_caret = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
      static_cast<Impl*>(data)->caret->wake();
      return FALSE;
    };
    g_signal_connect(view, "key-press-event", G_CALLBACK(wake_caret), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(wake_caret), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(wake_caret), this);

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
    g_signal_connect(
        window, "focus-out-event",
        G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->focus_left(static_cast<const char*>(g_object_get_data(G_OBJECT(w), "vm-label")));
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
    // A page never leaves the application's own pages, and the shell opens nothing: an
    // outside address goes through the command "open_url", which checks it.
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                           type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                         return FALSE;
                       auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
                       WebKitURIRequest* req = webkit_navigation_action_get_request(
                           webkit_navigation_policy_decision_get_navigation_action(nav));
                       const char* uri = webkit_uri_request_get_uri(req);
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                           is_application_page(uri))
                         return FALSE;
                       shell_log()->info("refused a page's way to {}",
                                         origin_for_log(uri ? uri : ""));
                       webkit_policy_decision_ignore(d);
                       return TRUE;
                     }),
                     nullptr);

    const std::string uri = "vellumark://app/" + spec.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    windows[label] = Win{window, WEBKIT_WEB_VIEW(view), next_serial++, spec.focus};
    if (spec.visible) gtk_widget_show(window);
    return {};
  }

  void emit_js(WebKitWebView* view, std::string_view event, const Json& payload) {
    const std::string js = event_script(event, payload);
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
    if (self->refusal) {
      std::fprintf(stderr, "error while running Vellumark: %s\n", self->refusal->c_str());
      self->refused = true;
      g_application_quit(G_APPLICATION(self->app));
      return;
    }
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
  if (impl_->portal_signal) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->portal_signal);
  if (impl_->bus) g_object_unref(impl_->bus);
  if (impl_->context) g_object_unref(impl_->context);
  for (guint source : std::exchange(impl_->focus_checks, {})) g_source_remove(source);
  if (impl_->app) g_object_unref(impl_->app);
  if (!impl_->icon_dir.empty()) remove_tray_picture(impl_->icon_dir);
}

void GtkShell::set_command_handler(PageCallHandler handler) {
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
  // The web process draws the pages into memory it shares with this one rather than into
  // DMA buffers: without a GPU (a virtual display, many desktops in a virtual machine) those
  // buffers are emulated at several times the size of the window, and a hidden window keeps
  // them; shared memory is given back when a window is hidden. Set before the first web
  // process starts, which inherits it; a value the user set is kept. The programs we open
  // for the user do not get it.
  set_for_own_processes("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // WebKit keeps its cache (and, without a folder of the pages' own, their storage) in
  // folders named after the program: they are made private before it makes them (or
  // narrowed, when an earlier run made them open).
  std::vector<const gchar*> bases{g_get_user_cache_dir()};
  if (s.config.web_data_dir.empty()) bases.push_back(g_get_user_data_dir());
  for (const gchar* base : bases) {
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

  g_signal_connect(s.app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     // GTK's initialisation sets the class to the program name capitalised; ours is
                     // the identifier as it is, in both halves of WM_CLASS.
                     gdk_set_program_class(self->config.app_id.c_str());
                     self->make_context();
                     self->follow_desktop_scheme();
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
  s.commands_thread = std::thread([&s] { s.run_commands(); });
  int status =
      g_application_run(G_APPLICATION(s.app), static_cast<int>(argv_store.size()), argv.data());
  s.loop_ended = true;
  s.stop_commands();
  if (s.refused) status = 1;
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
    // Started anew, the program sets its own variables again: handed on, they would count
    // as the user's and reach the programs it opens.
    std::vector<std::string> env = user_environment();
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    ::execve(program.c_str(), cargs.data(), cenv.data());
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
    auto* w = impl_->find(l);
    if (!w) return;
    impl_->last_presented = l;
    gtk_window_set_accept_focus(GTK_WINDOW(w->window), TRUE);
    if (impl_->shortcut_time != 0)
      gtk_window_present_with_time(GTK_WINDOW(w->window), impl_->shortcut_time);
    else
      gtk_window_present(GTK_WINDOW(w->window));
  });
}

void GtkShell::hide_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->visible.find(label); it != impl_->visible.end()) impl_->visible.erase(it);
  }
  impl_->on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) impl_->hide(*w);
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

// For what other threads ask of the screen and the clipboard: once the loop has ended (or
// is busy) nothing answers, and the asker gets none after a short wait instead of waiting for
// ever. A task the asker gave up on is dropped when its turn comes, never run late, so that
// "none" stays true: a clipboard write answered as failed is not made afterwards. The task
// holds the call's lock while it runs, so an asker whose deadline passes mid-run waits for
// its outcome; the asker holds that lock only between its waits, never while the main thread
// could need it for long.
template <typename T>
std::optional<T> on_main_within(std::function<std::optional<T>()> f) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  struct Call {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    std::optional<T> result;
  };
  auto call = std::make_shared<Call>();
  post([call, f] {
    std::lock_guard lock(call->mutex);
    if (call->abandoned) return;
    call->result = f();
    call->done = true;
    call->finished.notify_one();
  });
  std::unique_lock lock(call->mutex);
  if (!call->finished.wait_for(lock, std::chrono::seconds(2), [&] { return call->done; })) {
    call->abandoned = true;
    return std::nullopt;
  }
  return std::move(call->result);
}
}  // namespace

std::optional<Monitor> GtkShell::window_monitor(std::string_view label) {
  if (!window_exists(label)) return std::nullopt;
  return on_main_wait<std::optional<Monitor>>(
      impl_->loop_ended, [this, l = std::string(label)]() -> std::optional<Monitor> {
        auto* w = impl_->find(l);
        if (!w) return std::nullopt;
        GdkWindow* gw = gtk_widget_get_window(w->window);
        if (!gw) return std::nullopt;
        GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_display_get_default(), gw);
        if (!m) return std::nullopt;
        return to_monitor(m);
      });
}

std::optional<ScreenPoint> GtkShell::pointer_position() {
  return on_main_within<ScreenPoint>([]() -> std::optional<ScreenPoint> {
    GdkDisplay* d = gdk_display_get_default();
    GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GDK counts in the monitor's logical pixels; the screen is counted in physical ones.
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, x, y);
    const int s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
    return ScreenPoint{x * s, y * s};
  });
}

std::optional<std::vector<Monitor>> GtkShell::monitors() {
  return on_main_within<std::vector<Monitor>>([]() -> std::optional<std::vector<Monitor>> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    std::vector<Monitor> list;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(d, i)) list.push_back(to_monitor(m));
    return list;
  });
}

std::optional<bool> GtkShell::window_focused(std::string_view label) {
  if (!window_exists(label)) return std::nullopt;
  return on_main_within<bool>([this, l = std::string(label)]() -> std::optional<bool> {
    auto* w = impl_->find(l);
    if (!w) return std::nullopt;
    return gtk_widget_get_visible(w->window) && gtk_window_is_active(GTK_WINDOW(w->window));
  });
}

void GtkShell::set_window_size(std::string_view label, int width, int height) {
  impl_->on_main([this, l = std::string(label), width, height] {
    auto* w = impl_->find(l);
    if (!w) return;
    if (!gtk_window_get_resizable(GTK_WINDOW(w->window)))
      gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
    gtk_window_resize(GTK_WINDOW(w->window), width, height);
  });
}

void GtkShell::set_window_pinned(std::string_view label, bool pinned) {
  impl_->on_main([this, l = std::string(label), pinned] {
    if (auto* w = impl_->find(l)) gtk_window_set_keep_above(GTK_WINDOW(w->window), pinned);
  });
}

std::optional<Monitor> GtkShell::primary_monitor() {
  return on_main_wait<std::optional<Monitor>>(impl_->loop_ended, []() -> std::optional<Monitor> {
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
    // The window last brought forward keeps the focus: presenting the others after it would
    // take the focus from it (and a quick-search bar hides when it loses the focus).
    Impl::Win* front = impl_->find(impl_->last_presented);
    for (auto& [label, w] : impl_->windows)
      if (&w != front && gtk_widget_get_visible(w.window)) gtk_window_present(GTK_WINDOW(w.window));
    if (front && gtk_widget_get_visible(front->window)) {
      if (impl_->shortcut_time != 0)
        gtk_window_present_with_time(GTK_WINDOW(front->window), impl_->shortcut_time);
      else
        gtk_window_present(GTK_WINDOW(front->window));
    }
  });
}

void GtkShell::hide_app() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->visible.clear();
  }
  impl_->on_main([this] {
    for (auto& [label, w] : impl_->windows) impl_->hide(w);
  });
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
            if (!self->shortcut) return;
            self->shortcut_time = keybinder_get_current_event_time();
            self->shortcut();
            self->shortcut_time = 0;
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
  return on_main_wait<std::optional<std::string>>(
      impl_->loop_ended, []() -> std::optional<std::string> {
        GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gchar* text = gtk_clipboard_wait_for_text(c);
        if (!text) return std::nullopt;
        std::string out(text);
        g_free(text);
        return out;
      });
}

Result<void> GtkShell::write_text(std::string_view text) {
  const auto written = on_main_within<bool>([t = std::string(text)]() -> std::optional<bool> {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(),
                           static_cast<gint>(t.size()));
    return true;
  });
  if (!written) return fail("The clipboard could not be written.");
  return {};
}

namespace {
// GTK's patterns are case-sensitive: "*.[pP][dD][fF]", so that SCAN.PDF shows too.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += std::string("[") + lower + upper + "]";
    }
  }
  return pattern;
}

}  // namespace

GtkFileFilter* file_filter_for(const FileDialogOptions& options) {
  if (options.extensions.empty()) return nullptr;
  GtkFileFilter* filter = gtk_file_filter_new();
  if (!options.filter_name.empty()) gtk_file_filter_set_name(filter, options.filter_name.c_str());
  for (const auto& extension : options.extensions)
    gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  return filter;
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
  if (GtkFileFilter* f = file_filter_for(o)) gtk_file_chooser_add_filter(c, f);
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
  return on_main_wait<std::vector<fs::path>>(impl_->loop_ended, [options] {
    return run_chooser(options, options.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN);
  });
}

std::optional<fs::path> GtkShell::save(const FileDialogOptions& options) {
  auto chosen = on_main_wait<std::vector<fs::path>>(
      impl_->loop_ended, [options] { return run_chooser(options, GTK_FILE_CHOOSER_ACTION_SAVE); });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

void GtkShell::message(const std::string& title, const std::string& text) {
  on_main_wait<bool>(impl_->loop_ended, [title, text] {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return true;
  });
}

Result<void> GtkShell::start_drag(std::string_view window_label, const std::vector<fs::path>& files,
                                  const std::optional<DragPicture>& picture) {
  if (!window_exists(window_label)) return fail("no window " + std::string(window_label));
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::exists(f, ec)) return fail("no such file: " + f.string());
  }
  impl_->on_main([this, l = std::string(window_label), files, picture] {
    if (auto started = impl_->begin_drag(l, files, {}, picture); !started)
      shell_log()->warn("could not drag files out: {}", started.error().message);
  });
  return {};
}

bool GtkShell::commands_stopped() const {
  return !impl_->commands_left_running;
}

}  // namespace vellumark::app
