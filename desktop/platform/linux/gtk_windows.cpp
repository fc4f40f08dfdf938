// The windows: building one with its web view, step by step, and the window operations of
// the Shell interface. The record of labels and visibility changes at once, under the mutex;
// the GTK work follows on the main thread.
#include "desktop/platform/linux/gtk_drag_out.h"
#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace vellumark::app {
namespace {

// Long enough for the key that a grab is for to be read and handled after the focus change
// the grab caused; short enough that the user sees the bar go at once.
constexpr guint kFocusLossSettleMs = 100;

// The text a page posted; none for anything else.
std::optional<std::string> message_text(WebKitJavascriptResult* result) {
  JSCValue* v = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(v)) return std::nullopt;
  gchar* text = jsc_value_to_string(v);
  std::string out(text);
  g_free(text);
  return out;
}

// The page's messages on one channel, as text, to `On` with the view that posted them.
template <void (GtkShell::Impl::*On)(WebKitWebView*, std::string_view)>
void listen_to_channel(WebKitUserContentManager* content, const char* channel,
                       GtkShell::Impl* self) {
  webkit_user_content_manager_register_script_message_handler(content, channel);
  const std::string signal = std::string("script-message-received::") + channel;
  g_signal_connect(
      content, signal.c_str(),
      G_CALLBACK(+[](WebKitUserContentManager* manager, WebKitJavascriptResult* r, gpointer data) {
        auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "vm-view"));
        if (auto text = message_text(r); text && view)
          (static_cast<GtkShell::Impl*>(data)->*On)(view, *text);
      }),
      self);
}

const char* label_of(GtkWidget* widget) {
  return static_cast<const char*>(
      g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(widget)), "vm-label"));
}

// Files dropped on a window that takes them: their paths go to the application.
void connect_file_drop(GtkWidget* view, GtkShell::Impl* self) {
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* v, GdkDragContext* ctx, int, int,
                                  GtkSelectionData* data, guint, guint time, gpointer user) {
                     auto* self = static_cast<GtkShell::Impl*>(user);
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
                     if (!paths.empty() && self->window_events)
                       self->window_events(WindowEvent{
                           label_of(v), WindowEvent::Kind::files_dropped, std::move(paths)});
                   }),
                   self);
}

// A page never leaves the application's own pages, and the shell opens nothing: an outside
// address goes through the command "open_url", which checks it.
void keep_to_application_pages(GtkWidget* view) {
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
}

}  // namespace

GtkShell::Impl::Win* GtkShell::Impl::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : &it->second;
}

WebKitWebView* GtkShell::Impl::focused_view() {
  for (auto& [label, w] : windows)
    if (gtk_window_is_active(GTK_WINDOW(w.window))) return w.view;
  return nullptr;
}

void GtkShell::Impl::note_focus() {
  bool any = false;
  for (auto& [label, w] : windows) any = any || gtk_window_is_active(GTK_WINDOW(w.window));
  has_focus.store(any);
}

void GtkShell::Impl::hide(Win& w) {
  gtk_widget_hide(w.window);
  gtk_window_set_accept_focus(GTK_WINDOW(w.window), w.focus_when_shown);
}

void GtkShell::Impl::present(Win& w) {
  if (shortcut_time != 0)
    gtk_window_present_with_time(GTK_WINDOW(w.window), shortcut_time);
  else
    gtk_window_present(GTK_WINDOW(w.window));
}

// A key grab takes the focus from the focused window for as long as the keys are held, and
// GTK reports that as a focus loss: pressing the global shortcut over the quick-search bar
// would hide the bar just before the shortcut's handler, which would then show it again. So
// a focus loss is told once the events already queued (the grabbed key among them) have been
// handled, and only when the window has not got the focus back meanwhile.
void GtkShell::Impl::focus_left(std::string label) {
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

// The toplevel as the spec asks: size, decorations, focus, workspaces, and a see-through
// visual when the page is to show the desktop behind it and the screen can.
GtkWidget* GtkShell::Impl::make_toplevel(const WindowSpec& spec, bool* see_through) {
  GtkWidget* window = gtk_application_window_new(app);
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_title(gw, spec.title.c_str());
  gtk_window_set_default_size(gw, spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry g{};
    g.min_width = spec.min_width;
    g.min_height = spec.min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(gw, spec.resizable);
  gtk_window_set_decorated(gw, spec.decorations);
  // An empty title bar: GTK then decorates the window itself (its resize edges) and draws no
  // title or buttons; the page's own header is the title bar. Hidden, it takes no room: GTK
  // lays out a title bar only when it is visible.
  if (spec.decorations && spec.page_title_bar)
    gtk_window_set_titlebar(gw, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_window_set_keep_above(gw, spec.always_on_top);
  // A window that refuses the focus tells the window manager it takes no input at all, so
  // one made without the focus is only kept from it until it is brought forward.
  gtk_window_set_accept_focus(gw, spec.focus);
  gtk_window_set_focus_on_map(gw, spec.focus);
  if (spec.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
  if (!spec.decorations) gtk_window_set_skip_taskbar_hint(gw, TRUE);
  if (spec.all_workspaces) {
    gtk_window_set_skip_taskbar_hint(gw, TRUE);
    gtk_window_set_skip_pager_hint(gw, TRUE);
    gtk_window_stick(gw);
  }
  // Without a compositor an RGBA visual would show garbage where the page is clear.
  GdkScreen* screen = gtk_widget_get_screen(window);
  *see_through = spec.transparent && screen && gdk_screen_is_composited(screen) &&
                 gdk_screen_get_rgba_visual(screen);
  if (*see_through) {
    gtk_widget_set_visual(window, gdk_screen_get_rgba_visual(screen));
    gtk_widget_set_app_paintable(window, TRUE);
  }
  return window;
}

// The page interface injected into every page of the view, and its two channels. Each
// window has its own content manager, which knows its view: replies go back to the page that
// asked.
WebKitUserContentManager* GtkShell::Impl::make_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPageInterfaceScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  listen_to_channel<&Impl::on_command_message>(content, kCommandChannel, this);
  listen_to_channel<&Impl::on_builtin_message>(content, kBuiltinChannel, this);
  return content;
}

GtkWidget* GtkShell::Impl::make_view(const WindowSpec& spec, WebKitUserContentManager* content,
                                     bool see_through) {
  const bool automated = config.allow_automation && spec.label == config.main_window.label;
  // Every window's page runs in the web process of a window before it: one process for all
  // of them instead of one each (each page still has its own content manager, so a command
  // still names the window that sent it). Our pages are all of one origin, so the process is
  // never swapped for another on navigation. A view takes its relative's automation, so only
  // views alike in that are related.
  WebKitWebView* related = nullptr;
  for (const auto& [other_label, other] : windows)
    if (webkit_web_view_is_controlled_by_automation(other.view) == automated) {
      related = other.view;
      break;
    }
  // A related view takes its relative's context (the same one): WebKit refuses to be given
  // both.
  GtkWidget* view =
      related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automated, nullptr))
              : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation", automated, nullptr));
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
  return view;
}

// The caret, the close button, the focus, dropped files and the page's navigation.
void GtkShell::Impl::connect_window_events(GtkWidget* window, GtkWidget* view, bool file_drop) {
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
  g_signal_connect(
      window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->window_events)
          self->window_events(WindowEvent{label_of(w), WindowEvent::Kind::close_requested, {}});
        return TRUE;  // never destroyed by the close button
      }),
      this);
  // What reached the screen, for reading a session's log where nothing else can see our
  // windows (a Wayland compositor shows its windows to no other program).
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     shell_log()->debug("window {} on screen", label_of(w));
                   }),
                   nullptr);
  g_signal_connect(window, "notify::is-active",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     static_cast<Impl*>(data)->note_focus();
                   }),
                   this);
  g_signal_connect(window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->focus_left(label_of(w));
                     return FALSE;
                   }),
                   this);
  if (file_drop) connect_file_drop(view, this);
  keep_to_application_pages(view);
}

Result<void> GtkShell::Impl::build_window(const WindowSpec& spec) {
  bool see_through = false;
  GtkWidget* window = make_toplevel(spec, &see_through);
  WebKitUserContentManager* content = make_content_manager();
  GtkWidget* view = make_view(spec, content, see_through);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  g_object_set_data_full(G_OBJECT(window), "vm-label", g_strdup(spec.label.c_str()), g_free);
  g_object_set_data(G_OBJECT(content), "vm-view", view);
  connect_window_events(window, view, spec.file_drop);
  const std::string uri = std::string(kApplicationPages) + spec.page;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  windows[spec.label] = Win{window, WEBKIT_WEB_VIEW(view), next_serial++, spec.focus};
  if (spec.visible) gtk_widget_show(window);
  return {};
}

void GtkShell::Impl::emit_js(WebKitWebView* view, std::string_view event, const Json& payload) {
  const std::string js = event_script(event, payload);
  webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

Result<void> GtkShell::create_window(const WindowSpec& spec) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->labels.contains(spec.label)) return fail("a window " + spec.label + " exists");
    impl_->labels.insert(spec.label);
    if (spec.visible) impl_->visible.insert(spec.label);
  }
  on_main([this, spec] { (void)impl_->build_window(spec); });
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
  on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) gtk_widget_show(w->window);
  });
}

void GtkShell::unminimize_window(std::string_view label) {
  on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) gtk_window_deiconify(GTK_WINDOW(w->window));
  });
}

void GtkShell::focus_window(std::string_view label) {
  on_main([this, l = std::string(label)] {
    auto* w = impl_->find(l);
    if (!w) return;
    impl_->last_presented = l;
    gtk_window_set_accept_focus(GTK_WINDOW(w->window), TRUE);
    impl_->present(*w);
  });
}

void GtkShell::hide_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->visible.find(label); it != impl_->visible.end()) impl_->visible.erase(it);
  }
  on_main([this, l = std::string(label)] {
    if (auto* w = impl_->find(l)) impl_->hide(*w);
  });
}

void GtkShell::close_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->labels.find(label); it != impl_->labels.end()) impl_->labels.erase(it);
    if (auto it = impl_->visible.find(label); it != impl_->visible.end()) impl_->visible.erase(it);
  }
  on_main([this, l = std::string(label)] {
    auto it = impl_->windows.find(l);
    if (it == impl_->windows.end()) return;
    gtk_widget_destroy(it->second.window);
    impl_->windows.erase(it);
    impl_->note_focus();
  });
}

void GtkShell::move_window(std::string_view label, int x, int y) {
  on_main([this, l = std::string(label), x, y] {
    auto* w = impl_->find(l);
    if (!w) return;
    const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
    gtk_window_move(GTK_WINDOW(w->window), x / scale, y / scale);
  });
}

void GtkShell::set_window_size(std::string_view label, int width, int height) {
  on_main([this, l = std::string(label), width, height] {
    auto* w = impl_->find(l);
    if (!w) return;
    if (!gtk_window_get_resizable(GTK_WINDOW(w->window)))
      gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
    gtk_window_resize(GTK_WINDOW(w->window), width, height);
  });
}

void GtkShell::set_window_pinned(std::string_view label, bool pinned) {
  on_main([this, l = std::string(label), pinned] {
    if (auto* w = impl_->find(l)) gtk_window_set_keep_above(GTK_WINDOW(w->window), pinned);
  });
}

void GtkShell::set_activation_policy(ActivationPolicy) {
  // This desktop has no Dock: the taskbar follows the windows themselves.
}

void GtkShell::activate_app() {
  on_main([this] {
    // The window last brought forward keeps the focus: presenting the others after it would
    // take the focus from it (and a quick-search bar hides when it loses the focus).
    Impl::Win* front = impl_->find(impl_->last_presented);
    for (auto& [label, w] : impl_->windows)
      if (&w != front && gtk_widget_get_visible(w.window)) gtk_window_present(GTK_WINDOW(w.window));
    if (front && gtk_widget_get_visible(front->window)) impl_->present(*front);
  });
}

void GtkShell::hide_app() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->visible.clear();
  }
  on_main([this] {
    for (auto& [label, w] : impl_->windows) impl_->hide(w);
  });
}

}  // namespace vellumark::app
