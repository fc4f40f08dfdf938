// The shell's built-in calls of the pages (events, windows, dragging out): each checked
// against the page permissions for the calling window, then run on the main thread, where
// their GTK work is, and answered at once.
#include "desktop/platform/linux/gtk_drag_out.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace vellumark::app {
namespace {

// A built-in message larger than this is no call of the page interface: dropped before it
// is read, since built-ins are read on the main thread.
constexpr size_t kLargestBuiltinMessage = 1 << 20;

using Win = GtkShell::Impl::Win;

std::optional<std::string> text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Result<Json> run_event(GtkShell::Impl& s, const BuiltinMessage& m) {
  auto event = text_arg(m.args, "event");
  if (!event || !valid_event_name(*event)) return fail("not an event name");
  const Json payload = m.args.value("payload", Json(nullptr));
  if (m.command == "listen" || m.command == "unlisten") return Json(nullptr);
  if (m.command == "emit") {
    if (auto sent = s.owner->emit(*event, payload); !sent) return fail(sent.error());
    return Json(nullptr);
  }
  if (m.command == "emit_to") {
    auto target = text_arg(m.args, "target");
    if (!target) return fail("no window to send the event to");
    if (auto sent = s.owner->emit_to(*target, *event, payload); !sent) return fail(sent.error());
    return Json(nullptr);
  }
  return fail(m.facility + "." + m.command + " is not available here");
}

// The page's press reaches us a moment later: once the button is up again it was a click,
// and a move begun now would take the next click (the second of a double click) for its end.
Result<Json> start_dragging(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to move the window with");
  int x = 0, y = 0;
  GdkModifierType held{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, &held);
  if (!(held & GDK_BUTTON1_MASK)) return Json(nullptr);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  return Json(nullptr);
}

Result<Json> run_window(GtkShell::Impl& s, const std::string& caller, const BuiltinMessage& m) {
  if (m.command == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& [l, win] : s.windows) labels.push_back(l);
    return labels;
  }
  // A window by its label; the caller's own when the page names none.
  const std::string target = text_arg(m.args, "label").value_or(caller);
  Win* w = s.find(target);
  if (!w) return fail("no window " + target);
  GtkWindow* gw = GTK_WINDOW(w->window);
  const std::string& c = m.command;
  if (c == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(gw)));
  if (c == "minimize") {
    gtk_window_iconify(gw);
  } else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(gw))
      gtk_window_unmaximize(gw);
    else
      gtk_window_maximize(gw);
  } else if (c == "show") {
    s.owner->show_window(target);
  } else if (c == "hide") {
    s.owner->hide_window(target);
  } else if (c == "set_focus") {
    s.owner->focus_window(target);
  } else if (c == "close") {
    // The main window closes as its close button closes it (the application decides: hide,
    // or the hint); the others go.
    if (target == s.config.main_window.label) {
      if (s.window_events)
        s.window_events(WindowEvent{target, WindowEvent::Kind::close_requested, {}});
    } else {
      s.owner->close_window(target);
    }
  } else if (c == "set_theme") {
    if (auto set = s.theme.set(m.args.value("theme", Json(nullptr))); !set)
      return fail(set.error());
  } else if (c == "start_dragging") {
    return start_dragging(gw);
  } else {
    return fail(m.facility + "." + m.command + " is not available here");
  }
  return Json(nullptr);
}

Result<Json> run_drag(GtkShell::Impl& s, const std::string& caller, const BuiltinMessage& m) {
  auto files = read_drag_files(m.args);
  if (!files) return fail(files.error());
  // The picture under the pointer while dragging; without one the desktop draws its own.
  auto picture = read_drag_picture(m.args);
  if (!picture) return fail(picture.error());
  Win* w = s.find(caller);
  if (!w) return fail("no window " + caller);
  std::function<void()> on_end;
  if (auto channel = m.args.find("channel");
      channel != m.args.end() && channel->is_number_integer()) {
    on_end = [&s, caller, serial = w->serial, tag = m.tag, id = channel->get<std::int64_t>()] {
      Win* w = s.find(caller);
      if (!w || w->serial != serial) return;
      const std::string js = channel_script(tag, id, Json{{"event", "end"}});
      webkit_web_view_evaluate_javascript(w->view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    };
  }
  if (auto started = begin_drag(w->view, *files, std::move(on_end), *picture); !started)
    return fail(started.error());
  return Json(nullptr);
}

Result<Json> run_builtin(GtkShell::Impl& s, const std::string& caller, const BuiltinMessage& m) {
  if (m.facility == "event") return run_event(s, m);
  if (m.facility == "window") return run_window(s, caller, m);
  if (m.facility == "drag" && m.command == "start_drag") return run_drag(s, caller, m);
  return fail(m.facility + "." + m.command + " is not available here");
}

}  // namespace

void GtkShell::Impl::on_builtin_message(WebKitWebView* view, std::string_view text) {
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
    return run_builtin(*this, label, *message);
  }();
  answer(label, serial, message->tag,
         outcome ? PageReply{true, dump_compact(*outcome)}
                 : PageReply{false, dump_compact(Json(outcome.error().message))});
}

}  // namespace vellumark::app
