// What other threads ask of the screen: the monitors (in physical pixels), the pointer, and
// which window has the focus. Each question is answered on the main thread.
#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace vellumark::app {
namespace {

// The position is scaled by the monitor's own factor along with the size: a logical 1280x800 at x
// 1280 with factor 2 becomes 2560x1600 at x 2560. pointer_position multiplies the same way, so its
// points can be compared with these rectangles.
Monitor to_monitor(GdkMonitor* m) {
  GdkRectangle r{};
  gdk_monitor_get_geometry(m, &r);
  const int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return Monitor{r.x * s, r.y * s, r.width * s, r.height * s, static_cast<double>(s)};
}

}  // namespace

std::optional<Monitor> GtkShell::window_monitor(std::string_view label) {
  // An unknown label is answered without a trip to the main thread. The window may still go before
  // the task runs, so the task looks it up again.
  if (!window_exists(label)) return std::nullopt;
  return on_main_wait<std::optional<Monitor>>(
      impl_->loop_ended, [this, l = std::string(label)]() -> std::optional<Monitor> {
        auto* w = impl_->find(l);
        if (!w) return std::nullopt;
        // Null until the widget is realized; such a window has no monitor to report.
        GdkWindow* gw = gtk_widget_get_window(w->window);
        if (!gw) return std::nullopt;
        GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_display_get_default(), gw);
        if (!m) return std::nullopt;
        return to_monitor(m);
      });
}

std::optional<Monitor> GtkShell::primary_monitor() {
  return on_main_wait<std::optional<Monitor>>(impl_->loop_ended, []() -> std::optional<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    // GDK may name no primary monitor; the first in its list then stands in, and only a display
    // without monitors gives none.
    if (!m) m = gdk_display_get_monitor(d, 0);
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
    // With factor 2, a pointer at logical (700, 400) is reported as (1400, 800). Where no monitor
    // is found the point stays unscaled.
    const int s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
    return ScreenPoint{x * s, y * s};
  });
}

std::optional<std::vector<Monitor>> GtkShell::monitors() {
  return on_main_within<std::vector<Monitor>>([]() -> std::optional<std::vector<Monitor>> {
    GdkDisplay* d = gdk_display_get_default();
    // No display gives no answer, while a display without monitors gives an empty list.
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
    // False means the window exists but is hidden or not active; a missing window gives no value
    // instead.
    return gtk_widget_get_visible(w->window) && gtk_window_is_active(GTK_WINDOW(w->window));
  });
}

}  // namespace vellumark::app
